#include "numeric/extended.h"

#include <bit>

namespace quorvel {

// The record format was defined by a converter that evaluated these
// expressions in the x87 80-bit type: a 64-bit significand, round to nearest,
// ties to even. Rounding toward zero magnifies any rounding difference into a
// whole unit (0.29 * 1e7 is 2899999.99... in 64 bits but exactly 2900000 in
// double), so only that rounding gives the defined bytes. long double is that type on x86
// alone (113 bits on aarch64 and s390x, plain double elsewhere), so the
// arithmetic below does the same rounding on integers, in 64-bit words that
// every compiler has, 32-bit ones included.

namespace {

using detail::magnitude_of;

// value / 2^shift rounded to nearest, ties to even; shift >= 1.
Uint128 shift_right_rounded(Uint128 value, int shift) {
    if (shift > 128) {
        return widen(0);   // below half of the last place kept
    }
    const Uint128 kept = shift == 128 ? widen(0) : value >> shift;
    const Uint128 half = widen(1) << (shift - 1);
    const Uint128 rest = low_bits(value, shift);
    return kept + widen(rest > half || (rest == half && (kept.low & 1) != 0) ? 1 : 0);
}

// value / 2^shift toward zero, with any bit shifted out kept as a 1 in the
// last place (a sticky bit); shift >= 1. Callers use it only where the result
// has at least 66 bits, so that last place lies at least two places below
// where rounding to 64 bits cuts: it then lies strictly between the same two
// rounding boundaries as the exact value, and rounds the same way.
Uint128 shift_right_sticky(Uint128 value, int shift) {
    if (shift >= 128) {
        return widen(value != widen(0) ? 1 : 0);
    }
    return (value >> shift) | widen(low_bits(value, shift) != widen(0) ? 1 : 0);
}

// Adds two signed magnitudes in the same units.
Extended add(bool a_negative, Uint128 a, bool b_negative, Uint128 b, int exponent) {
    if (a_negative == b_negative) {
        return Extended{a + b, exponent, a_negative};
    }
    if (a == b) {
        return Extended{widen(0), exponent, false};   // x - x is +0
    }
    return a > b ? Extended{a - b, exponent, a_negative} : Extended{b - a, exponent, b_negative};
}

}  // namespace

namespace extended {

bool is_finite(double value) { return detail::parts_of(value).biased != 0x7ff; }

Extended exact(double value) {
    const detail::DoubleParts parts = detail::parts_of(value);
    // Subnormals have no hidden bit and the exponent of the smallest normals.
    return Extended{
        widen(parts.biased != 0 ? parts.significand() : parts.fraction),
        (parts.biased != 0 ? parts.biased : 1) - 1075,
        parts.negative,
    };
}

Extended round64(const Extended& value) {
    const int length = bit_length(value.magnitude);
    if (length <= 64) {
        return value;
    }
    const int shift = length - 64;
    return Extended{shift_right_rounded(value.magnitude, shift), value.exponent + shift, value.negative};
}

Extended difference(double value, std::int32_t whole) {
    const Extended v = exact(value);
    const bool w_negative = whole > 0;   // the sign of -whole
    const Uint128 w = widen(magnitude_of(whole));
    if (v.magnitude == widen(0)) {
        // -0 - 0 is -0; otherwise the sign of -whole.
        return Extended{w, 0, whole == 0 ? v.negative : w_negative};
    }
    // |whole| < 2^32, and 2^90 units of the result leave room for the sum.
    constexpr int frame = 90;
    if (v.exponent > 64) {
        // |value| >= 2^116: whole is cut, in units of 2^(exponent - 64).
        const int unit = v.exponent - 64;
        return add(v.negative, v.magnitude << 64, w_negative, shift_right_sticky(w, unit), unit);
    }
    if (v.exponent >= 0) {
        return add(v.negative, v.magnitude << v.exponent, w_negative, w, 0);
    }
    if (v.exponent >= -frame) {
        return add(v.negative, v.magnitude, w_negative, w << -v.exponent, v.exponent);
    }
    if (w == widen(0)) {
        return v;
    }
    // |value| < 2^-37 <= |whole| / 2^37: value is cut, in units of 2^-90.
    return add(v.negative, shift_right_sticky(v.magnitude, -frame - v.exponent), w_negative, w << frame,
               -frame);
}

Extended scaled(const Extended& value, std::int32_t scale) {
    return Extended{value.magnitude * magnitude_of(scale), value.exponent, value.negative != (scale < 0)};
}

// The dividend is widened to 127 bits first, so the quotient has over 64 bits and the remainder goes
// into a sticky bit.
Extended quotient(const Extended& value, std::uint32_t divisor) {
    if (value.magnitude == widen(0)) {
        return value;
    }
    const int shift = 127 - bit_length(value.magnitude);
    const Uint128Division division = divide(value.magnitude << shift, divisor);
    const Uint128 sticky = widen(division.remainder != 0 ? 1 : 0);
    return round64(Extended{division.quotient | sticky, value.exponent - shift, value.negative});
}

double to_double(const Extended& value) {
    std::uint64_t bits = 0;
    if (value.magnitude != widen(0)) {
        const int top = value.exponent + bit_length(value.magnitude) - 1;   // 2^top <= |value|
        const int last = top - 52 > -1074 ? top - 52 : -1074;              // place of the last bit kept
        const int shift = last - value.exponent;
        const std::uint64_t kept =
            (shift > 0 ? shift_right_rounded(value.magnitude, shift) : value.magnitude << -shift).low;
        constexpr std::uint64_t infinity = std::uint64_t{0x7ff} << 52;
        if (top > 1023) {
            bits = infinity;
        } else if (top >= -1022) {
            // kept includes the hidden bit (2^52), which adds one to the
            // biased exponent; a carry to 2^53 adds another, as it should.
            bits = (static_cast<std::uint64_t>(top + 1022) << 52) + kept;
            bits = bits < infinity ? bits : infinity;
        } else {
            bits = kept;   // subnormal, or the smallest normal after a carry
        }
    }
    if (value.negative) {
        bits |= std::uint64_t{1} << 63;
    }
    return std::bit_cast<double>(bits);
}

}  // namespace extended

LeapAdjusted leap_adjusted(double time, std::int32_t leapsec) {
    if (!extended::is_finite(time)) {
        return LeapAdjusted{time, time, time};
    }
    // Each quotient is taken of the 64-bit x and rounded to 64 bits before it
    // is rounded to double: two roundings, as the summary is defined.
    const Extended x = extended::round64(extended::difference(time, leapsec));
    return LeapAdjusted{extended::to_double(x), extended::to_double(extended::quotient(x, 60)),
                        extended::to_double(extended::quotient(x, 3600))};
}

}  // namespace quorvel
