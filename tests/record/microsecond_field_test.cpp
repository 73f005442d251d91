// microsecond_field: the record's microseconds, taken by the double product
// where that is proved to give the 64-bit product's truncation.
#include "record/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ios>

#include "numeric/trunc32.h"
#include "support/random.h"

namespace {

// The microsecond field by the double product from 2^15 s to 2^31 s (the
// product rule) against the exact steps on the difference from trunc32,
// on tags of every magnitude around both edges, of either sign, and on
// fractions a few places from a whole microsecond.
TEST(MicrosecondField, IsTheExactStepsOnTheDifference) {
    const auto check = [](double time) {
        ASSERT_EQ(quorvel::microsecond_field(time),
                  quorvel::trunc32_scaled_difference(time, quorvel::trunc32(time), 1'000'000))
            << std::hexfloat << time;
    };
    test_support::Random random{15};
    for (int i = 0; i < 200000; ++i) {
        const int exponent = random.small(13, 33);
        double time = std::ldexp(1.0 + static_cast<double>(random.next() >> 11) * 0x1p-53, exponent);
        if (random.coin()) {
            // A whole number of microseconds, or its neighbours.
            time = std::round(time * 1e6) / 1e6;
            for (int step = random.small(-2, 2); step != 0; step += step < 0 ? 1 : -1) {
                time = std::nextafter(time, step < 0 ? 0.0 : HUGE_VAL);
            }
        }
        check(time * random.sign());
    }
    for (const double edge : {0x1p15, 0x1p31}) {
        for (double time = edge, below = edge, k = 0; k < 64; ++k) {
            check(time);
            check(-time);
            check(below);
            check(-below);
            time = std::nextafter(time, HUGE_VAL);
            below = std::nextafter(below, 0.0);
        }
    }
}

}  // namespace
