// The AVX2 form of the hot loop, for x86-64 processors with AVX2 and FMA:
// a line checked against the layout 32 bytes a step, its four numbers read
// in one 256-bit vector, and the four fields that change from the numbers'
// units with one fused multiply-add residual each, stored with one byte
// shuffle. This file alone is compiled for AVX2 and FMA; everything in it
// is its own (an unnamed namespace, no call left to a shared inline
// function), so that no code made for AVX2 can be picked by the linker for
// another file, which a processor without AVX2 runs.
#include <immintrin.h>

#include <cstdint>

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
[[gnu::always_inline]] inline bool line_fits(const char* window, const LineLayout& layout) {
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
[[gnu::always_inline]] inline __m128i record_fields(__m256d time_first_units, __m256d time_first, __m256d signs,
                                                    __m128i leapsec, const Constants& k) {
    const __m256d first_two = _mm256_castsi256_pd(_mm256_set_epi64x(0, 0, -1, -1));
    const __m256d seconds = _mm256_and_pd(_mm256_floor_pd(time_first), first_two);   // W, W, 0, 0
    // The whole days, W / 86400 rounded down, as the product of W and the
    // double nearest 1 / 86400, rounded once: that double lies below
    // 1 / 86400 by less than 2^-54 of it, so the product of an exact
    // multiple of 86400 rounds to its integer, and no other quotient reaches
    // the next (docs/digit-fields.md).
    const __m256d days = _mm256_floor_pd(_mm256_mul_pd(seconds, k.day_reciprocal));
    const __m256d minuend = _mm256_blend_pd(time_first_units, seconds, 0x1);   // W, u, K1, K2
    const __m256d count = _mm256_blend_pd(seconds, days, 0x1);                 // days, W, 0, 0
    // The microseconds' ceiling (u - W 10^7) / 10: an integer below 10^6
    // times the double nearest 0.1 lies within 2^-31 of it, and rounding to
    // the nearest integer leaves it exact. The other lanes are integers.
    const __m256d whole =
        _mm256_round_pd(_mm256_mul_pd(_mm256_fnmadd_pd(count, _mm256_set_pd(0.0, 0.0, 1e7, 86400.0), minuend),
                                      _mm256_set_pd(1.0, 1.0, 0.1, 1.0)),
                        _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d value = _mm256_sub_pd(time_first, seconds);
    const __m256d scale = _mm256_set_pd(rules::attitude_scale, rules::attitude_scale, rules::microsecond_scale, 0.0);
    const __m256d residual = _mm256_fnmadd_pd(value, scale, whole);
    const __m256d less_half = _mm256_sub_pd(whole, k.half);
    const __m256d half = _mm256_mul_pd(
        _mm256_and_pd(less_half,
                      _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<std::int64_t>(rules::exponent_bits)))),
        k.spacing_scale);
    const __m256d ones = _mm256_set_pd(1.0, 1.0, 1.0, 0.0);
    const __m256d truncated = _mm256_sub_pd(whole, _mm256_and_pd(_mm256_cmp_pd(residual, half, _CMP_GT_OQ), ones));
    const __m128i fields = _mm256_cvttpd_epi32(_mm256_or_pd(truncated, signs));
    return _mm_sub_epi32(fields, leapsec);
}

// The record of a line of the stretch into its place; the units of its time
// tag, without their sign, which are 0 for a line that makes no record.
// field_signs are the layout's signs as record_fields takes them.
[[gnu::always_inline]] inline std::uint64_t put_line_record(const char* line, const DigitStarts& starts,
                                                            const NumberPlaces& places, char* place, __m256d signs,
                                                            __m256d field_signs, __m256d powers, __m128i leapsec,
                                                            const Constants& k) {
    // In the packed order the powers are the sample's: the time tag, att1
    // and att2 of a layout with their units all have 10^7.
    const __m256d units = packed_units(line, starts, places, k);
    const __m256d magnitudes = _mm256_div_pd(units, powers);
    const __m128i fields = record_fields(_mm256_permute4x64_pd(units, 0x60), _mm256_permute4x64_pd(magnitudes, 0x60),
                                         field_signs, leapsec, k);
    // The four fields and att3 in one 32-byte store from second_of_day on:
    // the fields in the low 128 bits, the values' upper lanes (att1, att3)
    // in the high ones, each byte-reversed into place, and zeros for the
    // first reserved double, which lies right after att3.
    const __m256i values = _mm256_castpd_si256(_mm256_or_pd(magnitudes, signs));
    const __m256i both = _mm256_inserti128_si256(values, fields, 0);
    const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,   //
                                           15, 14, 13, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1, -1);
    static_assert(att3_offset + 8 + 8 <= record_size, "the store's zeros land on the first reserved double");
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(place + second_of_day_offset), _mm256_shuffle_epi8(both, order));
    return static_cast<std::uint64_t>(_mm_cvttsd_si64(_mm256_castpd256_pd128(units)));   // below 10^15, exact
}

StretchRecords put_stretch_records(const LayoutStretch& stretch, char* places, const RunParameters& parameters) {
    const NumberPlaces& numbers = *stretch.places;
    if (!has_field_units(numbers)) {
        return put_stretch_records_from_doubles(stretch, places, parameters);
    }
    // Locals, as records are stored through a char pointer, which may alias
    // anything in memory.
    const LineLayout& layout = *stretch.layout;
    const DigitStarts starts = numbers.starts;
    const std::size_t length = stretch.length;
    // The signs in the packed order, as the powers are (all 10^7 in the
    // three lanes the fields take).
    const __m256d signs =
        _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(numbers.signs.data())));
    const __m256d powers = _mm256_load_pd(numbers.powers.data());
    const __m256d field_signs = _mm256_permute4x64_pd(signs, 0x90);
    const __m128i leapsec = _mm_cvtsi32_si128(parameters.leapsec);
    const Constants k;
    // The stretch's extreme time tags as their extreme units (the sse2 form says why).
    std::uint64_t lowest = ~std::uint64_t{0};
    std::uint64_t highest = 0;
    char* place = places;
    const char* const first = stretch.first;
    const char* const end = first + stretch.most_lines * length;
    const char* line = first;
    while (line != end && line_fits(line, layout)) {
        const std::uint64_t units =
            put_line_record(line, starts, numbers, place, signs, field_signs, powers, leapsec, k);
        if (units != 0) {
            lowest = units < lowest ? units : lowest;
            highest = units > highest ? units : highest;
            place += record_size;
        }
        line += length;
    }
    StretchRecords taken;
    taken.lines = static_cast<std::size_t>(line - first) / length;
    taken.records = static_cast<std::size_t>(place - places) / record_size;
    if (taken.records != 0) {
        const double power = numbers.powers[0];
        const bool negative = numbers.signs[0] != 0;
        const double low = static_cast<double>(lowest) / power;
        const double high = static_cast<double>(highest) / power;
        taken.extremes[0] = negative ? -low : low;
        taken.extremes[1] = negative ? -high : high;
    }
    return taken;
}

}  // namespace

const Form avx2_form{"avx2", put_stretch_records};

}  // namespace quorvel
