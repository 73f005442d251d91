// The record fields' arithmetic as the format was first written: x87 long
// double, a 64-bit significand rounded to nearest. It defines the fields only
// where long double is that type (x87::available). Each product is rounded
// to a 64-bit significand whatever precision the test program runs at
// (x87_precision.h sets the programs' 53 bits).
#pragma once

#include <cstdint>
#include <limits>

#include "platform/processor.h"

namespace test_support::x87 {

inline constexpr bool available = std::numeric_limits<long double>::digits == 64;

// Toward zero; NaN and anything outside the int32 range give INT32_MIN.
inline std::int32_t trunc32(long double value) {
    if (value > -2147483649.0L && value < 2147483648.0L) {
        return static_cast<std::int32_t>(value);
    }
    return std::numeric_limits<std::int32_t>::min();
}

// a * b rounded once to a 64-bit significand. The operands pass through the
// instruction that sets the precision and the product through the one that
// restores it, so that the compiler cannot move the operation outside them.
inline long double extended_product(long double a, long double b) {
#if defined(QUORVEL_X87)
    const std::uint16_t saved = quorvel::detail::x87_control_word();
    const auto wanted = static_cast<std::uint16_t>(saved | 0x0300U);
    __asm__ volatile("fldcw %2" : "+m"(a), "+m"(b) : "m"(wanted));
    long double product = a * b;
    __asm__ volatile("fldcw %1" : "+m"(product) : "m"(saved));
    return product;
#else
    return a * b;
#endif
}

inline std::int32_t scaled(double value, std::int32_t scale) {
    return trunc32(extended_product(static_cast<long double>(value), static_cast<long double>(scale)));
}

inline std::int32_t scaled_difference(double value, std::int32_t whole, std::int32_t scale) {
    // value less its whole part is exact in any precision: the fraction's bits.
    const long double difference = static_cast<long double>(value) - static_cast<long double>(whole);
    return trunc32(extended_product(difference, static_cast<long double>(scale)));
}

}  // namespace test_support::x87
