// The SSE2 form of the hot loop, which every x86-64 processor runs: a line
// checked against the layout 16 bytes a step, each pair of its numbers
// read in the two lanes of a vector, and the four fields that change taken
// from the numbers' units (record/digit_fields.h) and stored as two 64-bit
// words. Its code is its own (an unnamed namespace, with the shared driver
// included into it), beside the shared inline helpers of the layers below,
// which need no more than the build's baseline.
#include <emmintrin.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "conversion/form.h"
#include "conversion/forms.h"
#include "numeric/byte_order.h"
#include "record/digit_fields.h"

namespace quorvel {

namespace {

namespace rules = digit_fields;

// A vector constant as the optimiser must keep it: whole, in a register or
// in memory. A splat of a double it would otherwise rebuild from the scalar
// at each use in a loop, in two instructions, and a product by a constant
// it may turn into shifts and additions.
template <typename Vector>
[[gnu::always_inline]] inline Vector in_register(Vector value) {
    __asm__("" : "+x"(value));
    return value;
}

// The loop's constants, made once for a stretch through in_register and
// handed to every line's steps: made inside the loop, each would be rebuilt
// from its scalar at every line, the barrier being in the loop too.
struct Constants {
    __m128i pair_factor = in_register(_mm_set1_epi16(0x0A01));
    __m128i four_factors = in_register(_mm_set1_epi32(0x00010064));    // 100, 1
    __m128i eight_factors = in_register(_mm_set1_epi32(0x00012710));   // 10000, 1
    __m128i seven_zeros = in_register(_mm_set1_epi64x(10'000'000));
    __m128d two_52 = in_register(_mm_set1_pd(0x1p52));
    __m128d half = in_register(_mm_set1_pd(0.5));
    __m128d exponent_bits =
        in_register(_mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(rules::exponent_bits))));
    __m128d spacing_scale = in_register(_mm_set1_pd(rules::spacing_scale));
    __m128d one = in_register(_mm_set1_pd(1.0));
    __m128d high_bits = in_register(_mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(rules::high_bits))));
    __m128d ten_and_one = in_register(_mm_set_pd(1.0, 10.0));
    __m128d microsecond_and_attitude_scales = in_register(_mm_set_pd(rules::attitude_scale, rules::microsecond_scale));
    __m128d attitude_scales = in_register(_mm_set1_pd(rules::attitude_scale));
};

// Each byte less the layout's, as an unsigned byte, must not exceed its
// allowance: a digit lies 0 to 9 above '0', any other byte of the line is
// the layout's own, and past the line's end anything goes. What is left
// above the allowances, by a saturating subtraction, is zero everywhere
// exactly when the line fits: one test for the whole window. Only the
// first parts 16-byte steps that hold the line's bytes need the test.
template <int parts>
[[gnu::always_inline]] inline bool line_fits(const char* window, const KeptLayout& kept) {
    const LineLayout& layout = kept.layout;
    __m128i excess = _mm_setzero_si128();
    for (int part = 0; part < parts; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i expected = _mm_load_si128(reinterpret_cast<const __m128i*>(layout.bytes.data() + 16 * part));
        const __m128i allowance = _mm_load_si128(reinterpret_cast<const __m128i*>(layout.allowance.data() + 16 * part));
        excess = _mm_or_si128(excess, _mm_subs_epu8(_mm_sub_epi8(bytes, expected), allowance));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(excess, _mm_setzero_si128())) == 0xFFFF;
}

inline constexpr int step_size = 16;

// line_key's bits, 16 bytes a step: a digit is a byte whose distance above
// '0', as an unsigned byte, is at most 9.
[[gnu::always_inline]] inline LineKey window_key(const char* line) {
    std::uint64_t nondigits = 0;
    std::uint64_t minus = 0;
    std::uint64_t feeds = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * part));
        const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
        const int shift = 16 * part;
        nondigits |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(digit)) ^ 0xFFFFU} << shift;
        minus |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))))} << shift;
        feeds |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))))} << shift;
    }
    const std::uint64_t through_feed = feeds ^ (feeds - 1);
    return {nondigits & through_feed, minus & through_feed};
}

// A digit window's digits in pairs and then fours: four 32-bit lanes of four
// digits each, the first byte the most significant. A 16-bit lane of two
// digits b0 + 256 b1 times 0x0A01 is b0 + 256 (b1 + 10 b0) modulo 2^16, so
// its upper byte is the pair 10 b0 + b1, below 100.
[[gnu::always_inline]] inline __m128i window_fours(const char* window,
                                                   const std::array<unsigned char, digit_window_size>& digits,
                                                   const Constants& k) {
    const __m128i values = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(digits.data())));
    const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(values, k.pair_factor), 8);
    return _mm_madd_epi16(pairs, k.four_factors);
}

// Below 2^52, an integer's bits under the exponent of 2^52 make the double
// 2^52 + value; taking 2^52 away leaves the value, exactly.
[[gnu::always_inline]] inline __m128d exact_doubles(__m128i integers, const Constants& k) {
    return _mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(integers), k.two_52), k.two_52);
}

// The units of two digit windows, without their signs, as two doubles: the
// eights of each, the first times 10^7 plus the last.
[[gnu::always_inline]] inline __m128d window_units(__m128i first_fours, __m128i second_fours, const Constants& k) {
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(first_fours, second_fours), k.eight_factors);
    return exact_doubles(_mm_add_epi64(_mm_mul_epu32(eights, k.seven_zeros), _mm_srli_epi64(eights, 32)), k);
}

// Two numbers of a line, without their signs: numbers first and first + 1.
struct PairNumbers {
    __m128d units;
    __m128d magnitudes;
};

// The digit windows start at starts, NumberPlaces' own or a copy of them.
[[gnu::always_inline]] inline PairNumbers pair_numbers(const char* line, const DigitStarts& starts,
                                                       const NumberPlaces& places, std::size_t first,
                                                       const Constants& k) {
    const __m128d units = window_units(window_fours(line + starts[first], places.digits[first], k),
                                       window_fours(line + starts[first + 1], places.digits[first + 1], k), k);
    return {units, _mm_div_pd(units, _mm_load_pd(places.powers.data() + first))};
}

[[gnu::always_inline]] inline __m128d pair_signs(const NumberPlaces& places, std::size_t first) {
    return _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(places.signs.data() + first)));
}

// The two lanes' fields from their whole units (without sign) and the
// residual of each product against them: the units less one where the
// residual exceeds half the spacing below them. The conversion with
// truncation gives INT32_MIN for a magnitude from 2^31 on, as the range rule
// does, and the sign is that of signs, -0 included. The fields are the two
// low lanes.
[[gnu::always_inline]] inline __m128i fields_from_residuals(__m128d whole, __m128d residual, __m128d signs,
                                                            const Constants& k) {
    const __m128d less_half = _mm_sub_pd(whole, k.half);
    const __m128d half = _mm_mul_pd(_mm_and_pd(less_half, k.exponent_bits), k.spacing_scale);
    const __m128d truncated = _mm_sub_pd(whole, _mm_and_pd(_mm_cmpgt_pd(residual, half), k.one));
    return _mm_cvttpd_epi32(_mm_or_pd(truncated, signs));
}

// whole - value * scale, exact, rounded once: the value split into its
// first 36 significant bits and the rest, each product with the scale
// exact; the units less the first product are exact as they lie within a
// factor of two (Sterbenz).
[[gnu::always_inline]] inline __m128d residual(__m128d value, __m128d scale, __m128d whole, const Constants& k) {
    const __m128d high = _mm_and_pd(value, k.high_bits);
    const __m128d low = _mm_sub_pd(value, high);
    return _mm_sub_pd(_mm_sub_pd(whole, _mm_mul_pd(high, scale)), _mm_mul_pd(low, scale));
}

// The time tag's sign and the leap seconds as the second of day and the
// microseconds apply them, made once for a stretch of lines, which share the
// sign: a field's signed value is (magnitude ^ mask) - mask, wrapping.
struct TimeSign {
    std::uint32_t mask = 0;          // all ones for a negative time tag
    std::uint32_t second_bias = 0;   // -mask - leapsec, what the second of day adds
    // For a stretch within the day that starts at base: what W ^ mask adds
    // to make the second of day, ((W - base) ^ mask) + second_bias, in one
    // step (wrapping): second_bias - base, or base + second_bias for a
    // negative time tag.
    std::uint32_t day_bias = 0;
};

[[gnu::always_inline]] inline TimeSign time_sign(bool negative, std::int32_t leapsec, std::uint32_t base) {
    const std::uint32_t mask = 0U - static_cast<std::uint32_t>(negative);
    const std::uint32_t second_bias = 0U - mask - static_cast<std::uint32_t>(leapsec);
    return {mask, second_bias, negative ? base + second_bias : second_bias - base};
}

// A record's four int32 fields that change, as two 64-bit words, the first
// field of each in its upper half: each word stored big-endian gives its
// fields' bytes in record order.
struct FieldWords {
    std::uint64_t time;        // second_of_day, microsecond
    std::uint64_t attitudes;   // att1_scaled, att2_scaled
};

// The words of the four fields in record order in a vector's lanes.
[[gnu::always_inline]] inline FieldWords words_of(__m128i fields) {
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(fields));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(fields, fields)));
    return {std::rotl(low, 32), std::rotl(high, 32)};
}

// A layout's signs as the record's fields take them, made once for a stretch of
// lines, which share them.
struct LayoutSigns {
    __m128d attitudes;   // the sign bits of att2 and att1, in that order
    __m128d second;      // those of the pair (att2, att3)
    TimeSign time;
};

// The signs from those of the pairs (time, att1) and (att2, att3), the time
// tag's being the stretch's.
[[gnu::always_inline]] inline LayoutSigns layout_signs(__m128d first_signs, __m128d second_signs, const TimeSign& time) {
    return {_mm_shuffle_pd(second_signs, first_signs, 2), second_signs, time};
}

// record_fields below for a time tag under 2^15 s, each field's rule in a
// vector lane: the microseconds and att1 share one.
[[gnu::always_inline]] inline __m128i fields_by_residuals(const PairNumbers& first, const PairNumbers& second,
                                                          const LayoutSigns& signs, std::int32_t second_of_day,
                                                          double seconds, const Constants& k) {
    const auto time_sign_bit = static_cast<std::int64_t>(std::uint64_t{signs.time.mask & 1U} << 63);
    const __m128d first_signs = _mm_shuffle_pd(_mm_castsi128_pd(_mm_cvtsi64_si128(time_sign_bit)), signs.attitudes, 2);
    const __m128d second_signs = signs.second;
    // Lanes of (microsecond, att1): the time's units are a multiple of ten.
    const __m128d whole = _mm_div_pd(_mm_sub_pd(first.units, _mm_set_sd(seconds * 1e7)), k.ten_and_one);
    const __m128d value = _mm_sub_pd(first.magnitudes, _mm_set_sd(seconds));
    const __m128d scales = k.microsecond_and_attitude_scales;
    const __m128i time_att1 = fields_from_residuals(whole, residual(value, scales, whole, k), first_signs, k);
    // Lanes of (att2, att3): att3's lane is not used.
    const __m128i att2 = fields_from_residuals(
        second.units, residual(second.magnitudes, k.attitude_scales, second.units, k), second_signs, k);
    const __m128i upper = _mm_slli_si128(_mm_unpacklo_epi64(time_att1, att2), 4);
    return _mm_or_si128(upper, _mm_cvtsi32_si128(second_of_day));
}

// The four int32 fields of a record that change, as their words, from the
// numbers of a line whose time tag, att1 and att2 have their units: the
// pairs (time, att1) and (att2, att3) as they are read, units of 10^-7 and
// magnitudes, and the layout's signs. The time tag's units give its whole
// seconds W, the floor of its double, and the microseconds' ceiling; the
// whole days W / 86400 rounded down by a product with the double nearest
// 1 / 86400 (docs/digit-fields.md); the microseconds, att1 and att2 each a
// units rule in a lane, but for the microseconds of a time tag from 2^15 s
// on, the truncation of a product in a double. within_day: as in the AVX2
// form, every line lies in the day that starts at the stretch's base, which
// the caller checks after the stretch.
template <bool within_day>
[[gnu::always_inline]] inline FieldWords record_fields(const PairNumbers& first, const PairNumbers& second,
                                                       const LayoutSigns& signs, const Constants& k) {
    const double magnitude = _mm_cvtsd_f64(first.magnitudes);
    const std::int32_t whole_seconds = _mm_cvttsd_si32(first.magnitudes);   // below 10^8
    const auto seconds = static_cast<double>(whole_seconds);
    std::int32_t second_of_day;
    if constexpr (within_day) {
        second_of_day = static_cast<std::int32_t>((static_cast<std::uint32_t>(whole_seconds) ^ signs.time.mask) +
                                                  signs.time.day_bias);
    } else {
        // The whole days, W / 86400 rounded down, as the product of W and the
        // double nearest 1 / 86400, rounded once (the AVX2 form says why).
        const auto days = static_cast<std::uint32_t>(_mm_cvttsd_si32(_mm_set_sd(seconds * (1.0 / 86400.0))));
        second_of_day = static_cast<std::int32_t>(
            ((static_cast<std::uint32_t>(whole_seconds) - days * 86400U) ^ signs.time.mask) + signs.time.second_bias);
    }
    if (!(magnitude >= rules::product_rule_seconds)) {
        return words_of(fields_by_residuals(first, second, signs, second_of_day, seconds, k));
    }
    const auto microseconds =
        static_cast<std::uint32_t>(_mm_cvttsd_si32(_mm_set_sd((magnitude - seconds) * rules::microsecond_scale)));
    const std::uint32_t microsecond = (microseconds ^ signs.time.mask) - signs.time.mask;
    // att2 and att1 in the two lanes of one vector, so that the first
    // 64 bits of their fields make their word.
    const __m128d whole = _mm_shuffle_pd(second.units, first.units, 2);
    const __m128d value = _mm_shuffle_pd(second.magnitudes, first.magnitudes, 2);
    const __m128i attitudes =
        fields_from_residuals(whole, residual(value, k.attitude_scales, whole, k), signs.attitudes, k);
    return {std::uint64_t{static_cast<std::uint32_t>(second_of_day)} << 32 | microsecond,
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(attitudes))};
}

// What every line of a stretch needs, made once for the stretch.
struct StretchConstants {
    Constants k;
    TimeSign time;   // the stretch's lines share the time tag's sign
};

// What the lines of a layout need, made when a line takes the layout.
struct LayoutConstants {
    DigitStarts starts;
    const NumberPlaces* places;
    std::size_t length;
    LayoutSigns signs;
};

// The record of a line of the stretch into its place; returns its time
// tag's units, without their sign.
template <bool within_day>
[[gnu::always_inline]] inline __m128d put_line_record(const char* line, const LayoutConstants& lc, char* place,
                                                     const StretchConstants& c) {
    const Constants& k = c.k;
    const PairNumbers first = pair_numbers(line, lc.starts, *lc.places, 0, k);
    const PairNumbers second = pair_numbers(line, lc.starts, *lc.places, 2, k);
    const FieldWords words = record_fields<within_day>(first, second, lc.signs, k);
    const std::uint64_t stored[2] = {big_endian_order(words.time), big_endian_order(words.attitudes)};
    std::memcpy(place + second_of_day_offset, stored, sizeof stored);
    const __m128d second_values = _mm_or_pd(second.magnitudes, lc.signs.second);
    const std::uint64_t att3 =
        big_endian_order(std::bit_cast<std::uint64_t>(_mm_cvtsd_f64(_mm_unpackhi_pd(second_values, second_values))));
    std::memcpy(place + att3_offset, &att3, sizeof att3);
    return first.units;
}

[[gnu::always_inline]] inline LayoutConstants layout_constants(const KeptLayout& kept, const StretchConstants& c) {
    const NumberPlaces& numbers = kept.places;
    return {numbers.starts, &numbers, kept.length,
            layout_signs(pair_signs(numbers, 0), pair_signs(numbers, 2), c.time)};
}

[[gnu::always_inline]] inline std::uint64_t first_time_units(const char* line, const KeptLayout& kept) {
    const Constants k;
    return static_cast<std::uint64_t>(_mm_cvttsd_si64(pair_numbers(line, kept.places.starts, kept.places, 0, k).units));
}

[[gnu::always_inline]] inline StretchConstants stretch_constants(const KeptLayout& first, std::uint64_t base,
                                                                 const RunParameters& parameters) {
    return {Constants{}, time_sign(first.places.signs[0] != 0, parameters.leapsec, static_cast<std::uint32_t>(base))};
}

#include "conversion/stretch_driver.h"

// Each line is checked in the 16-byte steps the stretch's first layout
// needs; a longer layout found on the way starts a stretch of its own.
StretchRecords put_stretch_records(const LayoutStretch& stretch, char* places, const RunParameters& parameters) {
    if (!stretch.layout->field_units) {
        return put_stretch_records_from_doubles(stretch, places, parameters);
    }
    switch ((stretch.layout->length + 15) / 16) {
        case 1: return put_stretch_in_steps<1>(stretch, places, parameters);
        case 2: return put_stretch_in_steps<2>(stretch, places, parameters);
        case 3: return put_stretch_in_steps<3>(stretch, places, parameters);
        default: return put_stretch_in_steps<4>(stretch, places, parameters);
    }
}

}  // namespace

const Form sse2_form{"sse2", put_stretch_records, FormNeeds::baseline};

}  // namespace quorvel
