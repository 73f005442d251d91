// The converter's reader and conversion against the reference on generated
// inputs, at block sizes that put numbers, CR LF pairs, Ctrl-Z bytes and
// line feeds across block boundaries, in every form this processor runs,
// with stretches cut where the writer's buffer is full.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comparison.h"
#include "support/memory_file.h"
#include "support/scan_number.h"
#include "generator.h"
#include "reference.h"
#include "conversion/forms.h"
#include "reader/sample_reader.h"
#include "support/random.h"

namespace {

constexpr std::size_t block_sizes[] = {1, 2, 3, 7, 64, quorvel::SampleReader::default_block_size};

std::string printable(std::string_view text, std::size_t limit = 1500) {
    std::string out;
    for (const char c : text.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n\n";
        } else if (byte < 0x20 || byte > 0x7e || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    if (text.size() > limit) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

class ReaderProof : public ::testing::Test {
protected:
    // About a megabyte: one lives on the heap for the whole test.
    std::unique_ptr<quorvel::SampleReader> reader = std::make_unique<quorvel::SampleReader>();
    int fd = test_support::memory_file("");
    // The records of a conversion: a quarter of a megabyte, on the heap too.
    std::unique_ptr<quorvel::RecordWriter> writer = std::make_unique<quorvel::RecordWriter>();
    int output = test_support::memory_file("");
    const std::vector<const quorvel::Form*> forms = proof::runnable_forms();

    ~ReaderProof() override {
        ::close(fd);
        ::close(output);
    }

    // Compares at each block size the general scanner alone, line by line,
    // and the conversion in each form from each of the writer's starts;
    // returns false after a mismatch.
    bool agrees(const std::string& input, std::span<const std::size_t> sizes = block_sizes) {
        test_support::refill_memory_file(fd, input);
        const reference::Reading expected = reference::read_samples(input);
        const reference::Run run = reference::convert(input, 5, 18);
        for (const std::size_t block_size : sizes) {
            ::lseek(fd, 0, SEEK_SET);
            std::string difference = proof::compare_reader(*reader, fd, block_size, expected, 5, 18);
            std::string where = "the general scanner";
            for (const quorvel::Form* form : forms) {
                for (const proof::WriterStart start : proof::writer_starts) {
                    if (!difference.empty()) {
                        break;
                    }
                    ::lseek(fd, 0, SEEK_SET);
                    test_support::refill_memory_file(output, "");
                    difference = proof::compare_conversion(*form, *reader, *writer, fd, output, block_size, start,
                                                           run, 5, 18);
                    where = "form " + std::string(form->name) + ", room for " + std::to_string(start.room) +
                            " records, first line " + (start.first_alone ? "alone" : "in the conversion");
                }
            }
            if (!difference.empty()) {
                ADD_FAILURE() << "block size " << block_size << ", " << where << ":\n"
                              << difference << "input:\n"
                              << printable(input);
                return false;
            }
        }
        return true;
    }
};

TEST_F(ReaderProof, GeneratedInputsAtEveryBlockSize) {
    proof::TextGenerator generator(20240611);
    int failures = 0;
    std::size_t bad_lines = 0;
    std::size_t samples = 0;
    for (int i = 0; i < 1500 && failures < 5; ++i) {
        const std::string input = generator.input();
        const reference::Reading expected = reference::read_samples(input);
        bad_lines += expected.fault != reference::Fault::none;
        samples += expected.samples.size();
        failures += !agrees(input);
    }
    // The generator must reach both outcomes, or the comparison proves little.
    EXPECT_GT(bad_lines, 200U);
    EXPECT_GT(samples, 10000U);
}

// Files as a recorder writes them: long stretches of lines of one layout,
// which the program takes straight from the buffer, ended by what ends a
// stretch (a sign that changes the layout, a blank line, a line the fast
// path declines, a lone CR, a bad line, a Ctrl-Z), with block boundaries
// and full buffers falling anywhere in them.
TEST_F(ReaderProof, RecorderStretchesAtEveryBlockSize) {
    static constexpr std::size_t sizes[] = {1, 2, 3, 7, 64, 100, 4096, quorvel::SampleReader::default_block_size};
    proof::TextGenerator generator(31);
    int failures = 0;
    for (int i = 0; i < 100 && failures < 5; ++i) {
        const std::string line_end = generator.chance(70) ? "\n" : "\r\n";
        const std::uint64_t lines = 20 + generator.below(180);
        test_support::RecorderLines recorder(generator.random.next(), generator.below(604800), 0);
        std::string input;
        for (std::uint64_t n = 0; n < lines; ++n) {
            switch (generator.below(40)) {
                case 0: input += generator.blank_line() + line_end; break;
                case 1: input += generator.sample_line() + generator.line_end(); break;
                case 2: input += recorder.next_line() + "\r"; break;
                default: input += recorder.next_line() + line_end; break;
            }
        }
        if (generator.chance(30)) {
            input += generator.bad_line() + line_end + recorder.next_line() + line_end;
        }
        if (generator.chance(10)) {
            input.insert(generator.below(input.size() + 1), 1, '\x1a');
        }
        failures += !agrees(input, sizes);
    }
}

// Each line shape on its own, after a few good lines, so that a fault in one
// shape is not hidden behind an earlier bad line.
TEST_F(ReaderProof, EveryNumberShapeInEveryField) {
    proof::TextGenerator generator(7);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
        std::string input = "1.5 2 3 4\n";
        std::string line;
        const int field = static_cast<int>(generator.below(4));
        for (int f = 0; f < 4; ++f) {
            line += f == field ? generator.odd_number() : generator.realistic_number();
            line += generator.blanks();
        }
        input += line + generator.line_end() + "7 8 9 10";
        failures += !agrees(input);
    }
}

TEST_F(ReaderProof, HandWrittenEdges) {
    const std::string inputs[] = {
        "",
        "\n\n\r\n \t\n",
        "1 2 3 4",
        "1 2 3 4\x1a",
        "1 2 3\x1a 4\n",
        "\x1a",
        "1 2 3 4\n\x1a garbage 1 2 3",
        "1 2 3\n4 5 6 7\n",
        "1 2 3 \r\n",
        "1 2 3 4\r\n5 6 7 8\r\n",
        "1 2 3 4\r",
        "\r\r\r1 2 3 4\r\r\r\n",
        "1-2-3-4\n",
        "1,5 2 3 4\n",
        "1e 2E+ 3e- 4.e\n",
        "1.2.3 4 5 6\n",
        "0x1p3 1 2 3\n",
        "\xef\xbb\xbf" "1 2 3 4\n",
        "1 2 3 4\n   \xef\xbb\xbf" "1 2 3 4\n",
        "1 2 3 4\n\xef\xbb",
        std::string("1 2 3 4\n\0 2 3 4\n", 16),
        std::string("1 2 3 4\0\n5 6 7 8\n", 17),
        "1 2 3 1e-400\n",
        "1 2 3 1e400\n",
        "2.2250738585072014e-308 1 1 1\n",
        "1 2 3 4 " + std::string(5000, 'y') + "\n5 6 7 8\n",
        "1 2 3 4\n" + std::string(41, 'z') + "\n",
        "1 2 3 4\n" + std::string(40, 'z') + "\n",
        "1 2 3 4\n" + std::string(40, 'z') + "\r\n",
        "1 2 3 4\n" + std::string(39, 'z') + "\r\n",
        "1 2 3 4\n" + std::string(39, 'z') + "\r",
        "1 2 3 4\nfirst field\\quote' tab\t end\r\n",
        // Runs whose time tags are negative, out of order, or zero (no record).
        "-5.000 1.0 2.0 3.0\n-7.250 1.0 2.0 3.0\n-6.500 1.0 2.0 3.0\n-5.125 1.0 2.0 3.0\n",
        "9.5 1 1 1\n3.5 1 1 1\n7.5 1 1 1\n0.5 1 1 1\n8.5 1 1 1\n",
        "1.000 1.0 2.0 3.0\n0.000 1.0 2.0 3.0\n2.000 1.0 2.0 3.0\n0.000 1.0 2.0 3.0\n",
        "0.000 1.0 2.0 3.0\n0.000 1.0 2.0 3.0\n0.000 1.0 2.0 3.0\n",
        "-0.000 1.0 2.0 3.0\n-0.000 1.0 2.0 3.0\n-1.000 1.0 2.0 3.0\n",
    };
    for (const std::string& input : inputs) {
        agrees(input);
    }
}

// Stretches of one layout whose numbers lie at the limits of the forms' rules:
// time tags on both sides of the whole seconds from which a form takes the
// microseconds by another rule (2^15 s for SSE2; 2^10 s among them, where
// 1024.134366 has 134366 microseconds by the units and 134365 by the
// arithmetic on its double), with six decimals and with fewer; and scaled
// attitudes at the ends of the int32 range. Every line fits its input's
// layout: the numbers are zero-padded to one width.
TEST_F(ReaderProof, StretchesAtTheLimitsOfTheFormsRules) {
    static constexpr std::size_t sizes[] = {7, quorvel::SampleReader::default_block_size};
    test_support::Random random{1024};
    const std::int64_t seconds[] = {1, 1023, 1024, 1025, 2047, 2048, 4095, 4096, 16383, 16384,
                                    32766, 32767, 32768, 32769, 65535, 65536, 86399, 86400, 99999};
    const std::int64_t fractions[] = {0, 1, 134365, 134366, 499999, 500000, 999998, 999999};
    for (const char* sign : {"", "-"}) {
        for (const int decimals : {6, 3}) {
            std::string input;
            const std::int64_t unit = decimals == 6 ? 1 : 1000;
            for (const std::int64_t whole : seconds) {
                for (int n = 0; n < 60; ++n) {
                    const std::int64_t fraction =
                        n < 8 ? fractions[n] / unit : random.between(0, 999999) / unit;
                    char line[96];
                    std::snprintf(line, sizeof line, "%s%05lld.%0*lld 0.1234567 -0.7654321 12.5\n", sign,
                                  static_cast<long long>(whole), decimals, static_cast<long long>(fraction));
                    input += line;
                }
            }
            input += "x\n";
            SCOPED_TRACE(std::string("time tags ") + (*sign != '\0' ? "negative" : "positive") + ", " +
                         std::to_string(decimals) + " decimals");
            agrees(input, sizes);
        }
    }
    // 2^31 / 10^7 = 214.7483648: the scaled attitude's magnitude reaches
    // 2^31 there, which gives INT32_MIN whatever the sign.
    for (const char* sign : {"", "-"}) {
        std::string input;
        for (int n = 0; n < 400; ++n) {
            const std::int64_t units = n < 200 ? 2147483648 + random.between(-100, 100) : random.between(0, 2147483748);
            char line[96];
            std::snprintf(line, sizeof line, "345600.125 %s%03lld.%07lld 0.0000001 -1.0\n", sign,
                          static_cast<long long>(units / 10000000), static_cast<long long>(units % 10000000));
            input += line;
        }
        SCOPED_TRACE(std::string("att1 ") + (*sign != '\0' ? "negative" : "positive"));
        agrees(input, sizes);
    }
}

// Inputs larger than the reader's buffer: tails longer than a megabyte,
// many blank lines, and a bad line far into the file.
TEST_F(ReaderProof, InputsLargerThanTheBuffer) {
    static constexpr std::size_t large_block_sizes[] = {61, 4096, quorvel::SampleReader::default_block_size};
    const std::size_t big = quorvel::SampleReader::capacity * 3 / 2;
    std::string many_lines;
    proof::TextGenerator generator(99);
    while (many_lines.size() < big) {
        many_lines += generator.sample_line() + generator.line_end();
    }
    const std::string inputs[] = {
        "1 2 3 4 " + std::string(big, 'x') + "\n5 6 7 8\n",
        "1 2 3 4" + std::string(big, ' ') + "\r\nbad line\n",
        std::string(big, '\n') + "1 2 3\n",
        std::string(big / 2, ' ') + "\t1 2 3 4\n",
        many_lines + "\xef\xbb\xbf" "1 2 3 4\n",
        many_lines + "1 2 3 4 5" + std::string(big, '6'),
        // Bad lines too long to stay in the buffer: the excerpt comes from the head.
        "1 2 3 4\n5" + std::string(big / 2 + 1000, ' ') + "6 7 x\n",
        "1 2 3 4\n5 6" + std::string(big, '\t') + "\r\n",
        "1 2 3 4\n5 6" + std::string(big, '\t'),
    };
    for (const std::string& input : inputs) {
        agrees(input, large_block_sizes);
    }

    // A number that fills the buffer up to the last line start the fast path
    // may read from; the line there is taken and its layout kept, the next
    // is left to the scanner and ends in a lone CR beyond a refill, and a
    // stretch of the kept layout follows, then a blank line and a bad line. (Each
    // refill rescans the number, so the blocks are large.)
    static constexpr std::size_t number_block_sizes[] = {4096, quorvel::SampleReader::default_block_size};
    agrees("1 2 3 4." + std::string(quorvel::SampleReader::last_fast_line_start - 7, '0') + "\n" +
               "1.5 2.5 3.5 4.5\n" + "1 2 3 4" + std::string(100, ' ') + "\r" +
               "1.5 2.5 3.5 4.5\n1.5 2.5 3.5 4.5\n\nbad\n",
           number_block_sizes);

    // After a number that long, a refill leaves lines starting past the last
    // line start the fast path may read from: the scanner reads them, each
    // ending in a CR whose LF is left for the next read, while the kept
    // layout stays. Whatever takes the next run must leave that LF to the
    // line it ends, or every later line number is one too high.
    std::string crlf_lines;
    for (int n = 0; n < 20000; ++n) {
        crlf_lines += "1.5 2.5 3.5 " + std::to_string(n) + ".5\r\n";
    }
    static constexpr std::size_t crlf_block_sizes[] = {65536, quorvel::SampleReader::default_block_size};
    agrees("1 2 3 " + std::string(900000, '0') + "5\n" + crlf_lines + "x\n", crlf_block_sizes);
}

// Numbers far longer than any block; at a block size of one byte each refill
// rescans the number from its start, so the smallest size here is 64.
TEST_F(ReaderProof, LongNumbers) {
    static constexpr std::size_t sizes[] = {64, 4096, quorvel::SampleReader::default_block_size};
    const std::string inputs[] = {
        "1 2 3 4\n" + std::string(70000, '1') + " 2 3 4\n",
        "1 2 3 4\n0." + std::string(70000, '0') + "1e70000 2 3 4\n",
        "1 2 3 4\n1" + std::string(70000, '0') + "e-70000 2 3 4\n",
        "1 2 3 4\n2." + std::string(70000, '9') + "e-308 2 3 4\n",
        "1 2 3 4\n1." + std::string(70000, '0') + "1 2 3 4\n",
    };
    for (const std::string& input : inputs) {
        agrees(input, sizes);
    }
}

// The scanner alone where the range ends: texts around the smallest normal
// double, the smallest subnormal and the largest double, where strtod and
// a correctly rounding parser part ways on what counts as out of range.
TEST(ScannerProof, RangeEdgesMatchStrtod) {
    std::vector<std::string> texts = {
        "2.2250738585072012e-308",  // rounds up to the smallest normal; strtod reports an underflow
        "2.2250738585072011e-308", "2.2250738585072013e-308", "2.2250738585072014e-308",
        "2.225073858507201383090232717332404064219e-308", "0.000022250738585072012e-303",
        "22250738585072012e-324",   "4.9406564584124654e-324", "2.4703282292062328e-324",
        "1.7976931348623157e308",   "1.7976931348623158e308", "1.797693134862315807e308",
        "1.797693134862315808e308", "1.7976931348623159e308", "179769313486231580793e288",
    };
    test_support::Random random{5};
    const char* const stems[] = {"2.22507385850720", "4.940656458412465", "2.47032822920623",
                                 "1.79769313486231", "2.2250738585072011", "2.2250738585072012"};
    const char* const exponents[] = {"e-308", "e-324", "e-324", "e308", "e-308", "e-308"};
    for (int i = 0; i < 30000; ++i) {
        const std::size_t which = random() % std::size(stems);
        std::string text = stems[which];
        for (std::uint64_t d = random() % 12; d > 0; --d) {
            text += static_cast<char>('0' + random() % 10);
        }
        texts.push_back((random() % 2 ? "-" : "") + text + exponents[which]);
    }
    int failures = 0;
    for (const std::string& text : texts) {
        const quorvel::NumberScan scan = quorvel::scan_number((text + " ").c_str());
        const reference::Number want = reference::scan_number(text);
        const bool want_ok = want.scan == reference::Scan::ok;
        const bool got_ok = scan.status == quorvel::NumberStatus::ok;
        if (got_ok != want_ok || (want_ok && std::bit_cast<std::uint64_t>(scan.value) !=
                                                 std::bit_cast<std::uint64_t>(want.value))) {
            ADD_FAILURE() << text << ": " << (got_ok ? proof::describe(scan.value) : "out of range") << ", expected "
                          << (want_ok ? proof::describe(want.value) : "out of range");
            if (++failures == 10) {
                break;
            }
        }
    }
}

// The reference itself against values worked out by hand.
TEST(Reference, ReadsTheWorkedCases) {
    const reference::Reading good = reference::read_samples("100 0.5 -0.5 2.5\r\n\n  1e2 1E+02 +100 100.\n0100 100.0e 1 2");
    ASSERT_EQ(good.fault, reference::Fault::none);
    ASSERT_EQ(good.samples.size(), 3U);
    EXPECT_EQ(good.samples[0].att2, -0.5);
    for (const double value : {good.samples[1].time, good.samples[1].att1, good.samples[1].att2,
                               good.samples[1].att3, good.samples[2].time, good.samples[2].att1}) {
        EXPECT_EQ(value, 100.0);
    }

    const reference::Reading bad = reference::read_samples("1 2 3 4\n\n5 6 x 8\n9 10 11 12\n");
    EXPECT_EQ(bad.samples.size(), 1U);
    EXPECT_EQ(bad.fault, reference::Fault::not_a_number);
    EXPECT_EQ(bad.bad_line, 3U);
    EXPECT_EQ(bad.numbers_read, 2);
    EXPECT_EQ(bad.excerpt, "5 6 x 8");

    const reference::Reading short_line = reference::read_samples("1 2 3\n4 5 6 7\n");
    EXPECT_EQ(short_line.samples.size(), 0U);
    EXPECT_EQ(short_line.fault, reference::Fault::line_ended);

    EXPECT_EQ(reference::read_samples("1 2 3 1e-320\n").fault, reference::Fault::out_of_range);
    EXPECT_EQ(reference::read_samples("1 2 3 4\x1a\n5 6 7 x\n").fault, reference::Fault::none);
}

}  // namespace
