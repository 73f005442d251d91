// A record's fields straight from the decimal digits of a line's numbers,
// which the fast path has read already, in place of the 64-bit-significand
// arithmetic on the doubles. Each function gives exactly the field that the
// arithmetic on the double would give (docs/digit-fields.md proves it), or
// nothing where its proof does not reach: the caller then takes the general
// way for the line.
//
// Every function takes the number's digits and, where it needs it, the
// double nearest to them, as the reader converts it: the decimal value and
// its double together tell on which side of a whole unit the 64-bit product
// falls, with one fused multiply-add.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "numeric/trunc32.h"
#include "reader/egi_sample.h"
#include "reader/line/digit_conversion.h"
#include "numeric/powers_of_ten.h"
#include "platform/processor.h"
#include "record/record_writer.h"

namespace quorvel {

// A decimal number as written, without an exponent: 224712.010 is the
// digits 224712010 with 3 decimals. Leading zeros do not count.
struct DecimalDigits {
    std::uint64_t digits = 0;
    int decimals = 0;        // how many of the digits follow the point
    bool negative = false;   // written with a '-'
};

namespace from_digits {

// The most decimals that the time and attitude rules take. The fast path
// reads no more.
inline constexpr int max_decimals = 8;

namespace detail {

// Half the spacing of 64-bit significands just below the integer k, where
// a product just below k rounds up to k: 2^(m - 65) for k in (2^(m-1), 2^m],
// which is 2^(bit_width(k - 1) - 65). For k = 0 it gives 2^-33, harmless:
// a residual against 0 is 0 (docs/digit-fields.md).
inline double half_spacing_below(std::uint32_t k) {
    const auto width = static_cast<std::uint64_t>(std::bit_width(k - 1U));
    return std::bit_cast<double>((1023 - 65 + width) << 52);
}

// The whole units of a product value * scale in 64 bits, where value lies
// within half an ulp of the decimal u / scale and ceiling is the ceiling of
// u: ceiling less one when the exact product lies more than half a 64-bit
// spacing below ceiling. The residual is exact where u is an integer, and
// far above the half spacing where it is not.
inline std::uint32_t whole_units(double value, double scale, std::uint32_t ceiling) {
    const double residual = std::fma(-value, scale, static_cast<double>(ceiling));
    return ceiling - (residual > half_spacing_below(ceiling) ? 1U : 0U);
}

// The whole seconds a time tag with this many decimals may have, so that
// its double's error stays below one unit of its last decimal, and below
// what separates a sub-microsecond rest from the next microsecond.
inline constexpr std::array<double, max_decimals + 1> time_limits = {
    0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p30, 0x1p27,
};

// The greatest digits of an attitude value with this many decimals whose
// scaled magnitude (rounded up) is at most 2^31: above, the field is out of
// range whatever the rounding.
inline constexpr std::array<std::uint64_t, max_decimals + 1> attitude_limits = [] {
    std::array<std::uint64_t, max_decimals + 1> limits{};
    for (std::size_t decimals = 0; decimals <= max_decimals; ++decimals) {
        limits[decimals] = (std::uint64_t{1} << 31) * 10 / powers_of_ten.integers[max_decimals - decimals];
    }
    return limits;
}();

}  // namespace detail

// The number's double: its digits divided by a power of ten, one correctly
// rounded division where both are exact doubles, the sign set after (so
// -0 stays -0). The fast path's conversion, and att3's field.
inline std::optional<double> nearest_double(const DecimalDigits& number) {
    if (number.digits >= std::uint64_t{1} << 53 || number.decimals < 0 || number.decimals > 22) {
        return std::nullopt;
    }
    const double magnitude =
        static_cast<double>(number.digits) / powers_of_ten.doubles[static_cast<std::size_t>(number.decimals)];
    return number.negative ? -magnitude : magnitude;
}

// trunc32(fmod(time, 86400)) - leapsec, wrapping: the whole seconds modulo a
// day, less the leap seconds. time is the double nearest to the digits.
inline std::optional<std::int32_t> second_of_day(const DecimalDigits& digits, double time, std::int32_t leapsec) {
    if (digits.decimals < 0 || digits.decimals > max_decimals ||
        !(std::fabs(time) < detail::time_limits[static_cast<std::size_t>(digits.decimals)])) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::uint32_t>(std::fabs(time));   // the whole digits
    return wrapping_sub(quorvel::detail::signed_result(whole % 86400, digits.negative), leapsec);
}

// trunc32((time - trunc32(time)) * 10^6), the difference and the product in
// 64 bits: the fraction's digits scaled to six places (rounded up past six),
// less one where the double's fraction times 10^6 rounds below them.
inline std::optional<std::int32_t> microsecond(const DecimalDigits& digits, double time) {
    if (digits.decimals < 0 || digits.decimals > max_decimals ||
        !(std::fabs(time) < detail::time_limits[static_cast<std::size_t>(digits.decimals)])) {
        return std::nullopt;
    }
    const double magnitude = std::fabs(time);
    const auto whole = static_cast<std::uint32_t>(magnitude);
    const auto decimals = static_cast<std::size_t>(digits.decimals);
    const auto fraction = static_cast<std::uint32_t>(digits.digits - std::uint64_t{whole} * powers_of_ten.integers[decimals]);
    const std::uint32_t hundredths = fraction * static_cast<std::uint32_t>(powers_of_ten.integers[max_decimals - decimals]);
    const std::uint32_t ceiling = (hundredths + 99) / 100;
    const std::uint32_t units = detail::whole_units(magnitude - static_cast<double>(whole), 1e6, ceiling);
    return quorvel::detail::signed_result(units, digits.negative);
}

// trunc32(attitude * 10^7), the product in 64 bits, for att1 and att2: the
// digits scaled to seven decimals (rounded up past seven), less one where
// the double times 10^7 rounds below them.
inline std::optional<std::int32_t> scaled_attitude(const DecimalDigits& digits, double attitude) {
    if (digits.decimals < 0 || digits.decimals > max_decimals) {
        return std::nullopt;
    }
    const auto decimals = static_cast<std::size_t>(digits.decimals);
    if (digits.digits > detail::attitude_limits[decimals]) {
        return quorvel::detail::out_of_range;
    }
    const std::uint64_t tenths = digits.digits * powers_of_ten.integers[max_decimals - decimals];
    const auto ceiling = static_cast<std::uint32_t>((tenths + 9) / 10);
    return quorvel::detail::signed_result(detail::whole_units(std::fabs(attitude), 1e7, ceiling), digits.negative);
}

// scaled_attitude for a number of at most seven decimals, given as its units
// of 10^-7 (the digits scaled to seven decimals, an exact integer with the
// value's sign) and its double. The residual of the 64-bit product against
// the units, exact in one fused multiply-add, is here taken in two exact
// products: the scale's odd part needs at most 17 bits (10^7 = 2^7 * 78125,
// 10^6 = 2^6 * 15625), so the value's first 36 significant bits and its last
// 17, each times the scale, are exact; the units less the first product
// are exact as they lie within a factor of two, and less the second it is
// the residual rounded once, without a fused multiply-add, which SSE2 and
// the hosts of the fallback may not have. Half the spacing below the units is
// taken from the exponent of the units less a half, which lies in the
// units' own binade but when they are a power of two.
namespace detail {

// A double's sign, exponent and first 35 stored significand bits: its
// first 36 significant bits.
inline constexpr std::uint64_t high_bits = 0xFFFFFFFFFFFE0000U;
inline constexpr double attitude_scale = 1e7;
inline constexpr std::uint64_t exponent_bits = 0x7FF0000000000000U;
// The power of two of the units less a half (its exponent bits alone)
// times this is the half spacing: exact, a power of two.
inline constexpr double spacing_scale = 0x1p-64;

// The whole seconds from which SSE2 takes a time tag's microseconds from a
// product in a double.
inline constexpr double product_rule_seconds = 0x1p15;

}  // namespace detail

namespace fallback {

inline std::int32_t scaled_from_units(double attitude, double units) {
    const double value = std::fabs(attitude);
    const double whole = std::fabs(units);
#if defined(FP_FAST_FMA)
    // The host's fused multiply-add, in hardware.
    const double residual = std::fma(-value, detail::attitude_scale, whole);
#else
    const double high = std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) & detail::high_bits);
    const double low = value - high;
    const double residual = (whole - high * detail::attitude_scale) - low * detail::attitude_scale;
#endif
    const double power = std::bit_cast<double>(std::bit_cast<std::uint64_t>(whole - 0.5) & detail::exponent_bits);
    const double half = power * detail::spacing_scale;
    const double truncated = residual > half ? whole - 1.0 : whole;
    // From 2^31 on, either sign: INT32_MIN (2^31 is in range only as -2^31).
    if (!(truncated < 0x1p31)) {
        return quorvel::detail::out_of_range;
    }
    return quorvel::detail::signed_result(static_cast<std::uint64_t>(truncated), std::signbit(units));
}

inline void scaled_from_units(double att1, double att2, double att1_units, double att2_units, std::int32_t& att1_scaled,
                              std::int32_t& att2_scaled) {
    att1_scaled = scaled_from_units(att1, att1_units);
    att2_scaled = scaled_from_units(att2, att2_units);
}

}  // namespace fallback

#if defined(QUORVEL_SSE2)

namespace sse2 {

using quorvel::sse2::kept;

// The two lanes' fields from their whole units (without sign) and the
// residual of each product against them: the units less one where the
// residual exceeds half the spacing below them. The conversion with
// truncation gives INT32_MIN for a magnitude from 2^31 on, as the range rule
// does, and the sign is that of signs, -0 included. The fields are the two
// low lanes.
inline __m128i fields_from_residuals(__m128d whole, __m128d residual, __m128d signs) {
    const __m128d less_half = _mm_sub_pd(whole, kept(_mm_set1_pd(0.5)));
    const __m128d half = _mm_mul_pd(
        _mm_and_pd(less_half, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(detail::exponent_bits)))),
        kept(_mm_set1_pd(detail::spacing_scale)));
    const __m128d truncated = _mm_sub_pd(whole, _mm_and_pd(_mm_cmpgt_pd(residual, half), kept(_mm_set1_pd(1.0))));
    return _mm_cvttpd_epi32(_mm_or_pd(truncated, signs));
}

// whole - value * scale, exact, rounded once, as in fallback::scaled_from_units:
// the value split into its first 36 significant bits and the rest, each
// product with the scale exact.
inline __m128d residual(__m128d value, __m128d scale, __m128d whole) {
    const __m128d high =
        _mm_and_pd(value, kept(_mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(detail::high_bits)))));
    const __m128d low = _mm_sub_pd(value, high);
    return _mm_sub_pd(_mm_sub_pd(whole, _mm_mul_pd(high, scale)), _mm_mul_pd(low, scale));
}

// fallback::scaled_from_units in the two lanes of a vector.
inline void scaled_from_units(double att1, double att2, double att1_units, double att2_units, std::int32_t& att1_scaled,
                              std::int32_t& att2_scaled) {
    const __m128d magnitude_bits = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d units = _mm_set_pd(att2_units, att1_units);
    const __m128d value = _mm_and_pd(_mm_set_pd(att2, att1), magnitude_bits);
    const __m128d whole = _mm_and_pd(units, magnitude_bits);
    const __m128d scale = kept(_mm_set1_pd(detail::attitude_scale));
    const __m128i scaled =
        fields_from_residuals(whole, residual(value, scale, whole), _mm_andnot_pd(magnitude_bits, units));
    att1_scaled = _mm_cvtsi128_si32(scaled);
    att2_scaled = _mm_cvtsi128_si32(_mm_shuffle_epi32(scaled, 1));
}

// The time tag's sign and the leap seconds as the second of day and the
// microseconds apply them, made once for a run of lines, which share the
// sign: a field's signed value is (magnitude ^ mask) - mask, wrapping.
struct TimeSign {
    std::uint32_t mask = 0;          // all ones for a negative time tag
    std::uint32_t second_bias = 0;   // -mask - leapsec, what the second of day adds
};

inline TimeSign time_sign(bool negative, std::int32_t leapsec) {
    const std::uint32_t mask = 0U - static_cast<std::uint32_t>(negative);
    return {mask, 0U - mask - static_cast<std::uint32_t>(leapsec)};
}

// A record's four int32 fields that change, as two 64-bit words, the first
// field of each in its upper half: each word stored big-endian gives its
// fields' bytes in record order.
struct FieldWords {
    std::uint64_t time;        // second_of_day, microsecond
    std::uint64_t attitudes;   // att1_scaled, att2_scaled
};

// The words of the four fields in record order in a vector's lanes.
inline FieldWords words_of(__m128i fields) {
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(fields));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(fields, fields)));
    return {std::rotl(low, 32), std::rotl(high, 32)};
}

// A layout's signs as the record's fields take them, made once for a run of
// lines, which share them.
struct LayoutSigns {
    __m128d attitudes;   // the sign bits of att2 and att1, in that order
    __m128d second;      // those of the pair (att2, att3)
    TimeSign time;
};

// The signs from those of the pairs (time, att1) and (att2, att3).
inline LayoutSigns layout_signs(__m128d first_signs, __m128d second_signs, std::int32_t leapsec) {
    const bool time_negative = (_mm_movemask_pd(first_signs) & 1) != 0;
    return {_mm_shuffle_pd(second_signs, first_signs, 2), second_signs, time_sign(time_negative, leapsec)};
}

// record_fields below for a time tag under 2^15 s, each field's rule in a
// vector lane: the microseconds and att1 share one.
inline __m128i fields_by_residuals(const quorvel::sse2::PairNumbers& first, const quorvel::sse2::PairNumbers& second,
                                   const LayoutSigns& signs, std::int32_t second_of_day, double seconds) {
    const auto time_sign_bit = static_cast<std::int64_t>(std::uint64_t{signs.time.mask & 1U} << 63);
    const __m128d first_signs = _mm_shuffle_pd(_mm_castsi128_pd(_mm_cvtsi64_si128(time_sign_bit)), signs.attitudes, 2);
    const __m128d second_signs = signs.second;
    // Lanes of (microsecond, att1): the time's units are a multiple of ten.
    const __m128d whole = _mm_div_pd(_mm_sub_pd(first.units, _mm_set_sd(seconds * 1e7)), kept(_mm_set_pd(1.0, 10.0)));
    const __m128d value = _mm_sub_pd(first.magnitudes, _mm_set_sd(seconds));
    const __m128d scales = kept(_mm_set_pd(detail::attitude_scale, 1e6));
    const __m128i time_att1 = fields_from_residuals(whole, residual(value, scales, whole), first_signs);
    // Lanes of (att2, att3): att3's lane is not used.
    const __m128d scale = kept(_mm_set1_pd(detail::attitude_scale));
    const __m128i att2 =
        fields_from_residuals(second.units, residual(second.magnitudes, scale, second.units), second_signs);
    const __m128i upper = _mm_slli_si128(_mm_unpacklo_epi64(time_att1, att2), 4);
    return _mm_or_si128(upper, _mm_cvtsi32_si128(second_of_day));
}

// The four int32 fields of a record that change, as their words, from the
// numbers of a line whose time tag, att1 and att2 have their units: the
// pairs (time, att1) and (att2, att3) as the fast path reads them, units of
// 10^-7 and magnitudes, and the layout's signs. The rules are those of
// avx2::record_fields below, but for the microseconds of a time tag from
// 2^15 s on, the truncation of a product in a double.
inline FieldWords record_fields(const quorvel::sse2::PairNumbers& first, const quorvel::sse2::PairNumbers& second,
                                const LayoutSigns& signs) {
    const double magnitude = _mm_cvtsd_f64(first.magnitudes);
    const std::int32_t whole_seconds = _mm_cvttsd_si32(first.magnitudes);   // below 10^8
    const auto seconds = static_cast<double>(whole_seconds);
    // The whole days, W / 86400 rounded down, as in avx2::record_fields with
    // the product and the sum rounded apart: within 2^-41 of the quotient.
    const auto days = static_cast<std::uint32_t>(_mm_cvttsd_si32(_mm_set_sd(seconds * (1.0 / 86400.0) + 0x1p-20)));
    const auto second_of_day = static_cast<std::int32_t>(
        ((static_cast<std::uint32_t>(whole_seconds) - days * 86400U) ^ signs.time.mask) + signs.time.second_bias);
    if (!(magnitude >= detail::product_rule_seconds)) {
        return words_of(fields_by_residuals(first, second, signs, second_of_day, seconds));
    }
    // From 2^15 s on, the fraction's product with 10^6 in a double has the
    // whole part of the 64-bit product: the fraction is a multiple of
    // 2^-37, so the exact product is an integer or at least 2^-31 from one,
    // beyond the double's rounding (2^-34) and the 64-bit one (2^-45).
    const auto microseconds = static_cast<std::uint32_t>(_mm_cvttsd_si32(_mm_set_sd((magnitude - seconds) * 1e6)));
    const std::uint32_t microsecond = (microseconds ^ signs.time.mask) - signs.time.mask;
    // att2 and att1 in the two lanes of one vector, so that the first
    // 64 bits of their fields make their word.
    const __m128d whole = _mm_shuffle_pd(second.units, first.units, 2);
    const __m128d value = _mm_shuffle_pd(second.magnitudes, first.magnitudes, 2);
    const __m128d scale = kept(_mm_set1_pd(detail::attitude_scale));
    const __m128i attitudes = fields_from_residuals(whole, residual(value, scale, whole), signs.attitudes);
    return {std::uint64_t{static_cast<std::uint32_t>(second_of_day)} << 32 | microsecond,
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(attitudes))};
}

// record_fields from a sample the fast path read whole, with its units.
inline FieldWords record_fields(const EgiSample& sample, std::int32_t leapsec) {
    const __m128d magnitude_bits = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d first_values = _mm_set_pd(sample.att1, sample.time);
    const __m128d second_values = _mm_set_pd(sample.att3, sample.att2);
    const quorvel::sse2::PairNumbers first{_mm_and_pd(_mm_set_pd(sample.att1_units, sample.time_units), magnitude_bits),
                            _mm_and_pd(first_values, magnitude_bits)};
    const quorvel::sse2::PairNumbers second{_mm_and_pd(_mm_set_pd(0.0, sample.att2_units), magnitude_bits),
                             _mm_and_pd(second_values, magnitude_bits)};
    const __m128d first_signs = _mm_andnot_pd(magnitude_bits, first_values);
    const __m128d second_signs = _mm_andnot_pd(magnitude_bits, second_values);
    return record_fields(first, second, layout_signs(first_signs, second_signs, leapsec));
}

// The same fields into a record's place, laid out by lay_out.
inline void put_record_fields(char* place, const EgiSample& sample, std::int32_t leapsec) {
    const FieldWords words = record_fields(sample, leapsec);
    quorvel::sse2::put_big_endian_fields(place, words.time, words.attitudes);
}

}  // namespace sse2

using sse2::scaled_from_units;

#if defined(QUORVEL_AVX2)

namespace avx2 {

using quorvel::avx2::kept;

// sse2::scaled_from_units with the residual in one fused multiply-add.
QUORVEL_AVX2_TARGET inline void scaled_from_units(double att1, double att2, double att1_units, double att2_units,
                                                  std::int32_t& att1_scaled, std::int32_t& att2_scaled) {
    const __m128d magnitude_bits = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d units = _mm_set_pd(att2_units, att1_units);
    const __m128d value = _mm_and_pd(_mm_set_pd(att2, att1), magnitude_bits);
    const __m128d whole = _mm_and_pd(units, magnitude_bits);
    const __m128d residual = _mm_fnmadd_pd(value, _mm_set1_pd(detail::attitude_scale), whole);
    const __m128i scaled = sse2::fields_from_residuals(whole, residual, _mm_andnot_pd(magnitude_bits, units));
    att1_scaled = _mm_cvtsi128_si32(scaled);
    att2_scaled = _mm_cvtsi128_si32(_mm_shuffle_epi32(scaled, 1));
}

// The four int32 fields of a record that change, in one vector and in record
// order (second_of_day, microsecond, att1_scaled, att2_scaled), from the
// numbers of a line whose time tag, att1 and att2 have their units, each in
// the lane of its field (the time tag in the first two): their units of
// 10^-7 (u, u, K1, K2), their magnitudes and their signs.
//
// The time tag's units give its whole seconds W = floor(u / 10^7), the
// floor of its double (the quotient's rounding cannot reach the next
// integer: u has at most six decimals and lies below 10^15, so its fraction
// is a multiple of 10^-6 far above the rounding), and its microseconds'
// ceiling c = (u - W 10^7) / 10, exact. W is trunc32 of the time tag; its
// remainder by 86400, exact in the same way, is the second of day before the
// sign and the leap seconds. The microseconds, att1 and att2 are then each a
// units rule in one lane: c or c - 1 by the residual of (|t| - W) 10^6
// (|t| - W is exact), and the attitudes by theirs. The second of day takes
// no rule: its lane subtracts nothing.
QUORVEL_AVX2_TARGET inline __m128i record_fields(__m256d time_first_units, __m256d time_first, __m256d signs,
                                                 __m128i leapsec) {
    const __m256d first_two = _mm256_castsi256_pd(_mm256_set_epi64x(0, 0, -1, -1));
    const __m256d seconds = _mm256_and_pd(_mm256_floor_pd(time_first), first_two);   // W, W, 0, 0
    // The whole days, W / 86400 rounded down: W < 2^27 times the double
    // nearest 1 / 86400 lies within 2^-42 of the quotient, which lies at
    // least 1 / 86400 below the next integer; 2^-20 more lifts an exact
    // multiple of 86400 above its integer and no other quotient past the next.
    const __m256d days = _mm256_floor_pd(
        _mm256_fmadd_pd(seconds, kept(_mm256_set1_pd(1.0 / 86400.0)), kept(_mm256_set1_pd(0x1p-20))));
    const __m256d minuend = _mm256_blend_pd(time_first_units, seconds, 0x1);   // W, u, K1, K2
    const __m256d count = _mm256_blend_pd(seconds, days, 0x1);                 // days, W, 0, 0
    // The microseconds' ceiling (u - W 10^7) / 10: an integer below 10^6
    // times the double nearest 0.1 lies within 2^-31 of it, and rounding to
    // the nearest integer leaves it exact. The other lanes are integers.
    const __m256d whole = _mm256_round_pd(
        _mm256_mul_pd(_mm256_fnmadd_pd(count, _mm256_set_pd(0.0, 0.0, 1e7, 86400.0), minuend),
                      _mm256_set_pd(1.0, 1.0, 0.1, 1.0)),
        _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d value = _mm256_sub_pd(time_first, seconds);
    const __m256d scale = _mm256_set_pd(detail::attitude_scale, detail::attitude_scale, 1e6, 0.0);
    const __m256d residual = _mm256_fnmadd_pd(value, scale, whole);
    const __m256d less_half = _mm256_sub_pd(whole, kept(_mm256_set1_pd(0.5)));
    const __m256d half = _mm256_mul_pd(
        _mm256_and_pd(less_half,
                      _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<std::int64_t>(detail::exponent_bits)))),
        kept(_mm256_set1_pd(detail::spacing_scale)));
    const __m256d ones = _mm256_set_pd(1.0, 1.0, 1.0, 0.0);
    const __m256d truncated = _mm256_sub_pd(whole, _mm256_and_pd(_mm256_cmp_pd(residual, half, _CMP_GT_OQ), ones));
    const __m128i fields = _mm256_cvttpd_epi32(_mm256_or_pd(truncated, signs));
    return _mm_sub_epi32(fields, leapsec);
}

// record_fields from a sample the fast path read whole, with its units.
QUORVEL_AVX2_TARGET inline __m128i record_fields(const EgiSample& sample, std::int32_t leapsec) {
    const __m256d magnitude_bits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d values = _mm256_set_pd(sample.att2, sample.att1, sample.time, sample.time);
    const double time_units = std::fabs(sample.time_units);
    const __m256d units =
        _mm256_set_pd(std::fabs(sample.att2_units), std::fabs(sample.att1_units), time_units, time_units);
    return record_fields(units, _mm256_and_pd(values, magnitude_bits), _mm256_andnot_pd(magnitude_bits, values),
                         _mm_cvtsi32_si128(leapsec));
}

// The same fields into a record's place, laid out by lay_out.
QUORVEL_AVX2_TARGET inline void put_record_fields(char* place, const EgiSample& sample, std::int32_t leapsec) {
    quorvel::avx2::put_big_endian_fields(place, record_fields(sample, leapsec));
}

}  // namespace avx2

#endif

#else

using fallback::scaled_from_units;

#endif

}  // namespace from_digits

}  // namespace quorvel
