// The encoder: each field of a record from a sample and the run's day and
// leap seconds, by the rule written out.
#include "record/encoder.h"
#include "support/encode.h"
#include "record/attitude_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "support/case_label.h"
#include "support/record_bytes.h"

namespace {

using test_support::hex;
using test_support::print_label;

std::string record_hex(const quorvel::EgiSample& sample, std::int32_t day, std::int32_t leapsec) {
    quorvel::RecordBytes bytes{};
    quorvel::serialize(quorvel::encode(sample, quorvel::RunParameters{day, leapsec}), bytes.data());
    return hex(bytes.data(), bytes.size());
}

const std::string zeros32 =
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

TEST(Encode, WorkedRecord) {
    EXPECT_EQ(record_hex({100, 0.5, -0.5, 2.5}, 5, 2),
              "00 00 00 05 00 00 00 62 00 00 00 00 00 4C 4B 40 FF B3 B4 C0 40 04 00 00 00 00 00 00 " + zeros32);
    // The README's example: day 2207 is 08 9F, 100 s less 18 leap seconds 82 (52 hex).
    EXPECT_EQ(record_hex({100, 0.5, -0.5, 2.5}, 2207, 18),
              "00 00 08 9F 00 00 00 52 00 00 00 00 00 4C 4B 40 FF B3 B4 C0 40 04 00 00 00 00 00 00 " + zeros32);
}

struct FieldCase {
    const char* name;
    quorvel::EgiSample sample;
    std::int32_t leapsec;
    std::int32_t second_of_day;
    std::int32_t microsecond;
    std::int32_t att1_scaled;
    std::int32_t att2_scaled;
};

void PrintTo(const FieldCase& c, std::ostream* out) { print_label(c.name, out); }

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

class EncodeFields : public testing::TestWithParam<FieldCase> {};

TEST_P(EncodeFields, Match) {
    const FieldCase& c = GetParam();
    const quorvel::AttitudeRecord r = quorvel::encode(c.sample, quorvel::RunParameters{7, c.leapsec});
    EXPECT_EQ(r.day, 7);
    EXPECT_EQ(r.second_of_day, c.second_of_day);
    EXPECT_EQ(r.microsecond, c.microsecond);
    EXPECT_EQ(r.att1_scaled, c.att1_scaled);
    EXPECT_EQ(r.att2_scaled, c.att2_scaled);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeFields, testing::Values(
    // 0.29 and 0.3 lie just below their decimal values: truncation shows it.
    FieldCase{"point29", {1.0, 0.29, -0.29, 0}, 0, 1, 0, 2899999, -2899999},
    FieldCase{"point3_fraction", {100.3, 0, 0, 0}, 0, 100, 299999, 0, 0},
    FieldCase{"negative_zero", {5.0, -0.0, -0.0, 0}, 0, 5, 0, 0, 0},
    FieldCase{"out_of_range_attitude", {5.0, 300.0, -300.0, 0}, 0, 5, 0, int_min, int_min},
    FieldCase{"largest_attitude", {5.0, 214.74836475, -214.74836485, 0}, 0, 5, 0, 2147483647, int_min},
    FieldCase{"past_largest_attitude", {5.0, 214.7483649, -214.7483649, 0}, 0, 5, 0, int_min, int_min},
    // The double next above 214.7483648's is the least that saturates: times
    // 10^7 it is 2147483648.000000187; 214.7483648's own gives
    // 2147483647.999999903, which truncates into range.
    FieldCase{"least_saturating_attitude", {5.0, 214.74836480000002, -214.7483648, 0}, 0, 5, 0, int_min,
              -2147483647},
    // 2^31 / 10^7 = 214.7483648 lies between two doubles: the one below (as
    // the text reads) scales to just under 2^31, the one above to 2^31 or
    // more. On the negative side truncation toward zero gives -2147483647
    // just inside, and -2147483648 itself from the double past the boundary.
    FieldCase{"attitude_boundary", {5.0, 214.7483648, -214.7483648, 0}, 0, 5, 0, 2147483647, -2147483647},
    FieldCase{"past_attitude_boundary",
              {5.0, std::nextafter(214.7483648, 300.0), std::nextafter(-214.7483648, -300.0), 0}, 0, 5, 0, int_min,
              int_min},
    FieldCase{"just_past_midnight", {86401.0, 0, 0, 0}, 2, -1, 0, 0, 0},
    FieldCase{"in_first_leap_seconds", {3 * 86400.0 + 5.25, 0, 0, 0}, 18, -13, 250000, 0, 0},
    FieldCase{"end_of_week", {604799.999, 0, 0, 0}, 18, 86381, 998999, 0, 0},
    FieldCase{"negative_time", {-100.25, 0, 0, 0}, 0, -100, -250000, 0, 0},
    // Past 2^31 the whole part is out of range but the remainder is not.
    FieldCase{"huge_time", {4294967296.5, 0, 0, 0}, 0, 4294967296 % 86400, int_min, 0, 0},
    FieldCase{"very_huge_time", {1e300, 0, 0, 0}, 0, 63360, int_min, 0, 0},
    // 10375e22's nearest double, 6039044819772243 * 2^34, is 16512 modulo
    // 86400; the double one unit above would give 23296.
    FieldCase{"time_tag_of_many_digits", {10375e22, 1, 1, 1}, 0, 16512, int_min, 10000000, 10000000},
    // The subtraction of leapsec wraps.
    FieldCase{"wrapping_leapsec", {100.0, 0, 0, 0}, int_min, 100 + int_min, 0, 0, 0}));

TEST(Encode, Att3KeptBitForBitWithItsSign) {
    quorvel::RecordBytes bytes{};
    quorvel::serialize(quorvel::encode({1, 0, 0, -0.0}, {}), bytes.data());
    EXPECT_EQ(hex(bytes.data() + 20, 8), "80 00 00 00 00 00 00 00");
    quorvel::serialize(quorvel::encode({1, 0, 0, 0.1}, {}), bytes.data());
    EXPECT_EQ(hex(bytes.data() + 20, 8), "3F B9 99 99 99 99 99 9A");
    EXPECT_EQ(hex(bytes.data() + 28, 32), zeros32);
}

TEST(Encode, OutOfRangeFieldIsSignBitOnly) {
    quorvel::RecordBytes bytes{};
    quorvel::serialize(quorvel::encode({1, 300, 0, 0}, {}), bytes.data());
    EXPECT_EQ(hex(bytes.data() + 12, 4), "80 00 00 00");
}

}  // namespace
