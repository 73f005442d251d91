// The record fields' arithmetic as the format was first written: x87 long
// double, a 64-bit significand rounded to nearest. It defines the fields only
// where long double is that type (x87::available).
#pragma once

#include <cstdint>
#include <limits>

namespace test_support::x87 {

inline constexpr bool available = std::numeric_limits<long double>::digits == 64;

// Toward zero; NaN and anything outside the int32 range give INT32_MIN.
inline std::int32_t trunc32(long double value) {
    if (value > -2147483649.0L && value < 2147483648.0L) {
        return static_cast<std::int32_t>(value);
    }
    return std::numeric_limits<std::int32_t>::min();
}

inline std::int32_t scaled(double value, std::int32_t scale) {
    return trunc32(static_cast<long double>(value) * static_cast<long double>(scale));
}

inline std::int32_t scaled_difference(double value, std::int32_t whole, std::int32_t scale) {
    const long double difference = static_cast<long double>(value) - static_cast<long double>(whole);
    return trunc32(difference * static_cast<long double>(scale));
}

}  // namespace test_support::x87
