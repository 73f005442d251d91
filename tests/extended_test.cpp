/*
 * Unit tests of quorvel's extended-precision integer and time helpers, driven by the case tables
 * in extended_cases.h. Each table feeds one parameterized suite, and case_name names every
 * instance after its case. A few plain tests cover the remainder's fast-path limit, NaN input and
 * wrapping subtraction.
 */
#include "extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "portable/extended_cases.h"

namespace extended_cases {

// Test names show the case name rather than the bytes of the case.
void PrintTo(const Trunc32Case& c, std::ostream* out) { *out << c.name; }
void PrintTo(const ScaledCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const DifferenceCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const RemainderCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const LeapCase& c, std::ostream* out) { *out << c.name; }

}  // namespace extended_cases

namespace {

using namespace extended_cases;

// Used as the name generator, so the case names must consist of letters, digits and underscores,
// as gtest requires.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Doubles are compared by bit pattern, so -0.0 and the last place count.
testing::AssertionResult same_double(double expected, double actual) {
    // Bit equality tells 0.0 from -0.0 and lets a NaN match a NaN, where == would do neither.
    if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual)) {
        return testing::AssertionSuccess();
    }
    // %a prints the exact hexadecimal form, so a difference in the last place shows in the failure
    // message.
    char text[96];
    std::snprintf(text, sizeof text, "expected %a, got %a", expected, actual);
    return testing::AssertionFailure() << text;
}

class Trunc32 : public testing::TestWithParam<Trunc32Case> {};

TEST_P(Trunc32, RoundsTowardZeroWithinRange) {
    // The table expects INT32_MIN for anything outside the int32 range, with infinities and NaN
    // included.
    EXPECT_EQ(quorvel::trunc32(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trunc32, testing::ValuesIn(trunc32_cases), case_name<Trunc32Case>);

class Trunc32Scaled : public testing::TestWithParam<ScaledCase> {};

TEST_P(Trunc32Scaled, TruncatesTheSixtyFourBitProduct) {
    // For example, 0.29 at scale 10^7 gives 2899999: the double below 0.29 is multiplied in 64
    // bits and truncated, not rounded to 2900000.
    EXPECT_EQ(quorvel::trunc32_scaled(GetParam().value, GetParam().scale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trunc32Scaled, testing::ValuesIn(scaled_cases), case_name<ScaledCase>);

class Trunc32ScaledDifference : public testing::TestWithParam<DifferenceCase> {};

TEST_P(Trunc32ScaledDifference, RoundsDifferenceAndProductToSixtyFourBits) {
    const DifferenceCase& c = GetParam();
    EXPECT_EQ(quorvel::trunc32_scaled_difference(c.value, c.whole, c.scale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trunc32ScaledDifference, testing::ValuesIn(difference_cases),
                         case_name<DifferenceCase>);

class RemainderOfDay : public testing::TestWithParam<RemainderCase> {};

TEST_P(RemainderOfDay, TruncatesTheRemainder) {
    EXPECT_EQ(quorvel::trunc32_remainder_of_day(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemainderOfDay, testing::ValuesIn(remainder_cases), case_name<RemainderCase>);

// Across the limit of the integer fast path the remainder must agree with
// fmod, which is exact.
TEST(RemainderOfDay, AgreesWithFmodAroundTheFastPathLimit) {
    // Starts 2000 doubles inside plus or minus 2^62, toward zero, then steps 4000 doubles outward.
    // This crosses the limit and checks both sides of it for each sign.
    for (const double limit : {0x1p62, -0x1p62}) {
        double value = limit;
        for (int step = 0; step < 2000; ++step) {
            value = std::nextafter(value, 0.0);
        }
        for (int step = 0; step < 4000; ++step) {
            // fmod keeps the sign of the value and stays within plus or minus 86400, so its cast
            // to int32 cannot overflow.
            EXPECT_EQ(quorvel::trunc32_remainder_of_day(value),
                      static_cast<std::int32_t>(std::fmod(value, 86400.0)))
                << value;
            value = std::nextafter(value, 2 * limit);
        }
    }
}

class LeapAdjusted : public testing::TestWithParam<LeapCase> {};

TEST_P(LeapAdjusted, RoundsTwiceToDouble) {
    const LeapCase& c = GetParam();
    // Per the table, seconds is time less leapsec (100 and 2 give 98), and minutes and hours are
    // seconds over 60 and 3600.
    const quorvel::LeapAdjusted x = quorvel::leap_adjusted(c.time, c.leapsec);
    EXPECT_TRUE(same_double(c.seconds, x.seconds)) << "seconds";
    EXPECT_TRUE(same_double(c.minutes, x.minutes)) << "minutes";
    EXPECT_TRUE(same_double(c.hours, x.hours)) << "hours";
}

INSTANTIATE_TEST_SUITE_P(Cases, LeapAdjusted, testing::ValuesIn(leap_cases), case_name<LeapCase>);

TEST(LeapAdjusted, NanPassesThrough) {
    const quorvel::LeapAdjusted x = quorvel::leap_adjusted(extended_cases::nan, 18);
    EXPECT_TRUE(std::isnan(x.seconds));
    EXPECT_TRUE(std::isnan(x.minutes));
    EXPECT_TRUE(std::isnan(x.hours));
}

// One case of subtraction on int32 that must wrap modulo 2^32 rather than overflow.
struct WrapCase {
    std::int32_t a;
    std::int32_t b;
    std::int32_t expected;
};

TEST(WrappingSub, WrapsInTwosComplement) {
    constexpr WrapCase cases[] = {
        {98, 0, 98},
        {0, 2, -2},
        {1, 18, -17},
        {int_min, 1, int_max},
        {int_max, -1, int_min},
        {-1, int_max, int_min},
        {5, int_min, -2147483643},
        {int_min, int_min, 0},
    };
    for (const WrapCase& c : cases) {
        EXPECT_EQ(quorvel::wrapping_sub(c.a, c.b), c.expected) << c.a << " - " << c.b;
    }
    // Also shows that wrapping_sub can be evaluated at compile time, even when it wraps.
    static_assert(quorvel::wrapping_sub(int_min, 1) == int_max);
}

}  // namespace
