// The fast path's conversion of digits: convert_numbers turns the digits of
// a line's four numbers, found by the fast path, into their doubles and
// their units at once.
//
// There are two implementations that give the same results for every input:
// SSE2, which every x86-64 processor has, and a fallback for the other
// hosts (processor.h chooses). The tests compare them wherever both are built.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "numeric/eight_bytes.h"
#include "numeric/powers_of_ten.h"
#include "platform/processor.h"

namespace quorvel {

// Each number is read from a 16-byte field placed around its point: the
// point at byte 8 (at byte 7 with eight decimals), or, for a number without
// one, the byte after it. The field may start up to field_lead bytes before
// the line's start, and ends at most field_trail bytes after the point.
inline constexpr std::size_t field_size = 16;
inline constexpr std::size_t field_lead = 8;
inline constexpr std::size_t field_trail = 8;

// A line's four numbers as the fast path found them, in the sample's order:
// where each field starts, 0x0F over its digits (0 at its point and at the
// bytes around the number), the power of ten of its units, and its sign.
//
// Masked to its digits, a field's first eight bytes spell the whole part and
// its last eight the fraction times 10^(7 - decimals), both as eight-digit
// numbers with leading zeros; the first eight times 10^7 and the last eight
// make the number's units, the number times 10^7 exactly. With eight
// decimals (and so at most seven whole digits) the first eight are the whole
// part times 10, and the units are the number times 10^8. Either way the
// units are an integer below 10^15, and 0x0F takes a digit's value straight
// from its character.
using FieldStarts = std::array<std::ptrdiff_t, 4>;   // from the line's start: -field_lead on

struct NumberFields {
    alignas(32) std::array<std::array<unsigned char, field_size>, 4> digits;
    alignas(32) std::array<double, 4> powers;          // 10^7, or 10^8 with eight decimals
    alignas(32) std::array<std::uint64_t, 4> signs;    // the sign bit, or 0
    FieldStarts starts;
};


// What the conversion gives for each number: its units, an exact integer
// with the number's sign, and its double, the units divided by their power
// in one correctly rounded division of two exact doubles (Clinger), the sign
// set after, so that -0 stays -0.

namespace fallback {

// The field's units: its two groups of eight digits, combined.
inline std::uint64_t field_units(const char* field, const std::array<unsigned char, field_size>& digits) {
    const auto group = [&](std::size_t half) {
        const std::uint64_t mask = load_eight(reinterpret_cast<const char*>(digits.data()) + 8 * half);
        return eight_digits_value(load_eight(field + 8 * half) & mask, 8);
    };
    return group(0) * 10'000'000 + group(1);
}

inline void convert_numbers(const char* line, const NumberFields& fields, std::array<double, 4>& numbers,
                            std::array<double, 4>& units) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t field = field_units(line + fields.starts[i], fields.digits[i]);
        const auto exact = static_cast<double>(static_cast<std::int64_t>(field));
        numbers[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(exact / fields.powers[i]) | fields.signs[i]);
        units[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(exact) | fields.signs[i]);
    }
}

}  // namespace fallback

#if defined(QUORVEL_SSE2)

namespace sse2 {

// The field's digits in pairs and then fours: four 32-bit lanes of four
// digits each, the first byte the most significant. A 16-bit lane of two
// digits b0 + 256 b1 times 0x0A01 is b0 + 256 (b1 + 10 b0) modulo 2^16, so
// its upper byte is the pair 10 b0 + b1, below 100.
inline __m128i field_fours(const char* field, const std::array<unsigned char, field_size>& digits) {
    const __m128i values = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(field)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(digits.data())));
    const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(values, kept(_mm_set1_epi16(0x0A01))), 8);
    return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));   // 100, 1
}

// Below 2^52, an integer's bits under the exponent of 2^52 make the double
// 2^52 + value; taking 2^52 away leaves the value, exactly.
inline __m128d exact_doubles(__m128i integers) {
    const __m128d two_52 = quorvel::sse2::kept(_mm_set1_pd(0x1p52));
    return _mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(integers), two_52), two_52);
}

// The units of two fields, without their signs, as two doubles: the eights
// of each, the first times 10^7 plus the last.
inline __m128d field_units(__m128i first_fours, __m128i second_fours) {
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(first_fours, second_fours), _mm_set1_epi32(0x00012710));   // 10000, 1
    return exact_doubles(
        _mm_add_epi64(_mm_mul_epu32(eights, _mm_set1_epi64x(10'000'000)), _mm_srli_epi64(eights, 32)));
}

// Two numbers of a line, without their signs: numbers first and first + 1.
struct PairNumbers {
    __m128d units;
    __m128d magnitudes;
};

// The fields start at starts, NumberFields' own or a copy of them.
inline PairNumbers pair_numbers(const char* line, const FieldStarts& starts, const NumberFields& fields,
                                std::size_t first) {
    const __m128d units = field_units(field_fours(line + starts[first], fields.digits[first]),
                                      field_fours(line + starts[first + 1], fields.digits[first + 1]));
    return {units, _mm_div_pd(units, _mm_load_pd(fields.powers.data() + first))};
}

inline __m128d pair_signs(const NumberFields& fields, std::size_t first) {
    return _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(fields.signs.data() + first)));
}

inline void convert_numbers(const char* line, const NumberFields& fields, std::array<double, 4>& numbers,
                            std::array<double, 4>& units) {
    for (std::size_t first = 0; first < 4; first += 2) {
        const PairNumbers pair = pair_numbers(line, fields.starts, fields, first);
        const __m128d signs = pair_signs(fields, first);
        _mm_storeu_pd(numbers.data() + first, _mm_or_pd(pair.magnitudes, signs));
        _mm_storeu_pd(units.data() + first, _mm_or_pd(pair.units, signs));
    }
}

}  // namespace sse2

using sse2::convert_numbers;

#if defined(QUORVEL_AVX2)

namespace avx2 {

// 16 bytes at low and 16 at high, in the two 128-bit lanes.
QUORVEL_AVX2_TARGET inline __m256i two(const void* low, const void* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// sse2::field_fours for numbers first and first + 1, one in each 128-bit
// lane; a byte pair becomes a decimal pair in one multiply-add of bytes.
QUORVEL_AVX2_TARGET inline __m256i pair_fours(const char* line, const FieldStarts& starts, const NumberFields& fields,
                                              std::size_t first) {
    const __m256i values =
        _mm256_and_si256(two(line + starts[first], line + starts[first + 1]),
                         _mm256_load_si256(reinterpret_cast<const __m256i*>(fields.digits[first].data())));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x010A));   // 10, 1
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));                  // 100, 1
}

// The units of a line's four numbers, without their signs, in the order in
// which packing the two pairs' fours leaves them: time, att2, att1, att3
// (each pair's numbers lie in the two 128-bit lanes). The fields start at
// starts, NumberFields' own or a copy of them.
QUORVEL_AVX2_TARGET inline __m256d packed_units(const char* line, const FieldStarts& starts,
                                                const NumberFields& fields) {
    const __m256i eights =
        _mm256_madd_epi16(_mm256_packs_epi32(pair_fours(line, starts, fields, 0), pair_fours(line, starts, fields, 2)),
                          _mm256_set1_epi32(0x00012710));   // 10000, 1
    const __m256i values =
        _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(10'000'000)), _mm256_srli_epi64(eights, 32));
    const __m256d two_52 = quorvel::avx2::kept(_mm256_set1_pd(0x1p52));
    return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(values), two_52), two_52);
}

// A line's four numbers, without their signs, in the sample's order.
struct LineNumbers {
    __m256d units;
    __m256d magnitudes;
};

QUORVEL_AVX2_TARGET inline LineNumbers line_numbers(const char* line, const NumberFields& fields) {
    const __m256d units = _mm256_permute4x64_pd(packed_units(line, fields.starts, fields), 0xD8);   // 0, 2, 1, 3
    return {units, _mm256_div_pd(units, _mm256_load_pd(fields.powers.data()))};
}

QUORVEL_AVX2_TARGET inline __m256d line_signs(const NumberFields& fields) {
    return _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(fields.signs.data())));
}

QUORVEL_AVX2_TARGET inline void convert_numbers(const char* line, const NumberFields& fields,
                                                std::array<double, 4>& numbers, std::array<double, 4>& units) {
    const LineNumbers read = line_numbers(line, fields);
    const __m256d signs = line_signs(fields);
    _mm256_storeu_pd(numbers.data(), _mm256_or_pd(read.magnitudes, signs));
    _mm256_storeu_pd(units.data(), _mm256_or_pd(read.units, signs));
}

}  // namespace avx2

#endif

#else

using fallback::convert_numbers;

#endif

}  // namespace quorvel
