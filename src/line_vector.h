// The vector work of the reader's fast path:
// - classify sorts the 64 bytes of a window into the classes a plain sample
//   line is made of, one bit per byte (bit i for window[i]), so that the
//   numbers of a whole line are found with a few bit operations;
// - a line's pattern (its bytes with every digit as '0') lets the lines after
//   it of the same layout, nearly every line a recorder writes, be checked
//   with one comparison per 16 bytes (per 8 in the portable twin);
// - convert_pair turns the digits of two numbers into their doubles at once.
//
// There are two implementations that give the same results for every input:
// SSE2, which every x86-64 processor has, and a portable one for the other
// hosts. The tests compare them wherever both are built.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "eight_bytes.h"
#include "powers_of_ten.h"
#include "processor.h"

namespace quorvel {

inline constexpr std::size_t window_size = 64;

// The bytes convert_pair may read from a number's first body byte: up to 8
// whole digits, the '.' and 8 fraction digits, and in the portable twin the
// word at the fraction's start.
inline constexpr std::size_t field_reach = 17;

// A line's layout: the line's bytes with each digit replaced by '0', and
// 0xFF where a digit stands, 0 elsewhere.
struct LinePattern {
    alignas(16) std::array<char, window_size> bytes;
    alignas(16) std::array<unsigned char, window_size> digits;
};

struct WindowMasks {
    std::uint64_t number_body;   // a digit or '.'
    std::uint64_t valid;         // a digit, '.', '-', space or tab
    std::uint64_t dot;           // '.'
    std::uint64_t minus;         // '-'
};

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
// its digits, the power of ten its field value is divided by, and its sign.
struct NumberPair {
    std::array<DigitMasks, 2> digits;
    alignas(16) std::array<double, 2> divisors;
    alignas(16) std::array<std::uint64_t, 2> signs;   // the sign bit, or 0
    std::array<int, 2> first;
};


// The portable twin works on eight bytes at a time, each byte's answer in its
// high bit.
namespace portable {

// 0x80 in each byte of word that holds an ASCII digit. Digits, and nothing
// else, become 0 to 9 when '0' is taken off by an exclusive or: their high
// half is 0 and their low half stays below 16 when 6 is added.
inline std::uint64_t digit_flags(std::uint64_t word) {
    const std::uint64_t offset = word ^ (every_byte * '0');
    return zero_bytes((offset & 0xF0F0F0F0F0F0F0F0U) | (((offset & 0x0F0F0F0F0F0F0F0FU) + every_byte * 6) & (every_byte * 0x10)));
}

inline std::uint64_t byte_flags(std::uint64_t word, char c) { return zero_bytes(word ^ (every_byte * static_cast<unsigned char>(c))); }

// Every window[0..63] must be readable.
inline WindowMasks classify(const char* window) {
    WindowMasks masks{0, 0, 0, 0};
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(window + 8 * part);
        const std::uint64_t dot = byte_flags(word, '.');
        const std::uint64_t minus = byte_flags(word, '-');
        const std::uint64_t body = digit_flags(word) | dot;
        const std::uint64_t valid = body | minus | byte_flags(word, ' ') | byte_flags(word, '\t');
        const int shift = 8 * part;
        masks.number_body |= std::uint64_t{byte_bits(body)} << shift;
        masks.valid |= std::uint64_t{byte_bits(valid)} << shift;
        masks.dot |= std::uint64_t{byte_bits(dot)} << shift;
        masks.minus |= std::uint64_t{byte_bits(minus)} << shift;
    }
    return masks;
}

inline void make_pattern(const char* window, LinePattern& pattern) {
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(window + 8 * part);
        const std::uint64_t digits = (digit_flags(word) >> 7) * 0xFF;
        store_eight(pattern.bytes.data() + 8 * part, (word & ~digits) | (every_byte * '0' & digits));
        store_eight(reinterpret_cast<char*>(pattern.digits.data()) + 8 * part, digits);
    }
}

// Bit i is set where window[i] fits the pattern: the same byte, or any digit
// where the pattern has one. A '0' stands for a digit in the pattern, so a
// byte equal to it is a digit as well.
inline std::uint64_t fit_pattern(const char* window, const LinePattern& pattern) {
    std::uint64_t fits = 0;
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(window + 8 * part);
        const std::uint64_t expected = load_eight(pattern.bytes.data() + 8 * part);
        const std::uint64_t digits = load_eight(reinterpret_cast<const char*>(pattern.digits.data()) + 8 * part);
        const std::uint64_t fit = zero_bytes(word ^ expected) | (digit_flags(word) & digits);
        fits |= std::uint64_t{byte_bits(fit)} << (8 * part);
    }
    return fits;
}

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
// division, and given its sign.
inline void convert_pair(const char* line, const NumberPair& pair, double& first, double& second) {
    double* const out[2] = {&first, &second};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint64_t field = field_value(line + pair.first[i], pair.digits[i]);
        const auto exact = static_cast<double>(static_cast<std::int64_t>(field));
        const double magnitude = rounded_quotient(exact, pair.divisors[i]);
        *out[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | pair.signs[i]);
    }
}

}  // namespace portable

#if defined(QUORVEL_SSE2)

namespace sse2 {

// 0xFF in every byte of a vector that holds a digit. c - '0' below 10 as an
// unsigned byte is a signed compare once 0x80 is added: SSE2 has signed byte
// compares only.
inline __m128i digit_bytes(__m128i bytes) {
    return _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                          _mm_set1_epi8(static_cast<char>(-128 + 10)));
}

inline void make_pattern(const char* window, LinePattern& pattern) {
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i digit = digit_bytes(bytes);
        const __m128i masked = _mm_or_si128(_mm_andnot_si128(digit, bytes), _mm_and_si128(digit, _mm_set1_epi8('0')));
        _mm_store_si128(reinterpret_cast<__m128i*>(pattern.bytes.data() + 16 * part), masked);
        _mm_store_si128(reinterpret_cast<__m128i*>(pattern.digits.data() + 16 * part), digit);
    }
}

inline std::uint64_t fit_pattern(const char* window, const LinePattern& pattern) {
    std::uint64_t fits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i expected = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.bytes.data() + 16 * part));
        const __m128i digits = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.digits.data() + 16 * part));
        const __m128i fit =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, expected), _mm_and_si128(digit_bytes(bytes), digits));
        fits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(fit))} << (16 * part);
    }
    return fits;
}

inline WindowMasks classify(const char* window) {
    WindowMasks masks{0, 0, 0, 0};
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i digit = digit_bytes(bytes);
        const __m128i dot = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
        const __m128i minus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
        const __m128i blank =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
        const __m128i body = _mm_or_si128(digit, dot);
        const __m128i valid = _mm_or_si128(body, _mm_or_si128(minus, blank));
        const int shift = 16 * part;
        masks.number_body |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(body))} << shift;
        masks.valid |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(valid))} << shift;
        masks.dot |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(dot))} << shift;
        masks.minus |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(minus))} << shift;
    }
    return masks;
}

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

inline void convert_pair(const char* line, const NumberPair& pair, double& first, double& second) {
    const __m128i values = field_values(field_fours(line + pair.first[0], pair.digits[0]),
                                                field_fours(line + pair.first[1], pair.digits[1]));
    // Below 2^52, a value's bits under the exponent of 2^52 make the double
    // 2^52 + value; taking 2^52 away leaves the value, exactly.
    const __m128d two_52 = _mm_set1_pd(0x1p52);
    const __m128d doubles = _mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(values), two_52), two_52);
    const __m128d quotients = _mm_div_pd(doubles, _mm_load_pd(pair.divisors.data()));
    const __m128d numbers = _mm_or_pd(quotients, _mm_castsi128_pd(_mm_load_si128(
                                                     reinterpret_cast<const __m128i*>(pair.signs.data()))));
    _mm_storel_pd(&first, numbers);
    _mm_storeh_pd(&second, numbers);
}

}  // namespace sse2

// The twin this host runs.
namespace line_vector = sse2;

#else

namespace line_vector = portable;

#endif

using line_vector::classify;
using line_vector::convert_pair;
using line_vector::fit_pattern;
using line_vector::make_pattern;

}  // namespace quorvel
