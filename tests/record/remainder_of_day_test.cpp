// trunc32_remainder_of_day: the whole seconds of the day of a time tag,
// before leapsec comes off, as trunc32(fmod(value, 86400)) gives them.
#include "record/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

struct RemainderCase {
    const char* name;
    double value;
    std::int32_t expected;
};

// Each expected value is the remainder's whole part, and it keeps the sign of the tag: 86401
// leaves 1, -86401 leaves -1 and 172800.5 leaves 0.5, which truncates to 0. Infinity and NaN have
// no remainder, and both are expected to give int_min.
constexpr RemainderCase remainder_cases[] = {
    {"second_of_next_day", 86401.0, 1},
    {"negative_day", -86401.0, -1},
    {"two_days_and_a_half_second", 172800.5, 0},
    {"end_of_week", 604799.999, 86399},
    {"minus_half", -0.5, 0},
    {"minus_two_days", -172801.5, -1},
    {"below_fast_path_limit", 0x1.ffffffffffffep+61, 26880},
    {"fast_path_limit", 0x1p62, 27904},
    {"minus_two_to_63", -0x1p63, -55808},
    {"huge", 1e300, 63360},
    {"infinity", inf, int_min},
    {"nan", nan, int_min},
};

// Prints only the case's name, so a failing case is shown by name and not by its bytes.
void PrintTo(const RemainderCase& c, std::ostream* out) { *out << c.name; }

class RemainderOfDay : public testing::TestWithParam<RemainderCase> {};

TEST_P(RemainderOfDay, TruncatesTheRemainder) {
    EXPECT_EQ(quorvel::trunc32_remainder_of_day(GetParam().value), GetParam().expected);
}

// The case name becomes the test's name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, RemainderOfDay, testing::ValuesIn(remainder_cases),
                         [](const testing::TestParamInfo<RemainderCase>& info) { return std::string(info.param.name); });

// Across the limit of the integer fast path the remainder must agree with
// fmod, which is exact.
TEST(RemainderOfDay, AgreesWithFmodAroundTheFastPathLimit) {
    // Starts 2000 doubles below each limit's magnitude and walks 4000 steps away from zero, so the
    // tags cross 2^62 or -2^62. Below 2^62 doubles are 512 apart, and above it they are 1024
    // apart. fmod is exact, and its result is smaller than 86400 in magnitude, so the cast only
    // truncates toward zero.
    for (const double limit : {0x1p62, -0x1p62}) {
        double value = limit;
        for (int step = 0; step < 2000; ++step) {
            value = std::nextafter(value, 0.0);
        }
        for (int step = 0; step < 4000; ++step) {
            EXPECT_EQ(quorvel::trunc32_remainder_of_day(value),
                      static_cast<std::int32_t>(std::fmod(value, 86400.0)))
                << value;
            value = std::nextafter(value, 2 * limit);
        }
    }
}

}  // namespace
