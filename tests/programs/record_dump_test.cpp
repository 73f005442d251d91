// The text lines of quorvel-dump: header, record lines and the time column.
#include "programs/record_dump.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

// The extremes of int32 give the widest number fields and push the time column's hours past two
// digits.
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// dump_header returns the length it wrote, and the string is built from that length, so the buffer
// needs no terminating NUL.
std::string header(bool with_time) {
    char out[quorvel::dump_line_capacity];
    return std::string(out, quorvel::dump_header(with_time, out));
}

// Like header: dump_line returns its length into a buffer of dump_line_capacity, which must hold
// the longest_fields case plus its time column.
std::string line(std::uint64_t index, const quorvel::AttitudeRecord& record, bool with_time) {
    char out[quorvel::dump_line_capacity];
    return std::string(out, quorvel::dump_line(index, record, with_time, out));
}

// 32 bytes hold the longest expected time text, "-596523:14:08.999999" at 20 characters.
std::string time_text(std::int32_t second_of_day, std::int32_t microsecond) {
    char out[32];
    return std::string(out, quorvel::record_time_text(second_of_day, microsecond, out));
}

// The reserved fields keep AttitudeRecord's defaults; the reserved-bytes test relies on those
// serializing to all-zero bytes.
quorvel::AttitudeRecord record_of(std::int32_t day, std::int32_t second_of_day, std::int32_t microsecond,
                                  std::int32_t att1_scaled, std::int32_t att2_scaled, double att3) {
    quorvel::AttitudeRecord record;
    record.day = day;
    record.second_of_day = second_of_day;
    record.microsecond = microsecond;
    record.att1_scaled = att1_scaled;
    record.att2_scaled = att2_scaled;
    record.att3 = att3;
    return record;
}

TEST(DumpHeader, NamesTheColumns) {
    EXPECT_EQ(header(false), "# index day second_of_day microsecond att1_scaled att2_scaled att3\n");
    EXPECT_EQ(header(true), "# index day second_of_day microsecond att1_scaled att2_scaled att3 time\n");
}

// Each case checks both forms: without time the line is text, and with time it is text, one space,
// then time.
struct LineCase {
    const char* name;
    std::uint64_t index;
    quorvel::AttitudeRecord record;
    const char* text;        // without the time column
    const char* time;        // the time column
};

// gtest prints a failing parameter through PrintTo, so a failure reports the case name instead of
// raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class DumpLine : public testing::TestWithParam<LineCase> {};

TEST_P(DumpLine, Formats) {
    const LineCase& c = GetParam();
    EXPECT_EQ(line(c.index, c.record, false), std::string(c.text) + "\n");
    EXPECT_EQ(line(c.index, c.record, true), std::string(c.text) + " " + c.time + "\n");
}

// The name generator uses param.name as the test name, so each name must be unique and usable as
// an identifier.
INSTANTIATE_TEST_SUITE_P(
    Records, DumpLine,
    testing::Values(
        LineCase{"worked_example", 0, record_of(5, 98, 0, 5000000, -5000000, 2.5), "0 5 98 0 5000000 -5000000 2.5",
                 "00:01:38.000000"},
        LineCase{"negative_zero_keeps_its_sign", 7, record_of(0, 0, 0, 0, 0, -0.0), "7 0 0 0 0 0 -0", "00:00:00.000000"},
        LineCase{"shortest_att3", 12, record_of(1, 2, 3, 4, 5, 0.1), "12 1 2 3 4 5 0.1", "00:00:02.000003"},
        LineCase{"tiny_and_huge_att3", 1, record_of(0, 0, 0, 0, 0, 1e-300), "1 0 0 0 0 0 1e-300", "00:00:00.000000"},
        LineCase{"longest_fields", std::numeric_limits<std::uint64_t>::max(),
                 record_of(int_min, int_min, int_min, int_min, int_min, -2.2250738585072014e-308),
                 "18446744073709551615 -2147483648 -2147483648 -2147483648 -2147483648 -2147483648 "
                 "-2.2250738585072014e-308",
                 "NA"},
        LineCase{"infinity", 3, record_of(0, 86399, 999999, int_max, int_max, -std::numeric_limits<double>::infinity()),
                 "3 0 86399 999999 2147483647 2147483647 -inf", "23:59:59.999999"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The expected column for one pair of second_of_day and microsecond.
struct TimeCase {
    std::int32_t second_of_day;
    std::int32_t microsecond;
    const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.second_of_day << "s" << c.microsecond << "us"; }

class DumpTimeColumn : public testing::TestWithParam<TimeCase> {};

TEST_P(DumpTimeColumn, Formats) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(time_text(c.second_of_day, c.microsecond), c.text)
        << c.second_of_day << " s " << c.microsecond << " us";
}

// The sign comes from the total in microseconds: -1 s plus 300000 us is -0.7 s, shown as
// "-00:00:00.700000". Likewise 45296 s is 12 h, 34 min and 56 s. For int_max seconds, 2147483647 /
// 3600 gives 596523 h, leaving 847 s, which is 14:07. A microsecond outside -999999..999999 gives
// NA.
INSTANTIATE_TEST_SUITE_P(
    Values, DumpTimeColumn,
    testing::Values(
        // Ordinary times of day.
        TimeCase{0, 0, "00:00:00.000000"}, TimeCase{98, 0, "00:01:38.000000"},
        TimeCase{45296, 789012, "12:34:56.789012"}, TimeCase{86399, 999999, "23:59:59.999999"},
        // Before the start of the day: the first leapsec seconds of a day.
        TimeCase{-1, 0, "-00:00:01.000000"}, TimeCase{-1, 300000, "-00:00:00.700000"},
        TimeCase{-18, 250000, "-00:00:17.750000"},
        // A negative time tag gives a negative microsecond too.
        TimeCase{-2, -500000, "-00:00:02.500000"}, TimeCase{0, -1, "-00:00:00.000001"},
        // Past the end of the day, as a negative leapsec gives.
        TimeCase{86400, 0, "24:00:00.000000"}, TimeCase{86405, 5, "24:00:05.000005"},
        // The ends of the int32 range: hours grow past two digits.
        TimeCase{int_max, 999999, "596523:14:07.999999"}, TimeCase{int_min, 0, "-596523:14:08.000000"},
        TimeCase{int_min, -999999, "-596523:14:08.999999"}, TimeCase{360000, 0, "100:00:00.000000"},
        // A microsecond that is no fraction of a second has no time.
        TimeCase{100, int_min, "NA"}, TimeCase{100, 1000000, "NA"}, TimeCase{100, -1000000, "NA"},
        TimeCase{100, int_max, "NA"}));

// Within the 60-byte record, bytes 0 to 27 are the fields and bytes 28 to 59 are reserved; only
// the reserved range decides the result.
TEST(ReservedBytes, OnlyAllZeroBytesCount) {
    quorvel::RecordBytes bytes{};
    quorvel::serialize(record_of(5, 98, 0, 5000000, -5000000, 2.5), bytes.data());
    EXPECT_TRUE(quorvel::reserved_bytes_zero(bytes.data()));

    // The fields before the reserved ones are not looked at.
    std::fill(bytes.begin(), bytes.begin() + 28, 0xFF);
    EXPECT_TRUE(quorvel::reserved_bytes_zero(bytes.data()));

    // These offsets probe the first and last reserved bytes and two in between.
    for (std::size_t at : {28U, 35U, 44U, 59U}) {
        quorvel::RecordBytes dirty = bytes;
        dirty[at] = 0x01;
        EXPECT_FALSE(quorvel::reserved_bytes_zero(dirty.data())) << "byte " << at;
    }
    // -0.0 compares equal to zero but has its sign bit set, so its bytes are not all zero and the
    // check must refuse it.
    quorvel::AttitudeRecord negative_zero;
    negative_zero.reserved3 = -0.0;
    quorvel::serialize(negative_zero, bytes.data());
    EXPECT_FALSE(quorvel::reserved_bytes_zero(bytes.data()));
}

}  // namespace
