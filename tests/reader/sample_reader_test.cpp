#include "reader/sample_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory_file.h"
#include "support/x87_precision.h"

namespace {


using quorvel::LineFault;
using quorvel::ReadStatus;

// The reader over an in-memory file at a chosen block size.
struct ReadResult {
    std::vector<quorvel::EgiSample> samples;
    ReadStatus end_status = ReadStatus::ok;
    LineFault fault = LineFault::none;
    std::uint64_t line = 0;
    int numbers_read = 0;
    std::string line_text;   // what the reader holds of a bad line
};

ReadResult read_all(const std::string& text, std::size_t block_size = quorvel::SampleReader::default_block_size) {
    const int fd = test_support::memory_file(text);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd, block_size);
    ReadResult result;
    quorvel::EgiSample sample;
    while ((result.end_status = quorvel::next_sample(*reader, sample)) == ReadStatus::ok) {
        result.samples.push_back(sample);
    }
    if (result.end_status == ReadStatus::bad_line) {
        result.fault = reader->fault;
        result.line = reader->line_number;
        result.numbers_read = reader->numbers_read;
        result.line_text = quorvel::bad_line_text(*reader).text;
    }
    ::close(fd);
    return result;
}

const std::size_t block_sizes[] = {1, 2, 3, 5, 16, quorvel::SampleReader::default_block_size};

TEST(SampleReader, OneSamplePerLineWithOrWithoutFinalLineFeed) {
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
    const std::string tail(3 * quorvel::SampleReader::capacity + 17, '7');
    const ReadResult r = read_all("1 2 3 4 " + tail + "\n5 6 7 8\n");
    ASSERT_EQ(r.end_status, ReadStatus::end_of_input);
    ASSERT_EQ(r.samples.size(), 2U);
    EXPECT_EQ(r.samples[1].att3, 8.0);
}

TEST(SampleReader, CrLfEndsALineAndALoneCrBeforeTheFourthNumberIsWhiteSpace) {
    for (const std::size_t block : block_sizes) {
        const ReadResult r = read_all("1 2 3 4\r\n5\r6 7 8\r\n\r\n9 10 11 12\r\n", block);
        ASSERT_EQ(r.end_status, ReadStatus::end_of_input);
        ASSERT_EQ(r.samples.size(), 3U);
        EXPECT_EQ(r.samples[1].att1, 6.0);
    }
}

TEST(SampleReader, LoneCrEndsALineAfterItsFourthNumber) {
    struct Case {
        const char* text;
        std::vector<double> times;   // of the samples read
    };
    const Case cases[] = {
        {"1 2 3 4\r5 6 7 8\r9 9 9 9\r", {1, 5, 9}},
        {"1 2 3 4\r5 6 7 8\r9 9 9 9", {1, 5, 9}},
        {"1 2 3 4 tail\r5 6 7 8 more\r\r9 9 9 9\n", {1, 5, 9}},
        {"1 2 3 4\r\n5 6 7 8\r\r\n9 9 9 9\r\n", {1, 5, 9}},
        // Before the fourth number a CR is white space, as before.
        {"1 2\r3 4\r5 6 7 8\r", {1, 5}},
        {"1 2 3\r4 5 6 7\r", {1}},
    };
    for (const Case& c : cases) {
        for (const std::size_t block : block_sizes) {
            const ReadResult r = read_all(c.text, block);
            ASSERT_EQ(r.end_status, ReadStatus::end_of_input) << c.text << " block " << block;
            ASSERT_EQ(r.samples.size(), c.times.size()) << c.text << " block " << block;
            for (std::size_t i = 0; i < c.times.size(); ++i) {
                EXPECT_EQ(r.samples[i].time, c.times[i]) << c.text;
            }
        }
    }
}

TEST(SampleReader, CtrlZEndsTheInput) {
    for (const std::size_t block : block_sizes) {
        const ReadResult whole_line = read_all("1 2 3 4\n\x1a" "5 6 7 8\n", block);
        EXPECT_EQ(whole_line.end_status, ReadStatus::end_of_input);
        EXPECT_EQ(whole_line.samples.size(), 1U);
        // Inside a number it ends both the number and the input.
        const ReadResult mid_number = read_all("1 2 3 4\n5 6 7 85\x1a" "9\n", block);
        ASSERT_EQ(mid_number.samples.size(), 2U);
        EXPECT_EQ(mid_number.samples[1].att3, 85.0);
        const ReadResult mid_line = read_all("1 2 3 4\n5 6\x1a 7 8\n", block);
        EXPECT_EQ(mid_line.end_status, ReadStatus::bad_line);
        EXPECT_EQ(mid_line.fault, LineFault::input_ended);
    }
}

TEST(SampleReader, NumbersSplitAcrossBlocksReadExactly) {
    const std::string text = "345600.123 -1.2345678e-1 2.3456789E+0 123.4567890\n";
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
    const std::string digits = "0." + std::string(65536, '0') + "5e65537";
    const ReadResult r = read_all("1 " + digits + " 3 4\n", 4096);
    ASSERT_EQ(r.samples.size(), 1U);
    EXPECT_EQ(r.samples[0].att1, 5.0);
}

// "0.", zeros, "5e" and an exponent that brings the value back to 5, in
// exactly length characters.
std::string five_of_length(std::size_t length) {
    for (std::size_t zeros = length; zeros > 0; --zeros) {
        const std::string text = "0." + std::string(zeros, '0') + "5e" + std::to_string(zeros + 1);
        if (text.size() == length) {
            return text;
        }
    }
    return {};
}

TEST(SampleReader, NumberOfTheLongestLengthReadsExactly) {
    const std::string number = five_of_length(quorvel::SampleReader::max_number_length);
    const std::string negative = "-" + five_of_length(quorvel::SampleReader::max_number_length - 1);
    ASSERT_EQ(number.size(), std::size_t{1} << 20);
    ASSERT_EQ(negative.size(), std::size_t{1} << 20);
    for (const std::size_t block : {std::size_t{4096}, quorvel::SampleReader::default_block_size}) {
        const ReadResult r = read_all("1 2 3 4\n5 " + number + " 7 8\n9 " + negative + " 1 2\n", block);
        ASSERT_EQ(r.end_status, ReadStatus::end_of_input) << block;
        ASSERT_EQ(r.samples.size(), 3U);
        EXPECT_EQ(r.samples[1].att1, 5.0);
        EXPECT_EQ(r.samples[2].att1, -5.0);
    }
}

TEST(SampleReader, NumberLongerThanTheLongestLengthIsABadLine) {
    const std::string digits(quorvel::SampleReader::max_number_length + 1, '1');
    for (const std::string& number : {digits, five_of_length(quorvel::SampleReader::max_number_length + 1)}) {
        const ReadResult r = read_all("1 2 3 4\n5 " + number + " 7 8\n");
        EXPECT_EQ(r.samples.size(), 1U);
        EXPECT_EQ(r.fault, LineFault::number_too_long);
        EXPECT_EQ(r.line, 2U);
        EXPECT_EQ(r.line_text.substr(0, 5), "5 " + number.substr(0, 3));
    }
}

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
    quorvel::attach(*reader, -1);
    quorvel::EgiSample sample;
    EXPECT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::read_error);
    EXPECT_EQ(reader->read_errno, EBADF);
}

// A pipe whose data is ready is read at once: only a read that would wait
// for data is announced as one that may wait (the run writes its records
// before such a read, and only then).
TEST(SampleReader, APipeWithDataReadyIsNotOneThatMayWait) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "1 2 3 4\n";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fds[0]);
    reader->may_wait = true;
    std::vector<bool> announced;
    reader->before_read_context = &announced;
    reader->before_read = [](void* context, bool may_wait) {
        static_cast<std::vector<bool>*>(context)->push_back(may_wait);
        return !may_wait;   // stop rather than wait
    };
    quorvel::EgiSample sample;
    EXPECT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::ok);
    EXPECT_EQ(sample.att3, 4.0);
    EXPECT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::stopped);
    EXPECT_EQ(announced, (std::vector<bool>{false, true}));
    ::close(fds[0]);
    ::close(fds[1]);
}

// before_read stops the reading at a refill: a line that has not ended
// there may go on in the bytes not read, so no sample is made of it, and
// every line that ended in the bytes read has its sample. A line whose
// fourth number has ended stands, its line end still to come.
TEST(SampleReader, ReadingStoppedAtARefillGivesTheEndedLinesOnly) {
    const std::string text =
        "1 2 3 4\n\n  12345.678 -0.5 +7 1e2\r\n0.125 0.25 0.5 0.75 and a tail\n99999999 8 7 6\n";
    const ReadResult whole = read_all(text);
    ASSERT_EQ(whole.samples.size(), 4U);
    struct Limit {
        std::size_t reads_left;
        std::size_t reads = 0;
    };
    for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        for (std::size_t stop_after = 1; stop_after * block <= text.size(); ++stop_after) {
            SCOPED_TRACE("block " + std::to_string(block) + ", stopped after " + std::to_string(stop_after) +
                         " reads");
            const int fd = test_support::memory_file(text);
            auto reader = std::make_unique<quorvel::SampleReader>();
            quorvel::attach(*reader, fd, block);
            Limit limit{stop_after};
            reader->before_read_context = &limit;
            reader->before_read = [](void* context, bool may_wait) {
                EXPECT_FALSE(may_wait);   // a regular file
                auto& left = *static_cast<Limit*>(context);
                return left.reads++ < left.reads_left;
            };
            std::vector<quorvel::EgiSample> samples;
            quorvel::EgiSample sample;
            ReadStatus status = ReadStatus::ok;
            while ((status = quorvel::next_sample(*reader, sample)) == ReadStatus::ok) {
                samples.push_back(sample);
            }
            ::close(fd);
            EXPECT_EQ(status, ReadStatus::stopped);
            const std::string read = text.substr(0, stop_after * block);
            std::size_t ended = 0;     // sample lines whose LF was read
            std::size_t started = 0;   // sample lines whose start was read
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = text.find('\n', start);
                if (text.find_first_not_of(" \r", start) != end) {
                    started += start < read.size() ? 1 : 0;
                    ended += end < read.size() ? 1 : 0;
                }
                start = end + 1;
            }
            ASSERT_LE(samples.size(), started);
            EXPECT_GE(samples.size(), ended);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                EXPECT_EQ(samples[i].time, whole.samples[i].time);
                EXPECT_EQ(samples[i].att3, whole.samples[i].att3);
            }
        }
    }
}

}  // namespace

namespace {

// A recorder's lines: the same layout throughout, but for one line whose
// sign and digits change it, a blank line and a line the fast path declines.
const char* const recorder_text =
    "224712.000 0.0000000 -1.0333333 87.6543210\n"
    "224712.010 0.0538308 -1.0333432 87.6547777\n"
    "224712.020 -0.1076280 -1.0333728 87.6552344\n"
    "224712.030 0.1614060 -1.0334222 87.6556911\n"
    "\n"
    "224712.040 2.1519e-1 -1.0334913 87.6561478\r\n"
    "224712.050 0.2689090 -1.0335801 87.6566045\n"
    "224712.060 0.3226480 -1.0336886 87.6570612\n";

// The reader as the conversion drives it: the stretch of the kept layout at its
// position, else the stretch of a layout learnt from the line there, each line
// of a stretch that fits the layout read at its places (as every form of the
// hot loop reads it), at most most_stretch_lines of them; else a line read by
// the general scanner.
struct StretchReading {
    std::vector<quorvel::EgiSample> samples;
    std::vector<std::size_t> stretch_lines;   // the lines each stretch took
    ReadStatus status = ReadStatus::ok;
};

// The lines of a stretch as a form takes them: each that fits the layout
// before it, or a kept layout found by its key, read at that layout's places.
std::size_t take_stretch(quorvel::SampleReader& reader, const quorvel::LayoutStretch& stretch, std::size_t most_stretch_lines,
                     std::vector<quorvel::EgiSample>& samples) {
    std::size_t lines = 0;
    const char* line = stretch.first;
    const quorvel::KeptLayout* layout = stretch.layout;
    while (lines < most_stretch_lines && line <= stretch.last_start) {
        if (!quorvel::fits_layout(line, layout->layout)) {
            const quorvel::KeptLayout* found = quorvel::find_kept_layout(stretch.kept, quorvel::line_key(line));
            if (found == nullptr || !quorvel::fits_layout(line, found->layout)) {
                break;
            }
            layout = found;
        }
        std::array<double, 4> values{};
        std::array<double, 4> units{};
        quorvel::read_numbers(line, layout->places, values, units);
        samples.push_back({values[0], values[1], values[2], values[3]});
        line += layout->length;
        ++lines;
    }
    quorvel::take_stretch_lines(reader, lines, static_cast<std::size_t>(line - stretch.first), layout);
    return lines;
}

// The stretch at the reader's position, with the current layout or, when
// its first line does not fit that, with the one chosen for it; 0 when the
// general scanner is to read the line.
std::size_t read_stretch(quorvel::SampleReader& reader, std::size_t most_stretch_lines,
                         std::vector<quorvel::EgiSample>& samples) {
    quorvel::LayoutStretch stretch = quorvel::layout_stretch(reader);
    if (stretch.first == nullptr) {
        return 0;
    }
    std::size_t lines = 0;
    if (stretch.layout != nullptr) {
        lines = take_stretch(reader, stretch, most_stretch_lines, samples);
    }
    if (lines == 0 && quorvel::choose_layout(reader, {})) {
        stretch.layout = reader.fast_path.current;
        lines = take_stretch(reader, stretch, most_stretch_lines, samples);
        EXPECT_NE(lines, 0U) << "a stretch's first line fits the layout chosen for it";
    }
    return lines;
}

StretchReading read_by_stretches(quorvel::SampleReader& reader, std::size_t most_stretch_lines = SIZE_MAX) {
    StretchReading reading;
    for (;;) {
        const std::size_t lines = read_stretch(reader, most_stretch_lines, reading.samples);
        if (lines != 0) {
            reading.stretch_lines.push_back(lines);
            continue;
        }
        quorvel::EgiSample sample;
        reading.status = quorvel::next_sample(reader, sample);
        if (reading.status != ReadStatus::ok) {
            return reading;
        }
        reading.samples.push_back(sample);
    }
}

StretchReading read_text_by_stretches(const std::string& text, std::size_t block = quorvel::SampleReader::default_block_size,
                             std::size_t most_stretch_lines = SIZE_MAX) {
    const int fd = test_support::memory_file(text);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd, block);
    StretchReading reading = read_by_stretches(*reader, most_stretch_lines);
    ::close(fd);
    return reading;
}

bool same_samples(const std::vector<quorvel::EgiSample>& got, const std::vector<quorvel::EgiSample>& want) {
    if (got.size() != want.size()) {
        return false;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
        if (bits(got[i].time) != bits(want[i].time) || bits(got[i].att1) != bits(want[i].att1) ||
            bits(got[i].att2) != bits(want[i].att2) || bits(got[i].att3) != bits(want[i].att3)) {
            return false;
        }
    }
    return true;
}

// The buffer past the data is full of bytes that would lengthen a number or
// end a line early: a 9 and a line feed in turn, whatever the data leaves of
// them. Lines of two layouts, stretches of each long enough to be kept, and a last
// line without a line end, read at every block size and with stretches of every
// length, give the values written and no more.
TEST(SampleReader, BytesAfterTheDataAreNeverTaken) {
    std::string text;
    std::vector<quorvel::EgiSample> written;
    for (int i = 0; i < 60; ++i) {
        // Values of a few binary places, which their decimals give exactly.
        const double time = 224700.0 + i + 0.25 * (i % 4);
        char line[64];
        if (i / 10 % 2 == 0) {
            std::snprintf(line, sizeof line, "%.2f -0.5 1.75 87.125\n", time);
            written.push_back({time, -0.5, 1.75, 87.125});
        } else {
            std::snprintf(line, sizeof line, "%.2f\t0.0625\t-12.5\t3\r\n", time);
            written.push_back({time, 0.0625, -12.5, 3.0});
        }
        text += line;
    }
    text += "5 6 7 8";
    written.push_back({5.0, 6.0, 7.0, 8.0});

    const int fd = test_support::memory_file(text);
    auto reader = std::make_unique<quorvel::SampleReader>();
    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                    quorvel::SampleReader::default_block_size}) {
        for (const std::size_t most_stretch_lines : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            for (std::size_t i = 0; i < reader->storage.size(); ++i) {
                reader->storage[i] = i % 2 == 0 ? '9' : '\n';
            }
            ::lseek(fd, 0, SEEK_SET);
            quorvel::attach(*reader, fd, block);
            const StretchReading reading = read_by_stretches(*reader, most_stretch_lines);
            EXPECT_EQ(reading.status, ReadStatus::end_of_input) << block << " " << most_stretch_lines;
            EXPECT_TRUE(same_samples(reading.samples, written)) << "block " << block << ", stretches of " << most_stretch_lines;
            EXPECT_EQ(reader->lines_completed, 60U) << block << " " << most_stretch_lines;
        }
    }
    ::close(fd);
}

// Stretches give what the general scanner gives line by line, and count the lines
// they take: a bad line after them is reported at its own line number.
TEST(SampleReader, StretchesGiveWhatLineByLineGives) {
    for (const std::size_t block : block_sizes) {
        const ReadResult expected = read_all(recorder_text, block);
        ASSERT_EQ(expected.samples.size(), 7U);
        EXPECT_EQ(expected.samples[4].att1, 0.21519);
        const StretchReading reading = read_text_by_stretches(recorder_text, block);
        EXPECT_EQ(reading.status, ReadStatus::end_of_input) << block;
        EXPECT_TRUE(same_samples(reading.samples, expected.samples)) << block;
    }
    // The first line fills the buffer and goes to the general scanner; the
    // stretch of the layout learnt from the second takes the rest.
    const StretchReading stretches = read_text_by_stretches("1.5 2 3 4\n2.5 2 3 4\n3.5 2 3 4\n4.5 2 3 4\n5.5 2 3 4\n");
    EXPECT_EQ(stretches.samples.size(), 5U);
    EXPECT_EQ(stretches.stretch_lines, std::vector<std::size_t>{4});

    const std::string with_bad_line = std::string(recorder_text) + "224712.070 0.3 x 1\n";
    const int fd = test_support::memory_file(with_bad_line);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd);
    const StretchReading reading = read_by_stretches(*reader);
    ::close(fd);
    EXPECT_EQ(reading.status, ReadStatus::bad_line);
    EXPECT_EQ(reading.samples.size(), 7U);
    EXPECT_EQ(reader->line_number, 9U);
}

// A line of its own layout for each k below 64.
std::string line_of_layout(int k) {
    return std::string(static_cast<std::size_t>(1 + k % 8), '1') + " 2 3 " +
           std::string(static_cast<std::size_t>(1 + k / 8), '4') + "\n";
}

// Which lines stretches took, in a reading of the lines one after another. A
// first line the fast path declines fills the buffer.
std::vector<bool> lines_in_runs(const std::string& text, std::size_t lines) {
    const int fd = test_support::memory_file("1e0 2 3 4\n" + text);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd);
    quorvel::EgiSample first;
    EXPECT_EQ(quorvel::next_sample(*reader, first), ReadStatus::ok);
    std::vector<bool> in_runs;
    for (std::size_t line = 0; line < lines; ++line) {
        std::vector<quorvel::EgiSample> samples;
        const std::size_t taken = read_stretch(*reader, 1, samples);
        if (taken == 0) {
            quorvel::EgiSample sample;
            EXPECT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::ok) << line;
        }
        in_runs.push_back(taken != 0);
    }
    ::close(fd);
    return in_runs;
}

// Layouts that change from line to line are kept side by side: every line
// of a file that goes back and forth between a few is taken by a stretch.
TEST(SampleReader, StretchesTakeEveryLineHoweverLayoutsChange) {
    for (const int layouts : {2, 6, 12}) {
        std::string text;
        const int lines = 40 * layouts;
        for (int k = 0; k < lines; ++k) {
            text += line_of_layout(k % layouts);
        }
        const std::vector<bool> in_runs = lines_in_runs(text, static_cast<std::size_t>(lines));
        for (int k = 0; k < lines; ++k) {
            ASSERT_TRUE(in_runs[static_cast<std::size_t>(k)]) << layouts << " layouts, line " << k;
        }
    }
}

// Layouts learnt that no line after their own shares cost more than they
// save: after 16 in a row (two each towards a waste limit of 32), a line
// that fits no kept layout goes to the general scanner instead of being
// learnt, and the lines of the layouts kept are still taken.
TEST(SampleReader, LayoutsThatAreNotSharedAreSpared) {
    constexpr int layouts = 64;
    std::string text;
    for (int k = 0; k < layouts; ++k) {
        text += line_of_layout(k);
    }
    const std::vector<bool> in_runs = lines_in_runs(text + line_of_layout(0), layouts + 1);
    for (int k = 0; k < 16; ++k) {
        EXPECT_TRUE(in_runs[static_cast<std::size_t>(k)]) << k;
    }
    for (int k = 16; k < layouts; ++k) {
        EXPECT_FALSE(in_runs[static_cast<std::size_t>(k)]) << k;
    }
    EXPECT_TRUE(in_runs[layouts]);
}

// A line the fast path declines is read by the general scanner, and so is
// every other line of its key: the key is noted, and each line after it
// counted there (learnt again only every retry_lines-th).
TEST(SampleReader, ADeclinedKeyIsNoted) {
    std::string text;
    const std::uint32_t lines = 3 * quorvel::FastPathState::retry_lines;
    for (std::uint32_t k = 0; k < lines; ++k) {
        text += "1.123456789 2 3 4\n";
    }
    const int fd = test_support::memory_file(text);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd);
    quorvel::EgiSample sample;
    ASSERT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::ok);   // fills the buffer
    const quorvel::LineKey key = quorvel::line_key(quorvel::buffer_data(*reader) + reader->begin);
    for (std::uint32_t k = 1; k < lines; ++k) {
        ASSERT_NE(quorvel::layout_stretch(*reader).first, nullptr);
        EXPECT_FALSE(quorvel::choose_layout(*reader, {}));
        ASSERT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::ok);
    }
    const quorvel::FastPathState::Declined& declined = reader->fast_path.declined[quorvel::key_set(key)];
    EXPECT_TRUE(declined.key == key);
    // Counted there until the lines declined made learning not pay; from
    // then on they are spared unlooked-at.
    EXPECT_GE(declined.lines, quorvel::FastPathState::waste_limit / 2 - 1);
    EXPECT_TRUE(reader->fast_path.sparing);
    EXPECT_EQ(reader->fast_path.current, nullptr);
    ::close(fd);
}

// No stretch starts at a blank line, at the LF of a CR LF still to come, or at
// the end of the data: those are the general scanner's to skip.
TEST(SampleReader, NoStretchStartsWhereNoLineDoes) {
    for (const char* text : {"\n1 2 3 4\n", "\r\n1 2 3 4\n", ""}) {
        const int fd = test_support::memory_file(text);
        auto reader = std::make_unique<quorvel::SampleReader>();
        quorvel::attach(*reader, fd);
        EXPECT_EQ(quorvel::layout_stretch(*reader).first, nullptr);
        const StretchReading reading = read_by_stretches(*reader);
        EXPECT_EQ(reading.status, ReadStatus::end_of_input);
        EXPECT_EQ(reading.samples.size(), std::string_view(text).empty() ? 0U : 1U);
        ::close(fd);
    }
}

// A stretch reaches as far as the fast path may read: every line start up to
// last_fast_line_start.
TEST(SampleReader, AStretchEndsWhereTheFastPathMayReadNoMore) {
    std::string text;
    for (int i = 0; i < 70000; ++i) {
        text += "1.5 2 3 4\n";   // 10 bytes: more lines than the buffer holds
    }
    const int fd = test_support::memory_file(text);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd);
    quorvel::EgiSample sample;
    ASSERT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::ok);   // fills the buffer
    const std::size_t begin = reader->begin;
    const quorvel::LayoutStretch stretch = quorvel::layout_stretch(*reader);
    EXPECT_EQ(stretch.first, quorvel::buffer_data(*reader) + begin);
    EXPECT_EQ(stretch.last_start, quorvel::buffer_data(*reader) + quorvel::SampleReader::last_fast_line_start);
    EXPECT_EQ(stretch.layout, nullptr);   // none learnt yet
    ASSERT_TRUE(quorvel::choose_layout(*reader, {}));
    EXPECT_EQ(reader->fast_path.current->length, 10U);
    ::close(fd);
}

// The LF of a CR LF whose CR ended the line the general scanner read is
// passed over, so that the stretch starts at the next line.
TEST(SampleReader, AStretchStartsAfterTheLineFeedOfACrLf) {
    // A vertical tab between numbers sends the first line through the
    // scanner's steps, whose skip of the rest stops at the CR.
    const int fd = test_support::memory_file("1.5\v2 3 4\r\n2.5 2 3 4\r\n3.5 2 3 4\r\n");
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd);
    quorvel::EgiSample sample;
    ASSERT_EQ(quorvel::next_sample(*reader, sample), ReadStatus::ok);
    EXPECT_EQ(quorvel::buffer_data(*reader)[reader->begin], '\n');
    const StretchReading reading = read_by_stretches(*reader);
    EXPECT_EQ(reading.stretch_lines, std::vector<std::size_t>{2});
    EXPECT_EQ(reader->lines_completed, 3U);
    ::close(fd);
}

}  // namespace
