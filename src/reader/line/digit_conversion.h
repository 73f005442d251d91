// The fast path's conversion of digits: convert_pair turns the digits of two
// numbers of a line, found by the fast path, into their doubles at once.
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

// The bytes convert_pair may read from a number's first body byte: up to 8
// whole digits, the '.' and 8 fraction digits, and in the fallback the
// word at the fraction's start.
inline constexpr std::size_t field_reach = 17;

// A number's digits in a 16-byte field that starts at its first body byte:
// 0xFF over the whole part's digits, and over the fraction's digits. The
// byte between them, the '.', is in neither.
struct DigitMasks {
    alignas(16) std::array<unsigned char, 16> whole;
    alignas(16) std::array<unsigned char, 16> fraction;
    int whole_digits;      // 0 to 8: the bytes of whole
    int fraction_digits;   // 0 to 8: those of fraction, after the '.'
};

// Two numbers of a line, converted together: where each one's field starts,
// its digits, the power of ten its field value is divided by, and its sign;
// and the power of ten that leaves its units (an exact quotient, where the
// number has few enough decimals), or 1 where they are not wanted.
struct NumberPair {
    std::array<DigitMasks, 2> digits;
    alignas(16) std::array<double, 2> divisors;
    alignas(16) std::array<double, 2> unit_divisors;
    alignas(16) std::array<std::uint64_t, 2> signs;   // the sign bit, or 0
    std::array<int, 2> first;
};

namespace fallback {

// The value of the field's digits read as one integer of 15 digits: the
// whole part's digits, then the fraction's, then zeros up to 15. That is
// mantissa * 10^(15 - digits), exact, below 10^15. field[0..field_reach) is
// readable.
inline std::uint64_t field_value(const char* field, const DigitMasks& masks) {
    static_assert(8 + 1 + 8 <= field_reach, "the fraction's word, after 8 whole digits and the point");
    const auto power = [](int exponent) { return powers_of_ten.integers[static_cast<std::size_t>(exponent)]; };
    const auto group = [](const char* digits, int count) {
        return count == 0 ? 0 : eight_digits_value(load_eight(digits) - every_byte * '0', count);
    };
    const std::uint64_t mantissa = group(field, masks.whole_digits) * power(masks.fraction_digits) +
                                   group(field + masks.whole_digits + 1, masks.fraction_digits);
    return mantissa * power(15 - masks.whole_digits - masks.fraction_digits);
}

// Each field value divided by its power of ten, in one correctly rounded
// division, and given its sign; and divided by its unit divisor, exactly,
// where the record takes its fields from the units (else they are 0).
inline void convert_pair(const char* line, const NumberPair& pair, double& first, double& second,
                         std::array<double, 2>& units) {
    double* const out[2] = {&first, &second};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint64_t field = field_value(line + pair.first[i], pair.digits[i]);
        const auto exact = static_cast<double>(static_cast<std::int64_t>(field));
        const double magnitude = exact / pair.divisors[i];
        *out[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | pair.signs[i]);
        // A number whose units nothing takes has the divisor 1: no division.
        units[i] = 0.0;
        if constexpr (fields_from_units) {
            const double whole = pair.unit_divisors[i] == 1.0 ? exact : exact / pair.unit_divisors[i];
            units[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(whole) | pair.signs[i]);
        }
    }
}

}  // namespace fallback

#if defined(QUORVEL_SSE2)

namespace sse2 {

// The whole part's digits move one byte up over the '.', so that the digits
// stand together in bytes 1 to 15 with zeros around them; then pairs and
// fours of bytes are combined as decimal digits, the first byte the most
// significant: four 32-bit lanes of four digits each.
inline __m128i field_fours(const char* field, const DigitMasks& masks) {
    static_assert(sizeof(__m128i) <= field_reach);
    const __m128i digits = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(field)), _mm_set1_epi8('0'));
    const __m128i whole = _mm_and_si128(digits, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.whole.data())));
    const __m128i fraction =
        _mm_and_si128(digits, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.fraction.data())));
    const __m128i joined = _mm_or_si128(_mm_slli_si128(whole, 1), fraction);
    const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(joined, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
                                        _mm_srli_epi16(joined, 8));
    return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));   // 100, 1
}

// The eights of two fields, as two 64-bit lanes: the first eight digits times
// 10^8 plus the last eight.
inline __m128i field_values(__m128i first_fours, __m128i second_fours) {
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(first_fours, second_fours), _mm_set1_epi32(0x00012710));   // 10000, 1
    return _mm_add_epi64(_mm_mul_epu32(eights, _mm_set1_epi64x(100000000)), _mm_srli_epi64(eights, 32));
}

inline void convert_pair(const char* line, const NumberPair& pair, double& first, double& second,
                         std::array<double, 2>& units) {
    const __m128i values = field_values(field_fours(line + pair.first[0], pair.digits[0]),
                                                field_fours(line + pair.first[1], pair.digits[1]));
    // Below 2^52, a value's bits under the exponent of 2^52 make the double
    // 2^52 + value; taking 2^52 away leaves the value, exactly.
    const __m128d two_52 = _mm_set1_pd(0x1p52);
    const __m128d doubles = _mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(values), two_52), two_52);
    const __m128d signs = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(pair.signs.data())));
    const __m128d numbers = _mm_or_pd(_mm_div_pd(doubles, _mm_load_pd(pair.divisors.data())), signs);
    _mm_storel_pd(&first, numbers);
    _mm_storeh_pd(&second, numbers);
    _mm_storeu_pd(units.data(), _mm_or_pd(_mm_div_pd(doubles, _mm_load_pd(pair.unit_divisors.data())), signs));
}

}  // namespace sse2

using sse2::convert_pair;

#if defined(QUORVEL_AVX2)

namespace avx2 {

// 16 bytes at low and 16 at high, in the two 128-bit lanes.
QUORVEL_AVX2_TARGET inline __m256i two(const void* low, const void* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

QUORVEL_AVX2_TARGET inline __m256d two(const double* low, const double* high) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(low)), _mm_load_pd(high), 1);
}

// sse2::field_fours for the two numbers of a pair, one in each 128-bit
// lane; a byte pair becomes a decimal pair in one multiply-add of bytes.
QUORVEL_AVX2_TARGET inline __m256i pair_fours(const char* line, const NumberPair& pair) {
    const __m256i digits = _mm256_sub_epi8(two(line + pair.first[0], line + pair.first[1]), _mm256_set1_epi8('0'));
    const __m256i whole = _mm256_and_si256(digits, two(pair.digits[0].whole.data(), pair.digits[1].whole.data()));
    const __m256i fraction =
        _mm256_and_si256(digits, two(pair.digits[0].fraction.data(), pair.digits[1].fraction.data()));
    const __m256i joined = _mm256_or_si256(_mm256_bslli_epi128(whole, 1), fraction);
    const __m256i pairs = _mm256_maddubs_epi16(joined, _mm256_set1_epi16(0x010A));   // 10, 1
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));                  // 100, 1
}

// The line's four numbers, as sse2::convert_pair gives them for each pair,
// in the sample's order, and their units.
QUORVEL_AVX2_TARGET inline void convert_numbers(const char* line, const std::array<NumberPair, 2>& pairs,
                                                std::array<double, 4>& numbers, std::array<double, 4>& units) {
    // Lanes 0 and 1 hold the numbers of the first pair, 2 and 3 the second's:
    // packing the fours puts them in the order 0, 2, 1, 3.
    const __m256i eights = _mm256_madd_epi16(_mm256_packs_epi32(pair_fours(line, pairs[0]), pair_fours(line, pairs[1])),
                                             _mm256_set1_epi32(0x00012710));   // 10000, 1
    const __m256i values =
        _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)), _mm256_srli_epi64(eights, 32));
    const __m256d two_52 = _mm256_set1_pd(0x1p52);
    const __m256d doubles = _mm256_permute4x64_pd(
        _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(values), two_52), two_52), 0xD8);   // 0, 2, 1, 3
    const __m256d signs = _mm256_castsi256_pd(two(pairs[0].signs.data(), pairs[1].signs.data()));
    const __m256d quotients = _mm256_div_pd(doubles, two(pairs[0].divisors.data(), pairs[1].divisors.data()));
    const __m256d exact = _mm256_div_pd(doubles, two(pairs[0].unit_divisors.data(), pairs[1].unit_divisors.data()));
    _mm256_storeu_pd(numbers.data(), _mm256_or_pd(quotients, signs));
    _mm256_storeu_pd(units.data(), _mm256_or_pd(exact, signs));
}

}  // namespace avx2

#endif

#else

using fallback::convert_pair;

#endif

}  // namespace quorvel
