/*
 * Tests how sample text is read: scan_number turns text into a double with a status and a stop
 * pointer, and the reader yields four numbers per line as an EgiSample. scan_number is checked
 * against fixed tables and against std::from_chars on a million generated strings. The reader runs
 * over in-memory files, mostly at each of several block sizes, so that lines and numbers fall
 * across reads. Reading goes on until next_sample stops returning a sample. On a bad line the
 * reader's fault, line number and count of numbers read are kept, with an excerpt of the line.
 */
#include "sample_reader.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_label.h"
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <random>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::print_label;

using quorvel::LineFault;
using quorvel::NumberStatus;
using quorvel::ReadStatus;

// One scan: the text, the status expected, the value compared only when the status is ok, and the
// count of characters before the stop.
struct ScanCase {
    const char* text;
    NumberStatus status;
    double value;           // when ok
    std::size_t consumed;   // characters the scan takes
};

void PrintTo(const ScanCase& c, std::ostream* out) { print_label(c.text, out); }

class ScanNumber : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanNumber, ValueAndStop) {
    const ScanCase& c = GetParam();
    const std::string text = c.text;  // c_str() ends in the NUL the scan stops at
    const quorvel::NumberScan scan = quorvel::scan_number(text.c_str());
    EXPECT_EQ(scan.status, c.status) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(scan.stop - text.c_str()), c.consumed) << c.text;
    if (c.status == NumberStatus::ok) {
        // Bits are compared rather than values, so "-0" must give -0.0 and not 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(scan.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
}

constexpr auto ok = NumberStatus::ok;
constexpr auto none = NumberStatus::no_number;
constexpr auto range = NumberStatus::out_of_range;

// "100.0e" consumes all six characters: a dangling exponent marker is taken in and changes
// nothing.
INSTANTIATE_TEST_SUITE_P(Forms, ScanNumber, testing::Values(
    // All of these read as 100.
    ScanCase{"1e2", ok, 100.0, 3}, ScanCase{"1E+02", ok, 100.0, 5}, ScanCase{"+100", ok, 100.0, 4},
    ScanCase{"100.", ok, 100.0, 4}, ScanCase{"0100", ok, 100.0, 4}, ScanCase{"100.0e", ok, 100.0, 6},
    ScanCase{".5", ok, 0.5, 2}, ScanCase{"5.", ok, 5.0, 2}, ScanCase{"-.5", ok, -0.5, 3},
    ScanCase{"1.e5", ok, 1e5, 4},
    ScanCase{"-0", ok, -0.0, 2}, ScanCase{"-0.0e0", ok, -0.0, 6},
    ScanCase{"0.29", ok, 0.29, 4},
    ScanCase{"604799.999", ok, 604799.999, 10}));

// Hex is not a form: "0x1p3" reads as 0 and stops at the x. A carriage return stops a number like
// any other byte.
INSTANTIATE_TEST_SUITE_P(Stops, ScanNumber, testing::Values(
    // The scan stops at the first character that does not fit and leaves it.
    ScanCase{"1,5", ok, 1.0, 1}, ScanCase{"1.2.3", ok, 1.2, 3}, ScanCase{"1e5.5", ok, 1e5, 3},
    ScanCase{"1e5e3", ok, 1e5, 3}, ScanCase{"0x1p3", ok, 0.0, 1}, ScanCase{"12abc", ok, 12.0, 2},
    ScanCase{"1-2", ok, 1.0, 1}, ScanCase{"1 2", ok, 1.0, 1}, ScanCase{"7\r\n", ok, 7.0, 1},
    // A dangling exponent marker or sign is consumed and ignored.
    ScanCase{"1.5e", ok, 1.5, 4}, ScanCase{"1.5E+", ok, 1.5, 5}, ScanCase{"2e-x", ok, 2.0, 3},
    ScanCase{"1e+-5", ok, 1.0, 3}));

// On failure the stop still moves past a lone sign or point, so "+" consumes 1 and "-." consumes
// 2. An out-of-range number consumes all its text. Subnormal results count as out of range as
// well.
INSTANTIATE_TEST_SUITE_P(Failures, ScanNumber, testing::Values(
    ScanCase{"", none, 0, 0}, ScanCase{"+", none, 0, 1}, ScanCase{"-", none, 0, 1},
    ScanCase{".", none, 0, 1}, ScanCase{"-.", none, 0, 2}, ScanCase{"+.e5", none, 0, 2},
    ScanCase{"e5", none, 0, 0}, ScanCase{"inf", none, 0, 0}, ScanCase{"nan", none, 0, 0},
    ScanCase{"--1", none, 0, 1}, ScanCase{",5", none, 0, 0}, ScanCase{"\xef\xbb\xbf" "1", none, 0, 0},
    ScanCase{"1e999", range, 0, 5}, ScanCase{"-1e999", range, 0, 6}, ScanCase{"1e-999", range, 0, 6},
    ScanCase{"1e-320", range, 0, 6},                        // subnormal
    ScanCase{"2.2250738585072011e-308", range, 0, 23},      // just below the smallest normal
    ScanCase{"1e99999999999999999999", range, 0, 22}));

// The smallest normal and the largest finite double read exactly. A zero mantissa stays 0 however
// large its exponent, and an exponent's leading zeros add no value.
INSTANTIATE_TEST_SUITE_P(Limits, ScanNumber, testing::Values(
    ScanCase{"2.2250738585072014e-308", ok, 2.2250738585072014e-308, 23},
    ScanCase{"1.7976931348623157e308", ok, 1.7976931348623157e308, 22},
    ScanCase{"0e-99999", ok, 0.0, 8}, ScanCase{"0e99999999999999999999", ok, 0.0, 22},
    ScanCase{"1e0000000000000000000002", ok, 100.0, 24}));

// The 70000 zeros lie well past any short run of digits, so rounding must still see the whole
// string.
TEST(ScanNumber, LongDigitStringsRoundCorrectly) {
    // 2^53 + 1 lies halfway between two doubles; a nonzero digit far away
    // decides the rounding upward.
    const std::string halfway = "9007199254740993";
    // With only zeros after the point the text is an exact tie, which rounds to the even neighbour
    // 2^53. The trailing 1 in above lifts it past the tie to 2^53 + 2.
    const std::string below = halfway + "." + std::string(70000, '0');
    const std::string above = below + "1";
    EXPECT_EQ(quorvel::scan_number(below.c_str()).value, 9007199254740992.0);
    EXPECT_EQ(quorvel::scan_number(above.c_str()).value, 9007199254740994.0);
    // Leading zeros before the digits change nothing: this still reads as 42.
    const std::string zeros = std::string(70000, '0') + "42";
    EXPECT_EQ(quorvel::scan_number(zeros.c_str()).value, 42.0);
}

// Short numbers take a fast path of their own; every shape must give exactly
// what from_chars, which is correctly rounded, gives for the same text.
TEST(ScanNumber, AgreesWithFromCharsOnEveryShape) {
    // A fixed seed makes every run scan the same strings.
    std::mt19937_64 random(20261216);
    char text[96];
    for (int i = 0; i < 1'000'000; ++i) {
        const auto digits = static_cast<int>(random() % 20);
        const auto fraction = static_cast<int>(random() % 12);
        int length = 0;
        switch (i % 4) {
            case 0:  // decimal fixed point: egi values and time tags
                // Up to eleven digits scaled down by 10^0 to 10^7 and printed with 0 to 11
                // decimals.
                length = std::snprintf(text, sizeof text, "%.*f", fraction,
                                       static_cast<double>(random() % 100000000000) / std::pow(10.0, digits % 8));
                break;
            case 1:  // mantissa and exponent, around the fast path's edges
                // A whole part of up to 64 bits, a fraction of up to nine digits and an exponent
                // from -30 to 29.
                length = std::snprintf(text, sizeof text, "%llu.%llue%d",
                                       static_cast<unsigned long long>(random() >> (random() % 64)),
                                       static_cast<unsigned long long>(random() % 1000000000),
                                       static_cast<int>(random() % 60) - 30);
                break;
            case 2:  // integers up to and past 2^53
                length = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(random() >> (random() % 64)));
                break;
            // %.17g gives enough digits to bring a double back exactly. The doubles are 53-bit
            // integers scaled by 2^-100 to 2^99.
            default:  // shortest round-trip forms of random doubles
                length = std::snprintf(text, sizeof text, "%.17g",
                                       std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 100));
        }
        double expected = 0.0;
        // from_chars is the reference value, and the assert makes sure each text is one it
        // accepts.
        ASSERT_EQ(std::from_chars(text, text + length, expected).ec, std::errc{}) << text;
        const quorvel::NumberScan scan = quorvel::scan_number(text);
        ASSERT_EQ(scan.status, NumberStatus::ok) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(scan.value), std::bit_cast<std::uint64_t>(expected)) << text;
        // The stop must be at the end of the text, so every generated form is consumed whole.
        ASSERT_EQ(scan.stop, text + length) << text;
    }
}

// The reader over an in-memory file at a chosen block size.
struct ReadResult {
    // Samples in the order read, then the status that ended the reading. The remaining fields are
    // set only when that status is bad_line.
    std::vector<quorvel::EgiSample> samples;
    ReadStatus end_status = ReadStatus::sample;
    LineFault fault = LineFault::none;
    std::uint64_t line = 0;
    int numbers_read = 0;
    std::string excerpt;
};

ReadResult read_all(const std::string& text, std::size_t block_size = quorvel::SampleReader::default_block_size) {
    // An anonymous in-memory file: the text is written into it, then the offset goes back to 0 so
    // the reader starts at the first byte.
    const int fd = ::memfd_create("egi", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::lseek(fd, 0, SEEK_SET);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd, block_size);
    ReadResult result;
    quorvel::EgiSample sample;
    // Samples are gathered until the first status other than sample, and that status is kept as
    // the end status.
    while ((result.end_status = quorvel::next_sample(*reader, sample)) == ReadStatus::sample) {
        result.samples.push_back(sample);
    }
    if (result.end_status == ReadStatus::bad_line) {
        result.fault = reader->fault;
        result.line = reader->line_number;
        result.numbers_read = reader->numbers_read;
        char excerpt[256];
        quorvel::bad_line_excerpt(*reader, excerpt, sizeof excerpt);
        result.excerpt = excerpt;
    }
    ::close(fd);
    return result;
}

// Block sizes of 1 to 5 bytes split numbers and line ends across reads, while the default size
// shows the usual case.
const std::size_t block_sizes[] = {1, 2, 3, 5, 16, quorvel::SampleReader::default_block_size};

TEST(SampleReader, OneSamplePerLineWithOrWithoutFinalLineFeed) {
    // Three samples with or without a final line feed: the last line is read at end of input just
    // the same.
    for (const char* text : {"1 2 3 4\n5 6 7 8\n9 10 11 12\n", "1 2 3 4\n5 6 7 8\n9 10 11 12"}) {
        for (const std::size_t block : block_sizes) {
            const ReadResult r = read_all(text, block);
            ASSERT_EQ(r.end_status, ReadStatus::end_of_input) << block;
            ASSERT_EQ(r.samples.size(), 3U) << block;
            EXPECT_EQ(r.samples[2].time, 9.0);
            EXPECT_EQ(r.samples[2].att3, 12.0);
        }
    }
}

TEST(SampleReader, BlankLinesAndWhiteSpaceYieldNothing) {
    // Spaces, tabs, CR, vertical tab and form feed on otherwise empty lines give no sample and no
    // fault.
    for (const char* text : {"", "\n\n\n", " \t\r\n\v\f  \n", "\n 1 2 3 4 \n\n\t\n5 6 7 8\n   "}) {
        for (const std::size_t block : block_sizes) {
            const ReadResult r = read_all(text, block);
            EXPECT_EQ(r.end_status, ReadStatus::end_of_input) << block;
        }
    }
    EXPECT_EQ(read_all("\n 1 2 3 4 \n\n\t\n5 6 7 8\n   ").samples.size(), 2U);
}

TEST(SampleReader, ExtraColumnsAndLongTailsAreSkipped) {
    const std::string tail(10000, 'x');
    // The first line has six numbers and the second a 10000-byte tail: anything after the fourth
    // number is skipped up to the line feed.
    const std::string text = "1 2 3 4 5 6\n5 6 7 8 " + tail + "\n9 10 11 12\n";
    for (const std::size_t block : block_sizes) {
        const ReadResult r = read_all(text, block);
        ASSERT_EQ(r.end_status, ReadStatus::end_of_input);
        ASSERT_EQ(r.samples.size(), 3U);
        EXPECT_EQ(r.samples[1].time, 5.0);
        EXPECT_EQ(r.samples[2].time, 9.0);
    }
}

TEST(SampleReader, TailLongerThanTheBufferIsSkipped) {
    // The tail is over three buffers long, so skipping must go on across refills.
    const std::string tail(3 * quorvel::SampleReader::capacity + 17, '7');
    const ReadResult r = read_all("1 2 3 4 " + tail + "\n5 6 7 8\n");
    ASSERT_EQ(r.end_status, ReadStatus::end_of_input);
    ASSERT_EQ(r.samples.size(), 2U);
    EXPECT_EQ(r.samples[1].att3, 8.0);
}

TEST(SampleReader, CrLfAndLoneCrAreWhiteSpace) {
    for (const std::size_t block : block_sizes) {
        // A lone CR is white space inside a line, so "5\r6 7 8" gives the sample 5 6 7 8, with
        // att1 equal to 6.
        const ReadResult r = read_all("1 2 3 4\r\n5\r6 7 8\r\n\r\n9 10 11 12\r\n", block);
        ASSERT_EQ(r.end_status, ReadStatus::end_of_input);
        ASSERT_EQ(r.samples.size(), 3U);
        EXPECT_EQ(r.samples[1].att1, 6.0);
    }
}

// Byte 0x1A ends the input. After a whole line it leaves one sample, and the text after it is
// never read.
TEST(SampleReader, CtrlZEndsTheInput) {
    for (const std::size_t block : block_sizes) {
        const ReadResult whole_line = read_all("1 2 3 4\n\x1a" "5 6 7 8\n", block);
        EXPECT_EQ(whole_line.end_status, ReadStatus::end_of_input);
        EXPECT_EQ(whole_line.samples.size(), 1U);
        // Inside a number it ends both the number and the input.
        const ReadResult mid_number = read_all("1 2 3 4\n5 6 7 85\x1a" "9\n", block);
        ASSERT_EQ(mid_number.samples.size(), 2U);
        EXPECT_EQ(mid_number.samples[1].att3, 85.0);
        // Two numbers and then 0x1A make a short line, reported as input_ended and not as
        // line_ended.
        const ReadResult mid_line = read_all("1 2 3 4\n5 6\x1a 7 8\n", block);
        EXPECT_EQ(mid_line.end_status, ReadStatus::bad_line);
        EXPECT_EQ(mid_line.fault, LineFault::input_ended);
    }
}

TEST(SampleReader, NumbersSplitAcrossBlocksReadExactly) {
    const std::string text = "345600.123 -1.2345678e-1 2.3456789E+0 123.4567890\n";
    // Every block size up to the line's length, so each number is split at every place it can be.
    for (std::size_t block = 1; block <= text.size(); ++block) {
        const ReadResult r = read_all(text, block);
        ASSERT_EQ(r.samples.size(), 1U) << block;
        EXPECT_EQ(r.samples[0].time, 345600.123);
        EXPECT_EQ(r.samples[0].att1, -1.2345678e-1);
        EXPECT_EQ(r.samples[0].att2, 2.3456789);
        EXPECT_EQ(r.samples[0].att3, 123.456789);
    }
}

TEST(SampleReader, NumberOf64KiBReadsExactly) {
    // 65536 zeros and then 5 make 5 × 10^-65537, and the exponent brings this back to exactly 5.
    // At 4096-byte blocks the number spans many reads.
    const std::string digits = "0." + std::string(65536, '0') + "5e65537";
    const ReadResult r = read_all("1 " + digits + " 3 4\n", 4096);
    ASSERT_EQ(r.samples.size(), 1U);
    EXPECT_EQ(r.samples[0].att1, 5.0);
}

TEST(SampleReader, NumberLongerThanTheBufferIsABadLine) {
    // One digit more than the buffer holds: the line fails as number_too_long, and the excerpt
    // still begins with the line's text.
    const std::string digits(quorvel::SampleReader::capacity + 1, '1');
    const ReadResult r = read_all("1 2 3 4\n5 " + digits + " 7 8\n");
    EXPECT_EQ(r.samples.size(), 1U);
    EXPECT_EQ(r.fault, LineFault::number_too_long);
    EXPECT_EQ(r.line, 2U);
    EXPECT_EQ(r.excerpt.substr(0, 8), "5 111111");
}

// A case that must stop on a bad line: the samples read before it, the fault, the line number
// counted from 1, how many numbers of that line were read, and the excerpt.
struct BadLineCase {
    const char* text;
    std::size_t samples_before;
    LineFault fault;
    std::uint64_t line;
    int numbers_read;
    const char* excerpt;
};

void PrintTo(const BadLineCase& c, std::ostream* out) { print_label(c.text, out); }

class BadLine : public testing::TestWithParam<BadLineCase> {};

TEST_P(BadLine, StopsAndSaysWhere) {
    const BadLineCase& c = GetParam();
    for (const std::size_t block : block_sizes) {
        const ReadResult r = read_all(c.text, block);
        ASSERT_EQ(r.end_status, ReadStatus::bad_line) << c.text << " block " << block;
        EXPECT_EQ(r.samples.size(), c.samples_before);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.numbers_read, c.numbers_read);
        EXPECT_EQ(r.excerpt, c.excerpt) << "block " << block;
    }
}

// The excerpt drops leading white space and a trailing CR but keeps other trailing blanks. It
// writes bytes outside printable ASCII as \xHH and cuts a long line at 40 characters with "...".
INSTANTIATE_TEST_SUITE_P(Cases, BadLine, testing::Values(
    BadLineCase{"time roll pitch heading\n1 2 3 4\n", 0, LineFault::not_a_number, 1, 0, "time roll pitch heading"},
    // A short line does not borrow the next line's numbers.
    BadLineCase{"1 2 3 4\n5 6 7\n8 9 10 11\n", 1, LineFault::line_ended, 2, 3, "5 6 7"},
    BadLineCase{"1 2 3 4\n5 6 7\r\n8 9 10 11\n", 1, LineFault::line_ended, 2, 3, "5 6 7"},
    BadLineCase{"1 2 3 4\n\n\n5 6\n", 1, LineFault::line_ended, 4, 2, "5 6"},
    BadLineCase{"1 2 3 4\n5 6", 1, LineFault::input_ended, 2, 2, "5 6"},
    BadLineCase{"1 2 3 4\n5 6   ", 1, LineFault::input_ended, 2, 2, "5 6   "},
    BadLineCase{"1,5 2 3 4\n", 0, LineFault::not_a_number, 1, 1, "1,5 2 3 4"},
    BadLineCase{"1 2x 3 4\n", 0, LineFault::not_a_number, 1, 2, "1 2x 3 4"},
    BadLineCase{"1 2 3 4\n5 1e999 7 8\n", 1, LineFault::out_of_range, 2, 1, "5 1e999 7 8"},
    BadLineCase{"1 2 3 4\n5 6 7 1e-310\n", 1, LineFault::out_of_range, 2, 3, "5 6 7 1e-310"},
    BadLineCase{"\xef\xbb\xbf" "1 2 3 4\n", 0, LineFault::byte_order_mark, 1, 0, "\\xef\\xbb\\xbf1 2 3 4"},
    BadLineCase{"1 2 3 4\n\t\x01\x7f\n", 1, LineFault::not_a_number, 2, 0, "\\x01\\x7f"},
    BadLineCase{"1 2 3 4\nabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\n", 1, LineFault::not_a_number, 2, 0,
                "abcdefghijklmnopqrstuvwxyz0123456789ABCD..."}));

// Every seventh line is followed by two blank lines, so the bad line is 1000 + 2 × 142 + 1 = 1285.
// Blank lines must be counted too.
TEST(SampleReader, BadLineNumberCountsEveryLine) {
    std::string text;
    for (int i = 1; i <= 1000; ++i) {
        text += std::to_string(i) + " 0.1 0.2 0.3\n";
        if (i % 7 == 0) {
            text += "\n \r\n";
        }
    }
    text += "12 oops\n";
    for (const std::size_t block : {std::size_t{3}, std::size_t{100}, quorvel::SampleReader::default_block_size}) {
        const ReadResult r = read_all(text, block);
        EXPECT_EQ(r.samples.size(), 1000U);
        EXPECT_EQ(r.line, 1000U + 2U * (1000U / 7U) + 1U);
    }
}

TEST(SampleReader, ReadErrorIsReported) {
    auto reader = std::make_unique<quorvel::SampleReader>();
    // Descriptor -1 makes the first read fail, and read_errno keeps the errno it set.
    quorvel::attach(*reader, -1);
    quorvel::EgiSample sample;
    EXPECT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::read_error);
    EXPECT_EQ(reader->read_errno, EBADF);
}

// The line_ended message takes the count of numbers read, and the field named by not_a_number is
// that count plus one.
TEST(DescribeFault, NamesTheNumber) {
    char text[128];
    quorvel::describe_fault(LineFault::line_ended, 2, text, sizeof text);
    EXPECT_STREQ(text, "the line ends after 2 of 4 numbers");
    quorvel::describe_fault(LineFault::not_a_number, 0, text, sizeof text);
    EXPECT_STREQ(text, "field 1 is not a number");
    quorvel::describe_fault(LineFault::byte_order_mark, 0, text, sizeof text);
    EXPECT_STREQ(text, "the line starts with a UTF-8 byte-order mark");
}

}  // namespace
