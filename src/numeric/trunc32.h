// trunc32, rounding toward zero into the int32 range, and the operations
// built on it that the record fields are defined by: of a product and of a
// difference, each rounded to the extended type's 64-bit significand first
// (extended.h).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "numeric/extended.h"

namespace quorvel {

// Rounds toward zero. NaN, and any value whose truncation lies outside the
// int32 range, yields INT32_MIN.
inline std::int32_t trunc32(double value);

// trunc32(value * scale), the product rounded to a 64-bit significand.
inline std::int32_t trunc32_scaled(double value, std::int32_t scale);

// The same by the exact steps alone, without trunc32_scaled's first look at
// the double product: for values such as a recorder's seven-decimal
// attitudes, whose double products are whole about as often as not, where
// that look's branch goes either way at random and costs more time than it
// saves.
inline std::int32_t trunc32_scaled_exactly(double value, std::int32_t scale);

// trunc32((value - whole) * scale); the difference and the product are each
// rounded to a 64-bit significand, never to double.
std::int32_t trunc32_scaled_difference(double value, std::int32_t whole, std::int32_t scale);

// trunc32_scaled_difference(value, trunc32(value), scale): the fraction of a
// time tag in units of 1/scale.
inline std::int32_t trunc32_fraction_scaled(double value, std::int32_t scale);

// a - b in two's complement, wrapping on overflow.
constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The inline cases of the record's fields, for the operands records hold,
// inlined into the encoder; every other operand takes the general steps out
// of line.
namespace detail {

inline constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();

// The range of biased exponents of the doubles from 2^-32 up to 2^32, where
// the record's values lie. Below, a product rounds to zero; above, it is out
// of range.
inline constexpr int record_exponent_low = 1023 - 32;
inline constexpr int record_exponent_high = 1023 + 32;
// Attitude values and fractions lie below 2^20, where the shift that cuts
// the product at its integer place is 33 or more (1075 less the biased
// exponent): the cut lies above the product's lowest 32 bits, and one word
// shift of the upper word makes it.
inline constexpr int scaled_exponent_high = 1023 + 20;

// A truncated magnitude with its sign, under the trunc32 range rule. 2^31
// needs no test of its own: as -2^31 it is in range and as +2^31 it is out,
// and both come out as INT32_MIN. The sign is applied without a branch, as
// attitude values take either sign at random.
inline std::int32_t signed_result(std::uint64_t whole, bool negative) {
    if (whole > std::uint64_t{1} << 31) {
        return out_of_range;
    }
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(negative);
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(whole) ^ mask) - mask);
}

// The record's path: trunc32 of magnitude * factor / 2^shift, the product
// rounded to 64 bits; shift is 21 to 84. Adding half of the product's last
// 64-bit place and cutting at the integer place gives the integer part of the
// rounded product: a carry past the integer place happens exactly when
// rounding reaches the next integer. Ties agree too, as that integer is an
// even multiple of the last place whenever the place lies below 1; when it
// does not, the product is above 2^63 and out of range either way. Half the
// last place is 2^(length - 65), the highest bit of product / 2^64; below 65
// bits the product is exact and there is nothing to add.
//
// The product is taken in two words: its lowest 32 bits, and the bits from
// 2^32 up, below 2^63 as factor <= 2^31. Half the last place is below 2^31,
// so adding it to the lowest 32 bits can only carry into the upper word, and
// from shift 32 on one word shift of that cuts at the integer place. It is
// inlined into both callers, as a call would cost about as much again.
struct SplitProduct {
    std::uint64_t upper;    // the bits from 2^32 up
    std::uint64_t lowest;   // the lowest 32 bits
};

[[gnu::always_inline]] inline SplitProduct split_product(std::uint64_t magnitude, std::uint32_t factor) {
    const std::uint64_t low_product = (magnitude & 0xffffffff) * factor;
    return SplitProduct{(magnitude >> 32) * factor + (low_product >> 32), low_product & 0xffffffff};
}

// The integer part of (product + half) / 2^shift for shift >= 32.
[[gnu::always_inline]] inline std::int32_t cut_from_32(SplitProduct product, std::uint64_t half, int shift,
                                                       bool negative) {
    return signed_result((product.upper + ((product.lowest + half) >> 32)) >> (shift - 32), negative);
}

[[gnu::always_inline]] inline std::int32_t trunc32_product(std::uint64_t magnitude, std::uint32_t factor, int shift,
                                                          bool negative) {
    const SplitProduct product = split_product(magnitude, factor);
    if (shift >= 32) {
        return cut_from_32(product, std::bit_floor(product.upper >> 32), shift, negative);
    }
    // From 2^64 on the integer part would be above 2^32; below, half is 0.
    return product.upper >> 32 != 0 ? out_of_range
                                    : signed_result((product.upper << 32 | product.lowest) >> shift, negative);
}

// trunc32_product for a double's significand (2^52 <= magnitude < 2^53) and
// shift >= 32. The product then has 52 + w or 53 + w bits for a factor of w
// bits, so from w = 13 on half its last place is 2^(w - 13), or twice that
// when the product reaches 2^(52 + w): no search for its highest bit.
[[gnu::always_inline]] inline std::int32_t trunc32_significand_product(std::uint64_t magnitude,
                                                                      std::uint32_t factor, int shift,
                                                                      bool negative) {
    const SplitProduct product = split_product(magnitude, factor);
    const auto width = static_cast<int>(std::bit_width(factor));
    const std::uint64_t half = width >= 13 ? (std::uint64_t{1} << (width - 13)) << (product.upper >> (width + 20))
                                           : std::bit_floor(product.upper >> 32);
    return cut_from_32(product, half, shift, negative);
}

std::int32_t scaled_by_general_steps(double value, std::int32_t scale);

}  // namespace detail

inline std::int32_t trunc32(double value) {
    // Both bounds are doubles; the comparisons are false for NaN.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<std::int32_t>(value);
    }
    return detail::out_of_range;
}

inline std::int32_t trunc32_scaled_exactly(double value, std::int32_t scale) {
    const detail::DoubleParts parts = detail::parts_of(value);
    if (parts.biased >= detail::record_exponent_low && parts.biased < detail::scaled_exponent_high) {
        return detail::trunc32_significand_product(parts.significand(), detail::magnitude_of(scale),
                                                   1075 - parts.biased, parts.negative != (scale < 0));
    }
    return detail::scaled_by_general_steps(value, scale);
}

inline std::int32_t trunc32_scaled(double value, std::int32_t scale) {
    // A product whose double is no whole number truncates as its 64-bit
    // rounding does: no integer lies between the exact product p and its
    // double, nor between p and its 64-bit rounding, for an integer there
    // would be a double nearer p (docs/digit-fields.md proves it). Only a
    // whole double, such as 0.29 * 10^7 = 2900000 where the 64-bit product
    // is 2899999.99..., takes the exact steps.
    const double product = value * static_cast<double>(scale);
    if (product > -2147483649.0 && product < 2147483648.0) {   // trunc32's own range
        const std::int32_t truncated = trunc32(product);
        if (static_cast<double>(truncated) != product) {
            return truncated;
        }
    }
    return trunc32_scaled_exactly(value, scale);
}

inline std::int32_t trunc32_fraction_scaled(double value, std::int32_t scale) {
    const detail::DoubleParts parts = detail::parts_of(value);
    const std::uint32_t factor = detail::magnitude_of(scale);
    // From 2^8 up to 2^31 in magnitude, where time tags lie, the fraction is
    // value's bits below the units place, at most 44 of them, and times a
    // factor below 2^20 it fits in one word: the difference and the product
    // are exact, and truncating is a shift.
    if (parts.biased >= 1023 + 8 && parts.biased < 1023 + 31 && factor < (std::uint32_t{1} << 20)) {
        const int shift = 1075 - parts.biased;
        const std::uint64_t fraction = parts.fraction & ((std::uint64_t{1} << shift) - 1);
        return detail::signed_result((fraction * factor) >> shift, parts.negative != (scale < 0));
    }
    // Elsewhere in trunc32's range, value less its whole part is still a
    // double, exactly: the difference needs no rounding to 64 bits, and the
    // scaling is trunc32_scaled's.
    if (value > -2147483649.0 && value < 2147483648.0) {   // trunc32's own range
        return trunc32_scaled(value - static_cast<double>(trunc32(value)), scale);
    }
    return trunc32_scaled_difference(value, trunc32(value), scale);
}

}  // namespace quorvel
