// What the hot loop's forms share of the record fields they take straight
// from a line's units (its numbers' digits, as exact integers), in place of
// the 64-bit-significand arithmetic on the doubles: each rule gives exactly
// the field that arithmetic gives (docs/digit-fields.md proves it).
//
// A scaled attitude is its units less one where the exact product of its
// double and the scale lies more than half a 64-bit spacing below them: the
// residual, units less product, tells, and half the spacing below the units
// is taken from the exponent of the units less a half, which lies in the
// units' own binade but when they are a power of two.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/trunc32.h"

namespace quorvel::digit_fields {

inline constexpr double attitude_scale = 1e7;
inline constexpr double microsecond_scale = 1e6;
// A double's sign, exponent and first 35 stored significand bits: its first
// 36 significant bits. The odd part of 10^7 and 10^6 needs at most 17 bits
// (10^7 = 2^7 * 78125, 10^6 = 2^6 * 15625), so each half of a value split
// there, times the scale, is exact: the residual without a fused
// multiply-add.
inline constexpr std::uint64_t high_bits = 0xFFFFFFFFFFFE0000U;
inline constexpr std::uint64_t exponent_bits = 0x7FF0000000000000U;
// The power of two of the units less a half (its exponent bits alone)
// times this is the half spacing: exact, a power of two.
inline constexpr double spacing_scale = 0x1p-64;

// The whole seconds from which a time tag's microseconds are the truncation
// of (|t| - W) 10^6 in a double: the fraction is a multiple of 2^-37, so the
// exact product is an integer or at least 2^-31 from one, beyond the
// double's rounding (2^-34) and the 64-bit one (2^-45).
inline constexpr double product_rule_seconds = 0x1p15;

// Half the 64-bit spacing just below whole, an integer of at least 1.
inline double half_spacing_below(double whole) {
    const auto power = std::bit_cast<double>(std::bit_cast<std::uint64_t>(whole - 0.5) & exponent_bits);
    return power * spacing_scale;
}

// The field of whole units (without sign, an integer) whose product's
// residual is residual: the units less one where it exceeds the half
// spacing, with the sign negative gives; INT32_MIN from 2^31 on, either sign
// (trunc32's range rule on the signed whole number).
inline std::int32_t field_from_residual(double whole, double residual, bool negative) {
    const double truncated = residual > half_spacing_below(whole) ? whole - 1.0 : whole;
    return trunc32(negative ? -truncated : truncated);
}

}  // namespace quorvel::digit_fields
