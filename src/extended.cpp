#include "extended.h"

#include <cmath>
#include <limits>

namespace quorvel {

// The record format was defined by a converter that evaluated these
// expressions in the x87 80-bit type: a 64-bit significand, round to nearest.
// Truncation magnifies any rounding difference into a whole unit (0.29 * 1e7
// is 2899999.99... in 64 bits but exactly 2900000 in double), so only that
// type gives the defined bytes.
static_assert(std::numeric_limits<long double>::digits == 64,
              "record fields need a long double with a 64-bit significand");

std::int32_t trunc32(long double value) {
    // The comparisons are false for NaN, so NaN takes the out-of-range path.
    if (value > -2147483649.0L && value < 2147483648.0L) {
        return static_cast<std::int32_t>(value);
    }
    return std::numeric_limits<std::int32_t>::min();
}

std::int32_t trunc32(double value) {
    return trunc32(static_cast<long double>(value));
}

std::int32_t trunc32_scaled(double value, std::int32_t scale) {
    return trunc32(static_cast<long double>(value) * static_cast<long double>(scale));
}

std::int32_t trunc32_scaled_difference(double value, std::int32_t whole, std::int32_t scale) {
    const long double difference = static_cast<long double>(value) - static_cast<long double>(whole);
    return trunc32(difference * static_cast<long double>(scale));
}

std::int32_t trunc32_remainder_of_day(double value) {
    // For |value| < 2^62 the truncated remainder equals the remainder of the
    // truncated value: both parts share the sign and the fraction is below 1.
    // This avoids fmod on every record; the rest takes the general path.
    if (std::fabs(value) < 0x1p62) {
        const auto whole = static_cast<std::int64_t>(value);
        return static_cast<std::int32_t>(whole % 86400);
    }
    return trunc32(std::fmod(value, 86400.0));
}

LeapAdjusted leap_adjusted(double time, std::int32_t leapsec) {
    const long double x = static_cast<long double>(time) - static_cast<long double>(leapsec);
    return LeapAdjusted{
        static_cast<double>(x),
        static_cast<double>(x / 60.0L),
        static_cast<double>(x / 3600.0L),
    };
}

}  // namespace quorvel
