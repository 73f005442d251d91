#include "record/time_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "support/case_label.h"

#include <string>
#include <vector>

namespace {

using test_support::print_label;

std::string summary(const std::vector<double>& times, std::int32_t leapsec) {
    quorvel::TimeRange range;
    for (const double time : times) {
        quorvel::update(range, time);
    }
    const quorvel::SummaryLine line = quorvel::summary_line(range, leapsec);
    return std::string(line.text.data(), line.length);
}

struct SummaryCase {
    const char* name;
    std::vector<double> times;
    std::int32_t leapsec;
    const char* line;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { print_label(c.name, out); }

class Summary : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, Line) {
    EXPECT_EQ(summary(GetParam().times, GetParam().leapsec), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, Summary, testing::Values(
    SummaryCase{"one_sample", {100}, 2, " 0 138_ 0 138\n"},
    SummaryCase{"no_sample", {}, 0, " 0 036_ 0 0-1\n"},
    SummaryCase{"no_sample_leap14", {}, 14, " 0 022_ 0 0-15\n"},
    SummaryCase{"before_leapsec", {4}, 14, " 0 0-10_ 0 0-10\n"},
    SummaryCase{"out_of_order", {50000, 3600, 86399.9}, 0, " 1 0 0_235959\n"},
    SummaryCase{"several_days", {86400 + 3723, 5 * 86400 + 45296.5}, 0, " 1 2 3_123456\n"},
    // Past the first day a tag in the first leapsec seconds shows on the day before.
    SummaryCase{"wraps_to_previous_day", {86400 + 5}, 18, "235947_235947\n"},
    SummaryCase{"negative_tag_never_raises_last", {-100000}, 0, "-3-46-40_ 0 0-1\n"}));

// Equal doubles differ only in the sign of zero, so a bound of one sign and a
// tag of the other show whether an equal tag replaces the bound.
TEST(TimeRange, EqualTagsDoNotMoveABound) {
    for (const double bound : {-0.0, 0.0}) {
        quorvel::TimeRange range{bound, bound};
        quorvel::update(range, -bound);
        EXPECT_EQ(std::signbit(range.first), std::signbit(bound)) << bound;
        EXPECT_EQ(std::signbit(range.last), std::signbit(bound)) << bound;
    }
}

TEST(TimeOfDay, ComponentsOfAFractionalTag) {
    const quorvel::TimeOfDay t = quorvel::utc_time_of_day(45296.999, 0);
    EXPECT_EQ(t.hours, 12);
    EXPECT_EQ(t.minutes, 34);
    EXPECT_EQ(t.seconds, 56);
}

}  // namespace
