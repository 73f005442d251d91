// Truncation to 32 bits and the few extended-precision operations that the
// record fields and the summary line are defined by.
//
// "Extended" means a 64-bit significand with round to nearest, ties to even,
// and an exponent range wide enough that no operation here overflows or
// underflows. The operations are done in integer arithmetic, so every host
// computes the same bits whatever its long double is.
#pragma once

#include <cstdint>

namespace quorvel {

// Rounds toward zero. NaN, and any value whose truncation lies outside the
// int32 range, yields INT32_MIN.
std::int32_t trunc32(double value);

// trunc32(value * scale), the product rounded to a 64-bit significand.
std::int32_t trunc32_scaled(double value, std::int32_t scale);

// trunc32((value - whole) * scale); the difference and the product are each
// rounded to a 64-bit significand, never to double.
std::int32_t trunc32_scaled_difference(double value, std::int32_t whole, std::int32_t scale);

// trunc32(fmod(value, 86400.0)).
std::int32_t trunc32_remainder_of_day(double value);

// a - b in two's complement, wrapping on overflow.
constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The three values the summary reduces to a time of day: x = t - leapsec
// rounded to a 64-bit significand, then x / 3600 and x / 60 rounded to a
// 64-bit significand, and each of them rounded to double. A NaN or infinite
// time passes through unchanged.
struct LeapAdjusted {
    double seconds;   // x
    double minutes;   // x / 60
    double hours;     // x / 3600
};
LeapAdjusted leap_adjusted(double time, std::int32_t leapsec);

}  // namespace quorvel
