// Compares the integer implementation of the extended operations with x87
// long double, the type whose rounding defines the record fields and the
// summary, over many operands of the kinds where a rounding slip would show:
// random bit patterns, values near multiples of 10^-7 and 10^-6, exact ties
// of the 64-bit rounding next to an integer, the trunc32 edges near 2^31, and
// values far below an integer operand (the sticky bit). Every operand is
// finite, as the reader never yields NaN or infinity.
#include "numeric/extended.h"
#include "numeric/trunc32.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "numeric/extended_cases.h"
#include "support/random.h"
#include "support/x87_oracle.h"
#include "numeric/uint128.h"

#ifndef QUORVEL_X87_OPERANDS
#define QUORVEL_X87_OPERANDS 10000000
#endif

namespace {

using extended_cases::int_min;
using quorvel::Uint128;
using quorvel::widen;

constexpr std::uint64_t operand_count = QUORVEL_X87_OPERANDS;

namespace x87 = test_support::x87;

quorvel::LeapAdjusted x87_leap_adjusted(double time, std::int32_t leapsec) {
    const long double x = static_cast<long double>(time) - static_cast<long double>(leapsec);
    return quorvel::LeapAdjusted{static_cast<double>(x), static_cast<double>(x / 60.0L),
                                 static_cast<double>(x / 3600.0L)};
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

using test_support::Random;

double finite_bits(Random& random) {
    for (;;) {
        const double value = std::bit_cast<double>(random.next());
        if (std::isfinite(value)) {
            return value;
        }
    }
}

// Random sign and fraction, binary exponent in [low, high].
double with_exponent(Random& random, int low, int high) {
    const std::uint64_t sign_and_fraction = random.next() & 0x800fffffffffffff;
    const auto biased = static_cast<std::uint64_t>(1023 + random.small(low, high));
    return std::bit_cast<double>(sign_and_fraction | biased << 52);
}

// Moves a value by up to four places in its last bit, keeping its sign.
double nudge(Random& random, double value) {
    if (value == 0.0) {
        return value;
    }
    const auto step = static_cast<std::uint64_t>(random.between(-4, 4));
    const double moved = std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) + step);
    return std::isfinite(moved) && std::signbit(moved) == std::signbit(value) ? moved : value;
}

// k / per_unit for a random |k| <= limit, nudged: values near multiples of
// 10^-7 or 10^-6 as decimal text reads into doubles.
double near_multiple(Random& random, double per_unit, std::int64_t limit) {
    const auto k = static_cast<double>(random.between(-limit, limit));
    return nudge(random, k / per_unit);
}

// Near ±2^31 / scale or ±(2^31 - 1) / scale: the products fall within a few
// millionths of the trunc32 limits.
double trunc32_edge(Random& random, std::int32_t scale) {
    const double target = (random.coin() ? 2147483648.0 : 2147483647.0) + static_cast<double>(random.small(-2, 2));
    return random.sign() * nudge(random, target / static_cast<double>(scale));
}

// A value whose product with scale lies exactly half a 64-bit place below
// (or above) an integer I: the tie alone decides whether the truncated
// product is I or I - 1. scale must be positive and not a power of two.
double product_tie(Random& random, std::int32_t scale) {
    auto odd = static_cast<std::uint64_t>(scale);
    int twos = 0;
    while ((odd & 1) == 0) {
        odd >>= 1;
        ++twos;
    }
    const int last = random.small(-46, -32);   // the 64-bit place of the product is 2^last
    const int up = 1 - last;                   // product = (I * 2^up -+ 1) * 2^(last - 1)
    // I * 2^up = ±1 (mod odd), so that scale divides the product.
    std::uint64_t residue = 1;
    for (int i = 0; i < up; ++i) {
        residue = residue * ((odd + 1) / 2) % odd;
    }
    const bool above = random.coin();
    if (above) {
        residue = (odd - residue) % odd;
    }
    const std::uint64_t low = std::uint64_t{1} << (63 + last);
    std::uint64_t whole = low + random.below(low);
    whole = whole - whole % odd + residue;
    if (whole < low) {
        whole += odd;
    } else if (whole >= 2 * low) {
        whole -= odd;
    }
    const Uint128 units = (widen(whole) << up) + widen(above ? 1 : 0) - widen(above ? 0 : 1);
    const std::uint64_t multiple = quorvel::divide(units, static_cast<std::uint32_t>(odd)).quotient.low;
    return random.sign() * std::ldexp(static_cast<double>(multiple), last - 1 - twos);
}

// Whether value * scale, exactly, lies halfway between two 64-bit values.
bool is_64_bit_tie(double value, std::int32_t scale) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const Uint128 product = quorvel::multiply(significand, static_cast<std::uint32_t>(scale));
    const int length = quorvel::bit_length(product);
    if (length <= 64) {
        return false;
    }
    const int cut = length - 64;
    return quorvel::low_bits(product, cut) == widen(1) << (cut - 1);
}

struct Mismatches {
    std::uint64_t count = 0;
    std::string examples;

    void add(const char* text) {
        if (count++ < 8) {
            examples += text;
            examples += '\n';
        }
    }
};

class X87Comparison : public testing::Test {
protected:
    void SetUp() override {
        if (!x87::available) {
            GTEST_SKIP() << "long double has a " << std::numeric_limits<long double>::digits
                         << "-bit significand here, not the x87 64-bit one: there is no reference to "
                            "compare with on this platform";
        }
    }
};

void compare_trunc32(double value, Mismatches& mismatches) {
    const std::int32_t expected = x87::trunc32(value);
    const std::int32_t actual = quorvel::trunc32(value);
    if (actual != expected) {
        char text[128];
        std::snprintf(text, sizeof text, "trunc32(%a): x87 %d, integer %d", value, expected, actual);
        mismatches.add(text);
    }
}

void compare_scaled(double value, std::int32_t scale, Mismatches& mismatches) {
    const std::int32_t expected = x87::scaled(value, scale);
    const std::int32_t actual = quorvel::trunc32_scaled(value, scale);
    if (actual != expected) {
        char text[160];
        std::snprintf(text, sizeof text, "trunc32_scaled(%a, %d): x87 %d, integer %d", value, scale, expected,
                      actual);
        mismatches.add(text);
    }
}

void compare_difference(double value, std::int32_t whole, std::int32_t scale, Mismatches& mismatches) {
    const std::int32_t expected = x87::scaled_difference(value, whole, scale);
    const std::int32_t actual = quorvel::trunc32_scaled_difference(value, whole, scale);
    if (actual != expected) {
        char text[192];
        std::snprintf(text, sizeof text, "trunc32_scaled_difference(%a, %d, %d): x87 %d, integer %d", value,
                      whole, scale, expected, actual);
        mismatches.add(text);
    }
}

void compare_fraction(double value, std::int32_t scale, Mismatches& mismatches) {
    const std::int32_t expected = x87::scaled_difference(value, x87::trunc32(value), scale);
    const std::int32_t actual = quorvel::trunc32_fraction_scaled(value, scale);
    if (actual != expected) {
        char text[160];
        std::snprintf(text, sizeof text, "trunc32_fraction_scaled(%a, %d): x87 %d, integer %d", value, scale,
                      expected, actual);
        mismatches.add(text);
    }
}

void compare_leap(double time, std::int32_t leapsec, Mismatches& mismatches) {
    const quorvel::LeapAdjusted expected = x87_leap_adjusted(time, leapsec);
    const quorvel::LeapAdjusted actual = quorvel::leap_adjusted(time, leapsec);
    if (!same_bits(actual.seconds, expected.seconds) || !same_bits(actual.minutes, expected.minutes) ||
        !same_bits(actual.hours, expected.hours)) {
        char text[320];
        std::snprintf(text, sizeof text, "leap_adjusted(%a, %d): x87 {%a, %a, %a}, integer {%a, %a, %a}", time,
                      leapsec, expected.seconds, expected.minutes, expected.hours, actual.seconds, actual.minutes,
                      actual.hours);
        mismatches.add(text);
    }
}

#define EXPECT_NO_MISMATCHES(mismatches) \
    EXPECT_EQ((mismatches).count, 0u) << "first mismatches:\n" << (mismatches).examples

TEST_F(X87Comparison, TableCases) {
    Mismatches mismatches;
    for (const auto& c : extended_cases::trunc32_cases) {
        compare_trunc32(c.value, mismatches);
    }
    for (const auto& c : extended_cases::scaled_cases) {
        compare_scaled(c.value, c.scale, mismatches);
    }
    for (const auto& c : extended_cases::difference_cases) {
        compare_difference(c.value, c.whole, c.scale, mismatches);
    }
    for (const auto& c : extended_cases::leap_cases) {
        compare_leap(c.time, c.leapsec, mismatches);
    }
    EXPECT_NO_MISMATCHES(mismatches);
}

TEST_F(X87Comparison, Trunc32) {
    Random random{1};
    Mismatches mismatches;
    for (std::uint64_t i = 0; i < operand_count; ++i) {
        switch (i % 3) {
        case 0: compare_trunc32(finite_bits(random), mismatches); break;
        case 1: compare_trunc32(with_exponent(random, -2, 33), mismatches); break;
        default: compare_trunc32(trunc32_edge(random, 1), mismatches); break;
        }
    }
    EXPECT_NO_MISMATCHES(mismatches);
}

// The operands for one scale, in turn from each kind.
double scaled_operand(Random& random, std::uint64_t i, std::int32_t scale) {
    switch (i % 6) {
    case 0: return finite_bits(random);
    case 1: return with_exponent(random, -40, 36);
    case 2: return near_multiple(random, 1e7, 2'200'000'000);
    case 3: return near_multiple(random, 1e6, 220'000'000);
    case 4: return trunc32_edge(random, scale);
    default: return product_tie(random, scale);
    }
}

class X87ComparisonScaled : public X87Comparison, public testing::WithParamInterface<std::int32_t> {};

TEST_P(X87ComparisonScaled, Product) {
    const std::int32_t scale = GetParam();
    Random random{static_cast<std::uint64_t>(scale)};
    Mismatches mismatches;
    for (std::uint64_t i = 0; i < operand_count; ++i) {
        compare_scaled(scaled_operand(random, i, scale), scale, mismatches);
    }
    EXPECT_NO_MISMATCHES(mismatches);
}

INSTANTIATE_TEST_SUITE_P(Scales, X87ComparisonScaled, testing::Values(10'000'000, 1'000'000),
                         [](const testing::TestParamInfo<std::int32_t>& info) {
                             return "By" + std::to_string(info.param);
                         });

// The tie operands must really be ties, or the comparison above proves less
// than it claims.
TEST(X87ComparisonOperands, ProductTiesAreTies) {
    for (const std::int32_t scale : {10'000'000, 1'000'000}) {
        Random random{7};
        int ties = 0;
        for (int i = 0; i < 10000; ++i) {
            ties += is_64_bit_tie(product_tie(random, scale), scale) ? 1 : 0;
        }
        EXPECT_GT(ties, 9900) << scale;
    }
}

TEST_F(X87Comparison, ProductByAnyScale) {
    Random random{3};
    Mismatches mismatches;
    for (std::uint64_t i = 0; i < operand_count; ++i) {
        const std::int32_t scale = i % 4 == 0 ? random.small(-20, 20) : random.any_int32();
        // The kinds that need no particular scale, or the edges of this one.
        const double value =
            i % 2 == 0 || scale == 0 ? scaled_operand(random, random.below(4), scale) : trunc32_edge(random, scale);
        compare_scaled(value, scale, mismatches);
    }
    EXPECT_NO_MISMATCHES(mismatches);
}

// Time tags as the records see them: whole is trunc32 of the tag.
TEST_F(X87Comparison, DifferenceOfTimeTags) {
    Random random{4};
    Mismatches mismatches;
    for (std::uint64_t i = 0; i < operand_count; ++i) {
        double time = 0.0;
        switch (i % 4) {
        case 0: {
            // A time of week with one to six decimals.
            const int decimals = random.small(1, 6);
            const double per_second = std::pow(10.0, decimals);
            time = std::fabs(near_multiple(random, per_second, static_cast<std::int64_t>(604836 * per_second)));
            break;
        }
        case 1: time = near_multiple(random, 1e6, 4'000'000'000'000'000); break;
        case 2: {
            // Near ±2^31. Past -2^31 whole is INT32_MIN and the difference stays small.
            const double edge = random.coin() ? -2147483648.0 : 2147483648.0;
            const double beyond = static_cast<double>(random.small(-3000, 3000));
            time = nudge(random, edge + beyond + near_multiple(random, 1e6, 1'000'000));
            break;
        }
        default: time = finite_bits(random); break;
        }
        compare_difference(time, quorvel::trunc32(time), 1'000'000, mismatches);
        compare_fraction(time, 1'000'000, mismatches);
        compare_fraction(time, i % 2 == 0 ? random.small(-(1 << 21), 1 << 21) : random.any_int32(), mismatches);
    }
    EXPECT_NO_MISMATCHES(mismatches);
}

// value - whole = D + g with D = F - whole an integer and g at, or next to,
// half of the difference's last 64-bit place: ties and near ties of the
// rounding of the difference, right at an integer.
struct Difference {
    double value;
    std::int32_t whole;
    std::int32_t scale;
};

Difference difference_tie(Random& random) {
    const int length = random.small(18, 31);
    const std::int64_t magnitude = random.between(std::int64_t{1} << (length - 1), (std::int64_t{1} << length) - 1);
    const auto whole = static_cast<std::int32_t>(random.coin() ? -magnitude : magnitude);
    const int offset = random.small(-2, 2);
    const std::int64_t integer = offset - static_cast<std::int64_t>(whole);
    const auto integer_length = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(integer < 0 ? -integer : integer)));
    const double g = random.sign() * std::ldexp(random.coin() ? 1.0 : 1.5, integer_length - 65 + random.small(-2, 1));
    const std::int32_t scale = random.below(4) == 0 ? 1'000'000 : 1;
    return Difference{static_cast<double>(offset) + g, whole, scale};
}

// A value far below whole's last bit: ±(2^q ± 2^(q - j)), 2^q next to half
// of the difference's last 64-bit place, so that bits which fall below every
// place kept (down to the sticky bit) decide which way a tie goes.
Difference sticky_tie(Random& random) {
    const int length = random.small(1, 24);
    const std::int64_t magnitude = random.between(std::int64_t{1} << (length - 1), (std::int64_t{1} << length) - 1);
    const auto whole = static_cast<std::int32_t>(random.coin() ? -magnitude : magnitude);
    const int q = length - 65 + random.small(-1, 1);
    const double small = random.sign() * std::ldexp(1.0, q - random.small(2, 52));
    const std::int32_t scale = random.below(4) == 0 ? 1'000'000 : 1;
    return Difference{random.sign() * (std::ldexp(1.0, q) + small), whole, scale};
}

TEST_F(X87Comparison, DifferenceOfAnyOperands) {
    Random random{5};
    Mismatches mismatches;
    constexpr std::int32_t scales[] = {1, 1'000'000, 10'000'000};
    for (std::uint64_t i = 0; i < operand_count; ++i) {
        if (i % 4 < 2) {
            const Difference d = i % 4 == 0 ? difference_tie(random) : sticky_tie(random);
            compare_difference(d.value, d.whole, d.scale, mismatches);
            continue;
        }
        const double value = i % 4 == 2 ? finite_bits(random) : with_exponent(random, -100, 40);
        std::int32_t whole = 0;
        switch (random.below(3)) {
        case 0: whole = quorvel::trunc32(value); break;
        case 1: whole = random.small(-3000, 3000); break;
        default: whole = random.any_int32(); break;
        }
        const std::int32_t scale = random.below(8) == 0 ? random.any_int32() : scales[random.below(3)];
        compare_difference(value, whole, scale, mismatches);
    }
    EXPECT_NO_MISMATCHES(mismatches);
}

// A time and leapsec whose x = time - leapsec is exactly divisor * H, H a
// 54-bit odd significand: halfway between two doubles, so the last rounding
// of x / divisor (or of x itself, for divisor 1) is a tie.
struct Leap {
    double time;
    std::int32_t leapsec;
};

Leap leap_tie(Random& random, int divisor) {
    for (;;) {
        const auto odd = static_cast<long double>((random.next() >> 10) | (std::uint64_t{1} << 53) | 1);
        // |x| < 2^30, so leapsec fits; time is a small start plus the
        // fraction of x, which leaves time within 53 bits.
        const int top = random.small(20, 28);
        long double x = std::ldexp(odd, top - 53 - std::ilogb(static_cast<long double>(divisor))) * divisor;
        x = random.coin() ? -x : x;
        const long double integer = std::trunc(x);
        const long double start = static_cast<long double>(random.small(-256, 256));
        const long double leapsec = start - integer;
        const auto time = static_cast<double>(x + leapsec);
        if (std::fabs(leapsec) < 2147483647.0L && static_cast<long double>(time) - leapsec == x) {
            return Leap{time, static_cast<std::int32_t>(leapsec)};
        }
    }
}

TEST_F(X87Comparison, LeapAdjusted) {
    Random random{6};
    Mismatches mismatches;
    constexpr int divisors[] = {1, 60, 3600};
    for (std::uint64_t i = 0; i < operand_count; ++i) {
        Leap leap{0.0, 0};
        switch (i % 5) {
        case 0: {
            // Times of week with up to six decimals, realistic leap seconds.
            const int decimals = random.small(0, 6);
            const double per_second = std::pow(10.0, decimals);
            leap = Leap{std::fabs(near_multiple(random, per_second, static_cast<std::int64_t>(604836 * per_second))),
                        random.small(-20, 40)};
            break;
        }
        case 1: {
            // Next to whole minutes and hours.
            const double unit = random.coin() ? 60.0 : 3600.0;
            const std::int32_t leapsec = random.small(-20, 40);
            const double time = static_cast<double>(random.small(-200, 20000)) * unit + leapsec;
            leap = Leap{nudge(random, time), leapsec};
            break;
        }
        case 2: leap = Leap{finite_bits(random), random.coin() ? random.any_int32() : random.small(-2, 40)}; break;
        case 3: leap = Leap{with_exponent(random, -80, 90), random.coin() ? random.any_int32() : 0}; break;
        default: leap = leap_tie(random, divisors[random.below(3)]); break;
        }
        compare_leap(leap.time, leap.leapsec, mismatches);
    }
    EXPECT_NO_MISMATCHES(mismatches);
}

}  // namespace
