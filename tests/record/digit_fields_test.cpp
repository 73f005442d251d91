// The record fields from a number's digits. The reference rules
// (support/digit_rules.h) against the fields worked out by hand from the
// record's formulas and against the encoder's arithmetic on the doubles; the
// limits where the rules stop; and the pieces the hot loop's forms share
// (record/digit_fields.h): the half spacing, the field from a residual and
// the exact residual without a fused multiply-add. The forms' records
// themselves are tested through their interface (conversion/form_test.cpp).
#include "record/digit_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "numeric/powers_of_ten.h"
#include "numeric/trunc32.h"
#include "record/encoder.h"
#include "support/scan_number.h"
#include "support/decimal_lines.h"
#include "support/digit_rules.h"
#include "support/random.h"
#include "support/x87_precision.h"

namespace {

using test_support::AttitudeCase;
using test_support::DecimalDigits;
using test_support::TimeCase;
using test_support::attitude_cases;
using test_support::time_cases;
namespace from_digits = test_support::from_digits;
namespace rules = quorvel::digit_fields;

// The digits of a number written as [-]digits[.digits].
DecimalDigits digits_of(const std::string& text) {
    DecimalDigits number;
    bool point = false;
    for (const char c : text) {
        if (c == '-') {
            number.negative = true;
        } else if (c == '.') {
            point = true;
        } else {
            number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
            number.decimals += point ? 1 : 0;
        }
    }
    return number;
}

// The double the reader makes of the text.
double double_of(const std::string& text) {
    const quorvel::NumberScan scan = quorvel::scan_number(text.c_str());
    EXPECT_EQ(scan.status, quorvel::NumberStatus::ok) << text;
    return scan.value;
}

TEST(DigitFields, ScaledAttitudesAreTheProductsTruncated) {
    for (const AttitudeCase& c : attitude_cases) {
        const std::optional<std::int32_t> scaled = from_digits::scaled_attitude(digits_of(c.text), double_of(c.text));
        ASSERT_TRUE(scaled.has_value()) << c.text;
        EXPECT_EQ(*scaled, c.scaled) << c.text;
    }
}

// The units of a number of at most seven decimals, with its sign: its
// digits scaled to seven decimals.
double units_of(const std::string& text) {
    const DecimalDigits digits = digits_of(text);
    const double magnitude = static_cast<double>(digits.digits * quorvel::powers_of_ten.integers[
                                                     static_cast<std::size_t>(7 - digits.decimals)]);
    return digits.negative ? -magnitude : magnitude;
}


// The field the forms take from a number's units: the units less one where
// the exact residual of the 64-bit product against them exceeds half the
// spacing below them, the residual here by one fused multiply-add (what the
// AVX2 form and the fallback on a host with one in hardware compute).
std::int32_t field_by_fused_residual(const std::string& text) {
    const double value = double_of(text);
    const double units = units_of(text);
    const double whole = std::fabs(units);
    return rules::field_from_residual(whole, std::fma(-std::fabs(value), rules::attitude_scale, whole),
                                      std::signbit(units));
}

TEST(DigitFields, FieldFromResidualGivesTheWorkedFields) {
    int checked = 0;
    for (const AttitudeCase& c : attitude_cases) {
        if (digits_of(c.text).decimals > 7) {
            continue;
        }
        EXPECT_EQ(field_by_fused_residual(c.text), c.scaled) << c.text;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// A decimal of up to most_whole whole digits (mostly up to 3) and
// most_decimals decimals, either sign, with many digits 9 and 0; a quarter of
// them a power of two in units of 10^-7, give or take a few units, where the
// product's rounding decides.
std::string random_attitude(test_support::Random& random) {
    if (!random.chance(25)) {
        return test_support::random_decimal(random, 8, 7);
    }
    const auto units = (std::uint64_t{1} << random.small(0, 31)) + static_cast<std::uint64_t>(random.small(0, 4)) - 2;
    std::string digits = std::to_string(units);
    digits.insert(0, digits.size() < 8 ? 8 - digits.size() : 0, '0');
    return (random.coin() ? "-" : "") + digits.substr(0, digits.size() - 7) + "." + digits.substr(digits.size() - 7);
}

TEST(DigitFields, FieldFromResidualAgreesWithTheArithmeticOnTheDoubles) {
    test_support::Random random{2213};
    for (int i = 0; i < 300000; ++i) {
        const std::string text = random_attitude(random);
        ASSERT_EQ(field_by_fused_residual(text), quorvel::trunc32_scaled(double_of(text), 10'000'000)) << text;
    }
}

// The residual without a fused multiply-add, as the SSE2 form and the
// fallback elsewhere take it: the value split at high_bits into two parts,
// each of whose products with the scale is exact, so that the two
// subtractions give the exact residual rounded once, as fma does.
TEST(DigitFields, SplitResidualIsTheFusedOne) {
    test_support::Random random{2216};
    for (int i = 0; i < 300000; ++i) {
        const bool time = random.coin();
        // A fraction of a second below 1, or an attitude value, and its units.
        const std::string text = time ? "0." + std::to_string(1000000 + random.below(1000000)).substr(1)
                                      : random_attitude(random);
        const double scale = time ? rules::microsecond_scale : rules::attitude_scale;
        const double value = std::fabs(double_of(text));
        const double whole = time ? std::fabs(units_of(text)) / 10.0 : std::fabs(units_of(text));
        const double high = std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) & rules::high_bits);
        const double low = value - high;
        const double split = (whole - high * scale) - low * scale;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(split), std::bit_cast<std::uint64_t>(std::fma(-value, scale, whole)))
            << text;
    }
}

// Half the spacing just below an integer k of at least 1 is 2^(m - 65) for
// k in (2^(m-1), 2^m]: half as far when k is a power of two.
TEST(DigitFields, HalfSpacingBelowIsTheBinadeBelowsHalfSpacing) {
    for (int power = 0; power < 32; ++power) {
        const std::uint32_t k = std::uint32_t{1} << power;
        EXPECT_EQ(rules::half_spacing_below(k), std::ldexp(1.0, power - 65)) << k;
        if (power > 0 && power < 31) {
            EXPECT_EQ(rules::half_spacing_below(k + 1), std::ldexp(1.0, power - 64)) << k + 1;
            EXPECT_EQ(rules::half_spacing_below(2 * k - 1), std::ldexp(1.0, power - 64)) << 2 * k - 1;
        }
    }
    EXPECT_EQ(rules::half_spacing_below(1e15), std::ldexp(1.0, 50 - 65));   // 2^49 < 10^15 <= 2^50
}

// The range rule: INT32_MIN from 2^31 on, either sign; -0 and +0 alike 0.
TEST(DigitFields, FieldFromResidualKeepsTheRange) {
    struct Case {
        double whole;
        double residual;
        bool negative;
        std::int32_t field;
    };
    const Case cases[] = {
        {0x1p31 - 1, 0.0, false, 2147483647},
        {0x1p31 - 1, 0.0, true, -2147483647},
        {0x1p31, 0.0, false, quorvel::detail::out_of_range},
        {0x1p31, 0.0, true, quorvel::detail::out_of_range},
        {0x1p31, 1e-3, false, 2147483647},   // less one, back in range
        {0x1p31 + 1, 1e-3, true, quorvel::detail::out_of_range},
        {0.0, 0.0, true, 0},
        {1.0, 0x1p-65, false, 1},   // exactly half the spacing: a tie, to the units
        {1.0, 0x1p-64, false, 0},
        {5.0, -0.25, true, -5},   // above the units
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rules::field_from_residual(c.whole, c.residual, c.negative), c.field)
            << c.whole << " " << c.residual << " " << c.negative;
    }
}

TEST(DigitFields, TimeFieldsAreTheWholeSecondsAndTheFractionTruncated) {
    for (const TimeCase& c : time_cases) {
        const DecimalDigits digits = digits_of(c.text);
        const double time = double_of(c.text);
        const std::optional<std::int32_t> second = from_digits::second_of_day(digits, time, c.leapsec);
        const std::optional<std::int32_t> microsecond = from_digits::microsecond(digits, time);
        ASSERT_TRUE(second.has_value() && microsecond.has_value()) << c.text;
        EXPECT_EQ(*second, c.second_of_day) << c.text;
        EXPECT_EQ(*microsecond, c.microsecond) << c.text;
    }
}

// Past its limits a rule gives nothing, and the line goes the general way.
TEST(DigitFields, NothingOutsideTheLimits) {
    for (const char* text : {"2147483648", "-2147483648.5", "1073741824.0000000", "134217728.00000000",
                             "1.000000001", "0.123456789"}) {
        const DecimalDigits digits = digits_of(text);
        const double time = double_of(text);
        EXPECT_FALSE(from_digits::second_of_day(digits, time, 0).has_value()) << text;
        EXPECT_FALSE(from_digits::microsecond(digits, time).has_value()) << text;
    }
    for (const char* text : {"2147483647.5", "1073741823.5000000", "134217727.50000000"}) {
        EXPECT_TRUE(from_digits::microsecond(digits_of(text), double_of(text)).has_value()) << text;
    }
    EXPECT_FALSE(from_digits::scaled_attitude(digits_of("0.123456789"), 0.123456789).has_value());
    EXPECT_FALSE(from_digits::nearest_double(DecimalDigits{std::uint64_t{1} << 53, 0, false}).has_value());
    EXPECT_FALSE(from_digits::nearest_double(DecimalDigits{1, 23, false}).has_value());
}

TEST(DigitFields, NearestDoubleIsTheDigitsRoundedOnce) {
    struct Case {
        const char* text;
        double nearest;
    };
    const Case cases[] = {
        {"0.1", 0x1.999999999999ap-4},
        {"0.29", 0x1.28f5c28f5c28fp-2},
        {"224712.010", 0x1.b6e40147ae148p+17},
        {"-1.0333432", -0x1.08892e118b42cp+0},
        {"9007199254740991", 0x1.fffffffffffffp+52},
        {"0.0000000000000000000001", 0x1.e392010175ee6p-74},
    };
    for (const Case& c : cases) {
        const std::optional<double> nearest = from_digits::nearest_double(digits_of(c.text));
        ASSERT_TRUE(nearest.has_value()) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*nearest), std::bit_cast<std::uint64_t>(c.nearest)) << c.text;
    }
    // att3 keeps the sign of a negative zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*from_digits::nearest_double(digits_of("-0.000"))),
              std::uint64_t{1} << 63);
}

// The rounding boundary below an integer k lies half a 64-bit spacing below
// it, in the binade below k: half as far when k is a power of two.
TEST(DigitFields, ReferenceHalfSpacingComesFromTheBinadeBelow) {
    for (int power = 0; power < 32; ++power) {
        const std::uint32_t k = std::uint32_t{1} << power;
        EXPECT_EQ(from_digits::detail::half_spacing_below(k), std::ldexp(1.0, power - 65)) << k;
        if (power > 0 && power < 31) {   // k + 1 and 2k - 1 lie inside the binade
            EXPECT_EQ(from_digits::detail::half_spacing_below(k + 1), std::ldexp(1.0, power - 64)) << k + 1;
            EXPECT_EQ(from_digits::detail::half_spacing_below(2 * k - 1), std::ldexp(1.0, power - 64)) << 2 * k - 1;
        }
    }
}

// The residual is one rounding of the exact a * b + c: no product rounded on
// its own first, to double or to a wider type. The operands pass through
// volatile so that the compiler cannot work it out itself.
TEST(DigitFields, FusedMultiplyAddRoundsOnce) {
    volatile double a = 1.0 + 0x1p-52;
    volatile double c = -(1.0 + 0x1p-51);
    EXPECT_EQ(std::fma(a, a, c), 0x1p-104);
    volatile double third = 0x1.5555555555555p-2;
    EXPECT_EQ(std::fma(third, 3.0, -1.0), -0x1p-54);
}

// Random decimals of every shape the fast path reads, the time tags and the
// attitude values of recorders among them: wherever a rule gives a field, it
// is the one the encoder computes from the double.
TEST(DigitFields, AgreeWithTheArithmeticOnTheDoubles) {
    test_support::Random random{2212};
    for (int i = 0; i < 100000; ++i) {
        const int decimals = random.small(0, 8);
        const int most_whole = 15 - decimals < 8 ? 15 - decimals : 8;
        const int whole_digits = random.small(decimals == 0 ? 1 : 0, random.coin() ? 3 : most_whole);
        std::string text = random.coin() ? "-" : "";
        for (int d = 0; d < whole_digits; ++d) {
            text += static_cast<char>('0' + random.below(10));
        }
        if (decimals > 0) {
            text += '.';
            for (int d = 0; d < decimals; ++d) {
                text += static_cast<char>('0' + (random.chance(10) ? 9 : random.below(10)));
            }
        }
        const DecimalDigits digits = digits_of(text);
        const double value = double_of(text);
        const std::int32_t leapsec = random.small(-100, 100);
        if (const auto second = from_digits::second_of_day(digits, value, leapsec)) {
            ASSERT_EQ(*second, quorvel::wrapping_sub(quorvel::trunc32_remainder_of_day(value), leapsec)) << text;
        }
        if (const auto microsecond = from_digits::microsecond(digits, value)) {
            ASSERT_EQ(*microsecond, quorvel::trunc32_fraction_scaled(value, 1'000'000)) << text;
        } else {
            ASSERT_GE(std::fabs(value), 0x1p27) << text;
        }
        const auto scaled = from_digits::scaled_attitude(digits, value);
        ASSERT_TRUE(scaled.has_value()) << text;
        ASSERT_EQ(*scaled, quorvel::trunc32_scaled(value, 10'000'000)) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*from_digits::nearest_double(digits)), std::bit_cast<std::uint64_t>(value))
            << text;
    }
}

}  // namespace
