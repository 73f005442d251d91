/*
 * Checks parse_integer_argument against a table of argument texts, each with the value and the
 * status it must produce. The value follows atoi's reading: leading blanks, an optional sign, then
 * digits, with 0 when no digit comes first. The status tells apart a text that is wholly an
 * integer (exact), one with anything else in it, trailing blanks or a newline included
 * (not_integer), and one whose digits pass the int32 range (saturated). PrintTo labels each case
 * by its text.
 */
#include "programs/arguments.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_label.h"

namespace {

using test_support::print_label;

using quorvel::IntegerStatus;

struct ArgumentCase {
    const char* text;
    std::int32_t value;
    IntegerStatus status;
};

// Google Test finds this overload by argument-dependent lookup and uses it to name a failing
// parameter, so the label is the argument text and not the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { print_label(c.text, out); }

class IntegerArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(IntegerArgument, ReadsLikeAtoiAndSaysWhatItDid) {
    const quorvel::IntegerArgument argument = quorvel::parse_integer_argument(GetParam().text);
    EXPECT_EQ(argument.value, GetParam().value) << GetParam().text;
    EXPECT_EQ(argument.status, GetParam().status) << GetParam().text;
}

// "-2147483647 - 1" keeps the minimum an int, because the literal 2147483648 does not fit int.
// Saturation outranks trailing junk: "-99999999999999999999999x" clamps to the minimum and reports
// saturated, not not_integer.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerArgument, testing::Values(
    ArgumentCase{"18", 18, IntegerStatus::exact}, ArgumentCase{"-3", -3, IntegerStatus::exact},
    ArgumentCase{"+7", 7, IntegerStatus::exact}, ArgumentCase{"  42", 42, IntegerStatus::exact},
    ArgumentCase{"5 ", 5, IntegerStatus::not_integer}, ArgumentCase{"  42 \t", 42, IntegerStatus::not_integer},
    ArgumentCase{"-3\n", -3, IntegerStatus::not_integer},
    ArgumentCase{"007", 7, IntegerStatus::exact},
    ArgumentCase{"2147483647", 2147483647, IntegerStatus::exact},
    ArgumentCase{"-2147483648", -2147483647 - 1, IntegerStatus::exact},
    ArgumentCase{"12abc", 12, IntegerStatus::not_integer}, ArgumentCase{"x", 0, IntegerStatus::not_integer},
    ArgumentCase{"", 0, IntegerStatus::not_integer}, ArgumentCase{"-", 0, IntegerStatus::not_integer},
    ArgumentCase{"1.5", 1, IntegerStatus::not_integer}, ArgumentCase{"5 6", 5, IntegerStatus::not_integer},
    ArgumentCase{"2147483648", 2147483647, IntegerStatus::saturated},
    ArgumentCase{"-2147483649", -2147483647 - 1, IntegerStatus::saturated},
    ArgumentCase{"99999999999999999999999", 2147483647, IntegerStatus::saturated},
    ArgumentCase{"-99999999999999999999999x", -2147483647 - 1, IntegerStatus::saturated}));

}  // namespace
