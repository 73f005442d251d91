#include "numeric/trunc32.h"

#include "numeric/uint128.h"

namespace quorvel {

namespace {

using detail::magnitude_of;
using detail::out_of_range;
using detail::signed_result;
using detail::trunc32_product;
using extended::difference;
using extended::exact;
using extended::round64;
using extended::scaled;

// The integer part of the value, under the trunc32 range rule.
std::int32_t trunc32(const Extended& value) {
    if (value.magnitude == widen(0)) {
        return 0;
    }
    std::uint64_t whole = 0;
    if (value.exponent >= 0) {
        if (value.exponent >= 32 || value.magnitude >= widen(std::uint64_t{1} << 32)) {
            return out_of_range;
        }
        whole = value.magnitude.low << value.exponent;
    } else if (value.exponent > -128) {
        const Uint128 shifted = value.magnitude >> -value.exponent;
        if (shifted.high != 0) {
            return out_of_range;
        }
        whole = shifted.low;
    }
    return signed_result(whole, value.negative);
}

}  // namespace

namespace detail {

std::int32_t scaled_by_general_steps(double value, std::int32_t scale) {
    if (!extended::is_finite(value)) {
        return out_of_range;
    }
    return trunc32(round64(scaled(exact(value), scale)));
}

}  // namespace detail

namespace {

[[gnu::noinline]] std::int32_t scaled_difference_by_general_steps(double value, std::int32_t whole,
                                                                  std::int32_t scale) {
    if (!extended::is_finite(value)) {
        return out_of_range;
    }
    return trunc32(round64(scaled(round64(difference(value, whole)), scale)));
}

}  // namespace

std::int32_t trunc32_scaled_difference(double value, std::int32_t whole, std::int32_t scale) {
    const detail::DoubleParts parts = detail::parts_of(value);
    if (parts.biased >= detail::record_exponent_low && parts.biased < detail::record_exponent_high) {
        // The difference in two's complement, exact, in units of value's
        // last place: |whole| * 2^84 fits with room to spare.
        const int shift = 1075 - parts.biased;
        const std::uint64_t significand = parts.significand();
        const std::uint64_t value_mask = 0 - static_cast<std::uint64_t>(parts.negative);
        // Both operands sign-extended to two words.
        const Uint128 signed_value{value_mask, (significand ^ value_mask) - value_mask};
        const Uint128 signed_whole{0 - static_cast<std::uint64_t>(whole < 0),
                                   static_cast<std::uint64_t>(static_cast<std::int64_t>(whole))};
        const Uint128 difference = signed_value - (signed_whole << shift);
        const bool negative = (difference.high >> 63) != 0;
        const Uint128 magnitude = negative ? widen(0) - difference : difference;
        // Up to 64 bits the difference needs no rounding; the fraction of a
        // time tag always fits.
        if (magnitude.high == 0) {
            return trunc32_product(magnitude.low, magnitude_of(scale), shift, negative != (scale < 0));
        }
    }
    return scaled_difference_by_general_steps(value, whole, scale);
}

}  // namespace quorvel
