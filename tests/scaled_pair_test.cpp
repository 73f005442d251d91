// The two-lane scaling against trunc32_scaled, value by value: every pair of
// operands, in and around the record window, with the record's scale and
// with others, gives what the two single calls give.
#include "scaled_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "portable/random.h"

namespace {

using portable_test::Random;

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

using Pair = quorvel::ScaledPair (*)(double, double, std::int32_t);

void expect_single_values(Pair pair, std::uint64_t seed) {
    Random random{seed};
    for (int i = 0; i < 300000; ++i) {
        const double first = random_operand(random);
        const double second = random_operand(random);
        const std::int32_t scale = i % 2 == 0 ? 10'000'000 : i % 4 == 1 ? random.small(-5000, 5000) : random.any_int32();
        const quorvel::ScaledPair scaled = pair(first, second, scale);
        ASSERT_EQ(scaled.first, quorvel::trunc32_scaled(first, scale)) << first << " " << scale;
        ASSERT_EQ(scaled.second, quorvel::trunc32_scaled(second, scale)) << second << " " << scale;
    }
}

TEST(ScaledPair, PortableGivesTheSingleValues) { expect_single_values(quorvel::portable::trunc32_scaled_pair, 21); }

#if defined(QUORVEL_SSE2_SCALED_PAIR)
TEST(ScaledPair, Sse2GivesTheSingleValues) { expect_single_values(quorvel::sse2::trunc32_scaled_pair, 22); }
#endif

}  // namespace
