#include "numeric/extended.h"
#include "numeric/trunc32.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "numeric/extended_cases.h"
#include "support/random.h"
#include "numeric/uint128.h"

namespace extended_cases {

// Test names show the case name rather than the bytes of the case.
void PrintTo(const Trunc32Case& c, std::ostream* out) { *out << c.name; }
void PrintTo(const ScaledCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const DifferenceCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const LeapCase& c, std::ostream* out) { *out << c.name; }

}  // namespace extended_cases

namespace {

using namespace extended_cases;

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Doubles are compared by bit pattern, so -0.0 and the last place count.
testing::AssertionResult same_double(double expected, double actual) {
    if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual)) {
        return testing::AssertionSuccess();
    }
    char text[96];
    std::snprintf(text, sizeof text, "expected %a, got %a", expected, actual);
    return testing::AssertionFailure() << text;
}

class Trunc32 : public testing::TestWithParam<Trunc32Case> {};

TEST_P(Trunc32, RoundsTowardZeroWithinRange) {
    EXPECT_EQ(quorvel::trunc32(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trunc32, testing::ValuesIn(trunc32_cases), case_name<Trunc32Case>);

class Trunc32Scaled : public testing::TestWithParam<ScaledCase> {};

TEST_P(Trunc32Scaled, TruncatesTheSixtyFourBitProduct) {
    EXPECT_EQ(quorvel::trunc32_scaled(GetParam().value, GetParam().scale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trunc32Scaled, testing::ValuesIn(scaled_cases), case_name<ScaledCase>);

// The shortcut of a product whose double is no whole number against the
// rule in exact steps (the product rounded to 64 bits in Extended, then
// truncated), on the operands where the two roundings part: fractions
// k / 10^d whose double product is whole though the 64-bit one is not (0.29,
// 0.3), values a few places from whole units, products that lie halfway
// between two 64-bit values, the int32 edges, and the values the shortcut
// must leave to the exact steps (NaN, infinities, -0.0, huge, tiny).
TEST(Trunc32Scaled, TakesTheDoubleProductOnlyWhereItIsNoWholeNumber) {
    const auto exact_steps = [](double value, std::int32_t scale) {
        return quorvel::detail::scaled_by_general_steps(value, scale);
    };
    const auto check = [&](double value, std::int32_t scale) {
        ASSERT_EQ(quorvel::trunc32_scaled(value, scale), exact_steps(value, scale))
            << std::hexfloat << value << " * " << std::dec << scale;
    };
    constexpr std::int32_t scales[] = {10'000'000, 1'000'000, -10'000'000, 1, 3};
    for (const double value : {0.29, 0.3, -0.3, 0.7, 1.1, 100.3, 4.35, 0.0, -0.0, 5e-324, -1e-300, 1e300,
                               214.7483647, 214.7483648, -214.7483648, -214.7483649, HUGE_VAL, -HUGE_VAL,
                               std::nan("")}) {
        for (const std::int32_t scale : scales) {
            check(value, scale);
        }
    }
    test_support::Random random{36};
    // k / 10^d and its neighbours, for d up to 9.
    for (int i = 0; i < 200000; ++i) {
        const int decimals = random.small(1, 9);
        const double power = std::pow(10.0, decimals);
        const auto k = static_cast<double>(random.between(-2'000'000'000, 2'000'000'000) % static_cast<std::int64_t>(power * 400));
        double value = k / power;
        for (int step = random.small(-2, 2); step != 0; step += step < 0 ? 1 : -1) {
            value = std::nextafter(value, step < 0 ? -HUGE_VAL : HUGE_VAL);
        }
        check(value, random.pick(scales));
    }
    // Products halfway between two 64-bit values: M * 78125 * 2^7 (M the
    // double's 53-bit significand) ends in 1 and 12 zero bits (76 bits long)
    // or 1 and 13 (77 bits) when M ends in 10000 or 100000.
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t significand = (random.next() >> 11) | std::uint64_t{1} << 52;
        significand = random.coin() ? (significand & ~std::uint64_t{0x1F}) | 0x10 : (significand & ~std::uint64_t{0x3F}) | 0x20;
        const double value = std::ldexp(static_cast<double>(significand), random.small(-60, -44)) * random.sign();
        check(value, 10'000'000);
    }
}

class Trunc32ScaledDifference : public testing::TestWithParam<DifferenceCase> {};

TEST_P(Trunc32ScaledDifference, RoundsDifferenceAndProductToSixtyFourBits) {
    const DifferenceCase& c = GetParam();
    EXPECT_EQ(quorvel::trunc32_scaled_difference(c.value, c.whole, c.scale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trunc32ScaledDifference, testing::ValuesIn(difference_cases),
                         case_name<DifferenceCase>);

// The fraction of a time tag is the difference from its trunc32, whichever
// path takes it: the table's cases of that kind, and time tags of every
// magnitude around the limits of the one-word path (2^8, 2^31, a factor of
// 2^20), of either sign, with any scale.
TEST(Trunc32FractionScaled, IsTheDifferenceFromTheWholePart) {
    for (const DifferenceCase& c : difference_cases) {
        if (c.whole == quorvel::trunc32(c.value)) {
            EXPECT_EQ(quorvel::trunc32_fraction_scaled(c.value, c.scale), c.expected) << c.name;
        }
    }
    test_support::Random random{9};
    const std::int32_t scales[] = {1'000'000, -1'000'000, 1, 0, (1 << 20) - 1, 1 << 20, 10'000'000, INT32_MIN};
    for (int i = 0; i < 200000; ++i) {
        const int exponent = random.small(-40, 40);
        const double magnitude = std::ldexp(1.0 + static_cast<double>(random.next() >> 12) * 0x1p-52, exponent);
        const double value = random.coin() ? -magnitude : magnitude;
        const std::int32_t scale = i % 3 == 0 ? random.pick(scales) : random.small(-(1 << 21), 1 << 21);
        ASSERT_EQ(quorvel::trunc32_fraction_scaled(value, scale),
                  quorvel::trunc32_scaled_difference(value, quorvel::trunc32(value), scale))
            << value << " " << scale;
    }
}

class LeapAdjusted : public testing::TestWithParam<LeapCase> {};

TEST_P(LeapAdjusted, RoundsTwiceToDouble) {
    const LeapCase& c = GetParam();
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
    static_assert(quorvel::wrapping_sub(int_min, 1) == int_max);
}

// The two-word integer under the extended operations, at the word boundary
// above all: carries and borrows between the words, shifts across them.
using quorvel::Uint128;

constexpr std::uint64_t ones = ~std::uint64_t{0};
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

std::string hex(Uint128 value) {
    char text[48];
    std::snprintf(text, sizeof text, "%016llx_%016llx", static_cast<unsigned long long>(value.high),
                  static_cast<unsigned long long>(value.low));
    return text;
}

struct Uint128Pair {
    Uint128 a;
    Uint128 b;
    Uint128 expected;
};

TEST(Uint128, AddsWithCarryBetweenWords) {
    constexpr Uint128Pair cases[] = {
        {{0, 2}, {0, 3}, {0, 5}},
        {{0, ones}, {0, 1}, {1, 0}},
        {{5, top_bit}, {7, top_bit}, {13, 0}},
        {{ones, ones}, {0, 1}, {0, 0}},
    };
    for (const Uint128Pair& c : cases) {
        EXPECT_EQ(hex(c.a + c.b), hex(c.expected)) << hex(c.a) << " + " << hex(c.b);
    }
}

TEST(Uint128, SubtractsWithBorrowBetweenWords) {
    constexpr Uint128Pair cases[] = {
        {{0, 5}, {0, 3}, {0, 2}},
        {{1, 0}, {0, 1}, {0, ones}},
        {{13, 0}, {7, top_bit}, {5, top_bit}},
        {{0, 0}, {0, 1}, {ones, ones}},
    };
    for (const Uint128Pair& c : cases) {
        EXPECT_EQ(hex(c.a - c.b), hex(c.expected)) << hex(c.a) << " - " << hex(c.b);
    }
}

struct ShiftCase {
    Uint128 value;
    int shift;
    Uint128 left;
    Uint128 right;
};

TEST(Uint128, ShiftsAcrossWords) {
    constexpr Uint128 pattern{0x0123456789abcdef, 0xfedcba9876543210};
    constexpr ShiftCase cases[] = {
        {pattern, 0, pattern, pattern},
        {pattern, 4, {0x123456789abcdeff, 0xedcba98765432100}, {0x00123456789abcde, 0xffedcba987654321}},
        {pattern, 63, {0xff6e5d4c3b2a1908, 0}, {0, 0x02468acf13579bdf}},
        {pattern, 64, {0xfedcba9876543210, 0}, {0, 0x0123456789abcdef}},
        {pattern, 68, {0xedcba98765432100, 0}, {0, 0x00123456789abcde}},
        {{ones, ones}, 127, {top_bit, 0}, {0, 1}},
    };
    for (const ShiftCase& c : cases) {
        EXPECT_EQ(hex(c.value << c.shift), hex(c.left)) << hex(c.value) << " << " << c.shift;
        EXPECT_EQ(hex(c.value >> c.shift), hex(c.right)) << hex(c.value) << " >> " << c.shift;
    }
}

TEST(Uint128, KeepsLowBitsAndCountsThem) {
    constexpr Uint128 pattern{0x0123456789abcdef, 0xfedcba9876543210};
    EXPECT_EQ(hex(quorvel::low_bits(pattern, 0)), hex({0, 0}));
    EXPECT_EQ(hex(quorvel::low_bits(pattern, 4)), hex({0, 0}));
    EXPECT_EQ(hex(quorvel::low_bits(pattern, 5)), hex({0, 0x10}));
    EXPECT_EQ(hex(quorvel::low_bits(pattern, 64)), hex({0, 0xfedcba9876543210}));
    EXPECT_EQ(hex(quorvel::low_bits(pattern, 65)), hex({1, 0xfedcba9876543210}));
    EXPECT_EQ(hex(quorvel::low_bits(pattern, 128)), hex(pattern));

    EXPECT_EQ(quorvel::bit_length({0, 0}), 0);
    EXPECT_EQ(quorvel::bit_length({0, 1}), 1);
    EXPECT_EQ(quorvel::bit_length({0, ones}), 64);
    EXPECT_EQ(quorvel::bit_length({1, 0}), 65);
    EXPECT_EQ(quorvel::bit_length(pattern), 121);
    EXPECT_EQ(quorvel::bit_length({ones, ones}), 128);
}

TEST(Uint128, OrdersByTheHighWordFirst) {
    EXPECT_LT((Uint128{0, ones}), (Uint128{1, 0}));
    EXPECT_LT((Uint128{1, 0}), (Uint128{1, 1}));
    EXPECT_GT((Uint128{2, 0}), (Uint128{1, ones}));
    // The low words alone would order these the other way round.
    EXPECT_LT((Uint128{3, 4}), (Uint128{4, 3}));
    EXPECT_GT((Uint128{4, 3}), (Uint128{3, 4}));
    // Equal when both words are, and only then.
    EXPECT_EQ((Uint128{3, 0} + quorvel::widen(4)), (Uint128{3, 4}));
    EXPECT_FALSE((Uint128{3, 4}) == (Uint128{3, 5}));
    EXPECT_FALSE((Uint128{3, 4}) == (Uint128{2, 4}));
    EXPECT_TRUE((Uint128{3, 4}) != (Uint128{3, 5}));
}

TEST(Uint128, MultipliesExactly) {
    // (2^64 - 1)(2^32 - 1) = 2^96 - 2^64 - 2^32 + 1.
    EXPECT_EQ(hex(quorvel::multiply(ones, 0xffffffff)), hex({0xfffffffe, 0xffffffff00000001}));
    // (2^33 - 1)(2^32 - 1) = 2^65 - 3 * 2^32 + 1: the partial products carry
    // into the high word.
    EXPECT_EQ(hex(quorvel::multiply(0x1ffffffff, 0xffffffff)), hex({1, 0xfffffffd00000001}));
    EXPECT_EQ(hex(quorvel::multiply(12345, 0)), hex({0, 0}));
    EXPECT_EQ(hex(quorvel::multiply(top_bit, 2)), hex({1, 0}));
    // A two-word factor: the high word's product lands in the high word.
    EXPECT_EQ(hex((Uint128{1, top_bit}) * 2u), hex({3, 0}));
    EXPECT_EQ(hex((Uint128{5, 7}) * 3u), hex({15, 21}));
}

TEST(Uint128, DividesByAWord) {
    // 2^64 = 3 * 0x5555555555555555 + 1.
    quorvel::Uint128Division d = quorvel::divide({1, 0}, 3);
    EXPECT_EQ(hex(d.quotient), hex({0, 0x5555555555555555}));
    EXPECT_EQ(d.remainder, 1u);
    // 2^128 - 1 = 15 * 0x1111...1, and 0x1111...1 = 4 * 0x0444...4 + 1, so
    // 2^128 - 1 = 60 * 0x0444...4 + 15.
    d = quorvel::divide({ones, ones}, 60);
    EXPECT_EQ(hex(d.quotient), hex({0x0444444444444444, 0x4444444444444444}));
    EXPECT_EQ(d.remainder, 15u);
    d = quorvel::divide({0, 3599}, 3600);
    EXPECT_EQ(hex(d.quotient), hex({0, 0}));
    EXPECT_EQ(d.remainder, 3599u);
    // 3600 * 2^70 + 7, the quotient across the word boundary.
    d = quorvel::divide(Uint128{0xe10, 0} << 6 | Uint128{0, 7}, 3600);
    EXPECT_EQ(hex(d.quotient), hex({64, 0}));
    EXPECT_EQ(d.remainder, 7u);
}

}  // namespace
