// The SSE2 two-lane scaling against values worked out without it (the
// fallback is trunc32_scaled in each lane, which the extended operations'
// tests check): the operands whose results are written from the rule, two at
// a time, and where long
// double is the x87 type (a 64-bit significand, round to nearest, the type
// whose rounding defines the fields) trunc32 of the long double product, for
// many operands in and around the record window, with the record's scale
// and with others.
#include "record/scaled_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/extended_cases.h"
#include "support/random.h"
#include "support/x87_oracle.h"
#include "support/x87_precision.h"

namespace {

#if defined(QUORVEL_SSE2)

using test_support::Random;

using Pair = quorvel::ScaledPair (*)(double, double, std::int32_t);

// Every two operands of the table that share a scale, in either lane.
void expect_table_values(Pair pair) {
    for (const auto& first : extended_cases::scaled_cases) {
        for (const auto& second : extended_cases::scaled_cases) {
            if (first.scale != second.scale) {
                continue;
            }
            const quorvel::ScaledPair scaled = pair(first.value, second.value, first.scale);
            EXPECT_EQ(scaled.first, first.expected) << first.name << " beside " << second.name;
            EXPECT_EQ(scaled.second, second.expected) << second.name << " beside " << first.name;
        }
    }
}

// Magnitudes from far below the window to past its top, of either sign, and
// now and then the values the window's tests turn on.
double random_operand(Random& random) {
    static constexpr double specials[] = {0.0, -0.0, 0.29, -0.29, 214.7483647, 214.7483648, 0x1p-32, 0x1p20,
                                          0x1.fffffffffffffp19, 0x1p-33, INFINITY, -INFINITY, NAN, 1e-310};
    if (random.chance(5)) {
        return random.pick(specials);
    }
    const double magnitude = std::ldexp(1.0 + static_cast<double>(random.next() >> 12) * 0x1p-52, random.small(-36, 24));
    return random.coin() ? -magnitude : magnitude;
}

void expect_x87_values(Pair pair, std::uint64_t seed) {
    if (!test_support::x87::available) {
        GTEST_SKIP() << "long double is not the x87 type here";
    }
    Random random{seed};
    for (int i = 0; i < 300000; ++i) {
        const double first = random_operand(random);
        const double second = random_operand(random);
        const std::int32_t scale = i % 2 == 0 ? 10'000'000 : i % 4 == 1 ? random.small(-5000, 5000) : random.any_int32();
        const quorvel::ScaledPair scaled = pair(first, second, scale);
        ASSERT_EQ(scaled.first, test_support::x87::scaled(first, scale)) << first << " " << scale;
        ASSERT_EQ(scaled.second, test_support::x87::scaled(second, scale)) << second << " " << scale;
    }
}

TEST(ScaledPair, Sse2GivesTheTableValues) { expect_table_values(quorvel::sse2::trunc32_scaled_pair); }
TEST(ScaledPair, Sse2GivesTheX87Values) { expect_x87_values(quorvel::sse2::trunc32_scaled_pair, 22); }
#endif

}  // namespace
