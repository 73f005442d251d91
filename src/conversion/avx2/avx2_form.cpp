// The AVX2 form of the hot loop, for x86-64 processors with AVX2 and FMA:
// a line checked against the layout 32 bytes a step, its four numbers read
// in one 256-bit vector, and the four fields that change from the numbers'
// units with one fused multiply-add residual each, stored with one byte
// shuffle. This file alone is compiled for AVX2 and FMA; its code is its own
// (an unnamed namespace, the shared driver included into it, and every
// shared inline function it calls inlined), so that no code made for AVX2
// can be picked by the linker for another file, which a processor without
// AVX2 runs (tests/conversion/form_symbols.cmake checks the object).
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "conversion/form.h"
#include "conversion/forms.h"
#include "record/digit_fields.h"

namespace quorvel {

namespace {

namespace rules = digit_fields;

// A vector constant as the optimiser must keep it: whole, in a register or
// in memory, not rebuilt from a scalar at each use in a loop.
[[gnu::always_inline]] inline __m256d in_register(__m256d value) {
    __asm__("" : "+x"(value));
    return value;
}

// The loop's constants that the optimiser would otherwise rebuild at every
// line, made once for a stretch through in_register.
struct Constants {
    __m256d two_52 = in_register(_mm256_set1_pd(0x1p52));
    __m256d day_reciprocal = in_register(_mm256_set1_pd(1.0 / 86400.0));
    __m256d half = in_register(_mm256_set1_pd(0.5));
    __m256d spacing_scale = in_register(_mm256_set1_pd(rules::spacing_scale));
};

// Each byte less the layout's, as an unsigned byte, must not exceed its
// allowance (LineLayout): one saturating subtraction a 32-byte step.
template <int steps>
[[gnu::always_inline]] inline bool line_fits(const char* window, const KeptLayout& kept) {
    const LineLayout& layout = kept.layout;
    __m256i excess = _mm256_setzero_si256();
    for (int part = 0; part < 2; ++part) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32 * part));
        const __m256i expected = _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.bytes.data() + 32 * part));
        const __m256i allowance =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.allowance.data() + 32 * part));
        excess = _mm256_or_si256(excess, _mm256_subs_epu8(_mm256_sub_epi8(bytes, expected), allowance));
    }
    return _mm256_testz_si256(excess, excess) != 0;
}

inline constexpr int step_size = 32;

// line_key's bits, 32 bytes a step: a digit is a byte whose distance above
// '0', as an unsigned byte, is at most 9.
[[gnu::always_inline]] inline LineKey window_key(const char* line) {
    std::uint64_t nondigits = 0;
    std::uint64_t minus = 0;
    std::uint64_t feeds = 0;
    for (int part = 0; part < 2; ++part) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32 * part));
        const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
        const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(9)), offset);
        const int shift = 32 * part;
        nondigits |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(digit))} << shift;
        minus |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'))))} << shift;
        feeds |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))))} << shift;
    }
    const std::uint64_t through_feed = feeds ^ (feeds - 1);
    return {nondigits & through_feed, minus & through_feed};
}

// 16 bytes at low and 16 at high, in the two 128-bit lanes.
[[gnu::always_inline]] inline __m256i two(const void* low, const void* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// The digits of numbers first and first + 1 in fours, one number in each
// 128-bit lane: four 32-bit lanes of four digits each, the first byte the
// most significant. A byte pair becomes a decimal pair in one multiply-add
// of bytes.
[[gnu::always_inline]] inline __m256i pair_fours(const char* line, const DigitStarts& starts,
                                                 const NumberPlaces& places, std::size_t first) {
    const __m256i values =
        _mm256_and_si256(two(line + starts[first], line + starts[first + 1]),
                         _mm256_load_si256(reinterpret_cast<const __m256i*>(places.digits[first].data())));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x010A));   // 10, 1
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));                  // 100, 1
}

// The units of a line's four numbers, without their signs, in the order in
// which packing the two pairs' fours leaves them: time, att2, att1, att3
// (each pair's numbers lie in the two 128-bit lanes). Below 2^52, an
// integer's bits under the exponent of 2^52 make the double 2^52 + value;
// taking 2^52 away leaves the value, exactly.
[[gnu::always_inline]] inline __m256d packed_units(const char* line, const DigitStarts& starts,
                                                   const NumberPlaces& places, const Constants& k) {
    const __m256i eights =
        _mm256_madd_epi16(_mm256_packs_epi32(pair_fours(line, starts, places, 0), pair_fours(line, starts, places, 2)),
                          _mm256_set1_epi32(0x00012710));   // 10000, 1
    const __m256i values =
        _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(10'000'000)), _mm256_srli_epi64(eights, 32));
    return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(values), k.two_52), k.two_52);
}

// What every line of a stretch needs, made once for the stretch.
struct StretchConstants {
    Constants k;
    __m128i leapsec;       // in the second of day's lane
    // For a stretch within one day: the whole seconds of its day's start
    // and the leap seconds, as its second of day's lane takes them off
    // before the sign (base + leapsec, or base - leapsec for a negative
    // time tag, which the sign then turns round).
    __m256d day_start;
};

// What the lines of a layout need, made when a line takes the layout.
struct LayoutConstants {
    DigitStarts starts;
    const NumberPlaces* places;
    std::size_t length;
    __m256d signs;         // the layout's sign bits, in the packed order
    __m256d field_signs;   // the same in the fields' lanes
    __m256d powers;        // the powers of the units, in the packed order
};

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
//
// within_day: every line of the stretch lies in the day that starts at
// day_start's base (the caller checks it after the stretch, and takes it
// again without the assumption where it did not hold), so the second of day
// is W less the base, with the leap seconds taken off in the same step; the
// sign is then applied by an exclusive or, which turns the whole lane round.
// Otherwise the whole days are W / 86400 rounded down, as the product of W
// and the double nearest 1 / 86400, rounded once: that double lies below
// 1 / 86400 by less than 2^-54 of it, so the product of an exact multiple of
// 86400 rounds to its integer, and no other quotient reaches the next
// (docs/digit-fields.md).
template <bool within_day>
[[gnu::always_inline]] inline __m128i record_fields(__m256d time_first_units, __m256d time_first,
                                                    const LayoutConstants& lc, const StretchConstants& c) {
    const __m256d first_two = _mm256_castsi256_pd(_mm256_set_epi64x(0, 0, -1, -1));
    const __m256d seconds = _mm256_and_pd(_mm256_floor_pd(time_first), first_two);   // W, W, 0, 0
    const __m256d minuend = _mm256_blend_pd(time_first_units, seconds, 0x1);         // W, u, K1, K2
    __m256d count;
    __m256d factors;
    if constexpr (within_day) {
        count = _mm256_blend_pd(seconds, c.day_start, 0x1);   // base -+ leapsec, W, 0, 0
        factors = _mm256_set_pd(0.0, 0.0, 1e7, 1.0);
    } else {
        const __m256d days = _mm256_floor_pd(_mm256_mul_pd(seconds, c.k.day_reciprocal));
        count = _mm256_blend_pd(seconds, days, 0x1);   // days, W, 0, 0
        factors = _mm256_set_pd(0.0, 0.0, 1e7, 86400.0);
    }
    // The microseconds' ceiling (u - W 10^7) / 10: an integer below 10^6
    // times the double nearest 0.1 lies within 2^-31 of it, and rounding to
    // the nearest integer leaves it exact. The other lanes are integers.
    const __m256d whole =
        _mm256_round_pd(_mm256_mul_pd(_mm256_fnmadd_pd(count, factors, minuend), _mm256_set_pd(1.0, 1.0, 0.1, 1.0)),
                        _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d value = _mm256_sub_pd(time_first, seconds);
    const __m256d scale = _mm256_set_pd(rules::attitude_scale, rules::attitude_scale, rules::microsecond_scale, 0.0);
    const __m256d residual = _mm256_fnmadd_pd(value, scale, whole);
    const __m256d less_half = _mm256_sub_pd(whole, c.k.half);
    const __m256d half = _mm256_mul_pd(
        _mm256_and_pd(less_half,
                      _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<std::int64_t>(rules::exponent_bits)))),
        c.k.spacing_scale);
    const __m256d ones = _mm256_set_pd(1.0, 1.0, 1.0, 0.0);
    const __m256d truncated = _mm256_sub_pd(whole, _mm256_and_pd(_mm256_cmp_pd(residual, half, _CMP_GT_OQ), ones));
    // The lanes but the second of day's are never negative: there an
    // exclusive or sets the sign as an or does.
    if constexpr (within_day) {
        return _mm256_cvttpd_epi32(_mm256_xor_pd(truncated, lc.field_signs));
    } else {
        return _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_or_pd(truncated, lc.field_signs)), c.leapsec);
    }
}

// The record of a line of the stretch into its place; returns its time
// tag's units, without their sign.
template <bool within_day>
[[gnu::always_inline]] inline __m128d put_line_record(const char* line, const LayoutConstants& lc, char* place,
                                                     const StretchConstants& c) {
    // In the packed order the powers are the sample's: the time tag, att1
    // and att2 of a layout with their units all have 10^7.
    const __m256d units = packed_units(line, lc.starts, *lc.places, c.k);
    const __m256d magnitudes = _mm256_div_pd(units, lc.powers);
    const __m128i fields = record_fields<within_day>(_mm256_permute4x64_pd(units, 0x60),
                                                     _mm256_permute4x64_pd(magnitudes, 0x60), lc, c);
    // The four fields and att3 in one 32-byte store from second_of_day on:
    // the fields in the low 128 bits, the values' upper lanes (att1, att3)
    // in the high ones, each byte-reversed into place, and zeros for the
    // first reserved double, which lies right after att3: the store writes
    // it with the value it holds.
    const __m256i values = _mm256_castpd_si256(_mm256_or_pd(magnitudes, lc.signs));
    const __m256i both = _mm256_inserti128_si256(values, fields, 0);
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,   //
                                           15, 14, 13, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1, -1);
    static_assert(
        second_of_day_offset + 32 == field_offset("reserved1") + 8 && second_of_day_offset + 32 <= record_size,
        "the store's last eight bytes, zeros, are the first reserved double");
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(place + second_of_day_offset), _mm256_shuffle_epi8(both, order));
    return _mm256_castpd256_pd128(units);
}

[[gnu::always_inline]] inline LayoutConstants layout_constants(const KeptLayout& kept, const StretchConstants&) {
    const NumberPlaces& numbers = kept.places;
    LayoutConstants lc;
    lc.starts = numbers.starts;
    lc.places = &numbers;
    lc.length = kept.length;
    lc.signs = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(numbers.signs.data())));
    lc.field_signs = _mm256_permute4x64_pd(lc.signs, 0x90);
    lc.powers = _mm256_load_pd(numbers.powers.data());
    return lc;
}

[[gnu::always_inline]] inline std::uint64_t first_time_units(const char* line, const KeptLayout& kept) {
    const Constants k;
    return static_cast<std::uint64_t>(_mm_cvttsd_si64(
        _mm256_castpd256_pd128(packed_units(line, kept.places.starts, kept.places, k))));
}

[[gnu::always_inline]] inline StretchConstants stretch_constants(const KeptLayout& first, std::uint64_t base,
                                                                 const RunParameters& parameters) {
    StretchConstants c;
    c.leapsec = _mm_cvtsi32_si128(parameters.leapsec);
    const double leap = static_cast<double>(parameters.leapsec);
    const bool negative = first.places.signs[0] != 0;
    c.day_start = _mm256_set1_pd(static_cast<double>(base) + (negative ? -leap : leap));
    return c;
}

#include "conversion/stretch_driver.h"

StretchRecords put_stretch_records(const LayoutStretch& stretch, char* places, const RunParameters& parameters) {
    if (!stretch.layout->field_units) {
        return put_stretch_records_from_doubles(stretch, places, parameters);
    }
    return put_stretch_in_steps<2>(stretch, places, parameters);
}

}  // namespace

const Form avx2_form{"avx2", put_stretch_records, FormNeeds::avx2_fma};

}  // namespace quorvel
