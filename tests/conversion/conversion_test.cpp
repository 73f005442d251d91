// The conversion of a whole input: stretches of lines through the form given,
// every other line through the general scanner, the records in the
// writer's buffer written out block after block, the time range widened by
// each record's time tag. Every form that runs here gives the records the
// encoder's arithmetic gives on the doubles the general scanner reads.
#include "conversion/conversion.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/forms.h"
#include "support/decimal_lines.h"
#include "support/each_form.h"
#include "reader/number_scanner.h"
#include "record/encoder.h"
#include "support/encode.h"
#include "record/record_writer.h"
#include "support/memory_file.h"
#include "support/record_bytes.h"
#include "support/x87_precision.h"

namespace {

using quorvel::Form;
using quorvel::ReadStatus;
using quorvel::RunParameters;

std::string file_bytes(int fd) {
    std::string bytes;
    char block[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
}


// The record of a sample by the encoder's arithmetic; empty for a zero time
// tag.
std::string expected_record(const quorvel::EgiSample& sample, const RunParameters& parameters) {
    if (sample.time == 0.0) {
        return {};
    }
    const quorvel::AttitudeRecord r = quorvel::encode(sample, parameters);
    return test_support::record(r.day, r.second_of_day, r.microsecond, r.att1_scaled, r.att2_scaled, r.att3);
}

struct Outcome {
    quorvel::ConversionEnd end;
    std::uint64_t records = 0;
    quorvel::TimeRange range;
    std::string file;
};

Outcome convert_text(const Form& form, const std::string& text, const RunParameters& parameters,
                     const quorvel::EgiSample* first = nullptr) {
    const int input = test_support::memory_file(text);
    const int output = test_support::memory_file("");
    const auto reader = std::make_unique<quorvel::SampleReader>();
    const auto writer = std::make_unique<quorvel::RecordWriter>();
    quorvel::attach(*reader, input);
    quorvel::attach(*writer, output);
    quorvel::fill_constant_fields(*writer, parameters.day);
    Outcome outcome;
    outcome.end = quorvel::convert(form, *reader, *writer, outcome.range, parameters, first);
    EXPECT_TRUE(quorvel::flush(*writer));
    outcome.records = writer->records;
    outcome.file = file_bytes(output);
    ::close(input);
    ::close(output);
    return outcome;
}

class Conversion : public test_support::EachForm {};

// More than three buffers' worth of records, in stretches of a few layouts
// (changed by a sign, a digit, a seventh or eighth decimal), with zero time
// tags, blank lines, CR LF ends and lines the fast path declines among
// them: the file holds each record as encode makes it whole, and the range
// is that of the records' time tags.
TEST_P(Conversion, RecordsAreTheEncodersInEveryBufferAndStretch) {
    const RunParameters parameters{2207, 18};
    const std::size_t count = 3 * quorvel::records_per_block + 17;
    std::string text;
    std::string expected;
    std::uint64_t records = 0;
    quorvel::TimeRange range;
    for (std::size_t i = 0; i < count; ++i) {
        const auto k = static_cast<long long>(i);
        char line[96];
        switch (i / 500 % 6) {
            case 0:
                std::snprintf(line, sizeof line, "%lld.%03lld -1.%07lld 0.25 %lld\n", 259200 + k / 100, k % 100 * 10,
                              k % 10000000, -k);
                break;
            case 1:
                std::snprintf(line, sizeof line, "%lld.%03lld\t1.%07lld\t-0.25\t-%lld\r\n", 259200 + k / 100,
                              k % 100 * 10, k % 10000000, k);
                break;
            case 2:
                std::snprintf(line, sizeof line, "%lld.%07lld 0.1 0.2 0.3\n", 259200 + k / 100, k % 10000000);
                break;
            case 3:
                std::snprintf(line, sizeof line, "%lld.5 0.%08lld -0.%08lld 1e%lld\n", 31000 + k, k % 100000000,
                              k * 7 % 100000000, k % 30);
                break;
            case 4:
                std::snprintf(line, sizeof line, "%s%lld.25 2 3 4\n%s", k % 7 == 0 ? "-" : "", 86390 + k % 20,
                              k % 11 == 0 ? "\n\n" : "");
                break;
            default:
                std::snprintf(line, sizeof line, "%lld.%06lld 1.5 -2.5 3.5\n", k % 13 == 0 ? 0 : 32760 + k % 16,
                              k % 13 == 0 ? 0 : k * 7919 % 1000000);
                break;
        }
        text += line;
        const std::string sample_line = std::string(line).substr(0, std::string(line).find('\n'));
        const std::array<double, 4> n = test_support::scanned_numbers(sample_line);
        const quorvel::EgiSample sample{n[0], n[1], n[2], n[3]};
        const std::string record = expected_record(sample, parameters);
        expected += record;
        if (!record.empty()) {
            ++records;
            range.first = std::min(range.first, sample.time);
            range.last = std::max(range.last, sample.time);
        }
    }
    ASSERT_LT(records, count) << "some time tags should be zero";
    const Outcome outcome = convert_text(form(), text, parameters);
    EXPECT_EQ(outcome.end.status, ReadStatus::end_of_input);
    EXPECT_TRUE(outcome.end.written);
    EXPECT_EQ(outcome.records, records);
    ASSERT_EQ(outcome.file.size(), expected.size());
    for (std::size_t at = 0; at < expected.size(); at += quorvel::record_size) {
        ASSERT_EQ(outcome.file.substr(at, quorvel::record_size), expected.substr(at, quorvel::record_size))
            << "record " << at / quorvel::record_size;
    }
    EXPECT_EQ(outcome.range.first, range.first);
    EXPECT_EQ(outcome.range.last, range.last);
    EXPECT_LT(range.first, 0.0);
}

// A stretch counts its records, not its lines: a zero time tag in a stretch makes no
// record, and a bad line after it stops the conversion with the records
// written before it.
TEST_P(Conversion, AStretchCountsItsRecordsNotItsLines) {
    const RunParameters parameters{1, 0};
    const Outcome outcome = convert_text(form(), "1.5 0 0 0\n2.5 0 0 0\n0.0 0 0 0\nx\n", parameters);
    EXPECT_EQ(outcome.end.status, ReadStatus::bad_line);
    EXPECT_EQ(outcome.records, 2U);
    EXPECT_EQ(outcome.file, test_support::record(1, 1, 500000, 0, 0, 0.0) + test_support::record(1, 2, 500000, 0, 0, 0.0));
    EXPECT_EQ(outcome.range.first, 1.5);
    EXPECT_EQ(outcome.range.last, 2.5);
}

// A sample read before the conversion comes first, and counts in the range.
TEST_P(Conversion, ASampleAlreadyReadComesFirst) {
    const RunParameters parameters{3, 2};
    const quorvel::EgiSample first{900.25, 0.5, -0.5, 7.0};
    const Outcome outcome = convert_text(form(), "100.5 0 0 0\n101.5 0 0 0\n", parameters, &first);
    EXPECT_EQ(outcome.end.status, ReadStatus::end_of_input);
    EXPECT_EQ(outcome.records, 3U);
    EXPECT_EQ(outcome.file, test_support::record(3, 898, 250000, 5000000, -5000000, 7.0) +
                                test_support::record(3, 98, 500000, 0, 0, 0.0) +
                                test_support::record(3, 99, 500000, 0, 0, 0.0));
    EXPECT_EQ(outcome.range.first, 100.5);
    EXPECT_EQ(outcome.range.last, 900.25);
}

// A recorder's file, its signs, widths, line ends and further columns
// changing from line to line within the digit rules, goes through the form's
// stretches and not the general scanner, but for the first line and the
// line cut at each input block's end, and no stretch is taken twice: the
// same bytes at twice the work would not show otherwise.
TEST_P(Conversion, ARecordersFileKeepsToTheFastPath) {
    const RunParameters parameters{2207, 18};
    std::string text;
    std::string expected;
    const int lines = 20000;
    for (int i = 0; i < lines; ++i) {
        char line[96];
        const int t = 4000000 + 10 * i;
        const char* const formats[] = {"%d.%03d %.7f %.7f %.7f\n", "%d.%03d %.7f %.7f %.7f\r\n",
                                       "%d.%03d\t%.7f\t%.7f\t%.7f 17 OK\n", " %d.%03d %.7f  %.7f %.7f \n"};
        const double att1 = (i % 3 == 0 ? -1 : 1) * (0.25 + 1e-7 * i);
        const double att2 = (i % 2 == 0 ? -1 : 1) * 1e-7 * (i % 1000);
        const double att3 = i % 5 == 0 ? 9.5 : 187.125 + 1e-7 * i;
        std::snprintf(line, sizeof line, formats[i % 7 % 4], t / 1000, t % 1000, att1, att2, att3);
        text += line;
        const std::array<double, 4> n = test_support::scanned_numbers(line);
        expected += expected_record(quorvel::EgiSample{n[0], n[1], n[2], n[3]}, parameters);
    }
    const Outcome outcome = convert_text(form(), text, parameters);
    EXPECT_EQ(outcome.end.status, ReadStatus::end_of_input);
    EXPECT_TRUE(outcome.file == expected);
    const std::uint64_t blocks = text.size() / quorvel::SampleReader::default_block_size + 1;
    EXPECT_LE(outcome.end.scanned_lines, 1 + blocks);
    EXPECT_EQ(outcome.end.stretch_lines + outcome.end.scanned_lines, static_cast<std::uint64_t>(lines));
    EXPECT_EQ(outcome.end.redone_lines, 0U);
}

// A stretch whose greatest time tag is exactly the next midnight is no
// longer within the day of its first line: with leap seconds 18 the last
// line's second of day is -18, not 86382.
TEST_P(Conversion, AStretchThatReachesTheNextMidnight) {
    const RunParameters parameters{2207, 18};
    const std::string text = "5.0 0 0 0\n86399.400 1 2 3\n86399.500 1 2 3\n86400.000 1 2 3\n";
    const Outcome outcome = convert_text(form(), text, parameters);
    std::string expected;
    for (const double t : {5.0, 86399.4, 86399.5, 86400.0}) {
        expected += expected_record(quorvel::EgiSample{t, t == 5.0 ? 0.0 : 1.0, t == 5.0 ? 0.0 : 2.0,
                                                       t == 5.0 ? 0.0 : 3.0}, parameters);
    }
    EXPECT_TRUE(outcome.file == expected);
    ASSERT_EQ(outcome.file.size(), 4 * quorvel::record_size);
    EXPECT_EQ(test_support::int32_at(reinterpret_cast<const unsigned char*>(outcome.file.data()) + 3 * quorvel::record_size,
                                     quorvel::second_of_day_offset), -18);
}

INSTANTIATE_TEST_SUITE_P(Forms, Conversion,
                         testing::ValuesIn(test_support::form_names()), test_support::form_name);

}  // namespace
