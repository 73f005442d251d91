// The vector work of the reader's fast path:
// - classify sorts the 64 bytes of a window into the classes a plain sample
//   line is made of, one bit per byte (bit i for window[i]), so that the
//   numbers of a whole line are found with a few bit operations;
// - a line's pattern (its bytes with every digit as '0') lets the lines after
//   it of the same layout, nearly every line a recorder writes, be checked
//   with one comparison per 16 bytes;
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

#if (defined(__SSE2__) && defined(__x86_64__)) || defined(_M_X64)
#include <emmintrin.h>
#define QUORVEL_SSE2_LINE_VECTOR 1
#endif

namespace quorvel {

inline constexpr std::size_t window_size = 64;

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

namespace detail {

enum : unsigned char { body_class = 1, valid_class = 2, dot_class = 4, minus_class = 8 };

constexpr std::array<unsigned char, 256> make_class_table() {
    std::array<unsigned char, 256> table{};
    for (char c = '0'; c <= '9'; ++c) {
        table[static_cast<unsigned char>(c)] = body_class | valid_class;
    }
    table['.'] = body_class | valid_class | dot_class;
    table['-'] = valid_class | minus_class;
    table[' '] = valid_class;
    table['\t'] = valid_class;
    return table;
}
inline constexpr std::array<unsigned char, 256> class_table = make_class_table();

}  // namespace detail

// The portable classifier: every window[0..63] must be readable.
inline WindowMasks classify_portable(const char* window) {
    WindowMasks masks{0, 0, 0, 0};
    for (std::size_t i = 0; i < window_size; ++i) {
        const unsigned classes = detail::class_table[static_cast<unsigned char>(window[i])];
        masks.number_body |= std::uint64_t{classes & 1U} << i;
        masks.valid |= std::uint64_t{(classes >> 1) & 1U} << i;
        masks.dot |= std::uint64_t{(classes >> 2) & 1U} << i;
        masks.minus |= std::uint64_t{(classes >> 3) & 1U} << i;
    }
    return masks;
}

inline bool is_ascii_digit(char c) { return static_cast<unsigned char>(c - '0') < 10U; }

inline void make_pattern_portable(const char* window, LinePattern& pattern) {
    for (std::size_t i = 0; i < window_size; ++i) {
        const bool digit = is_ascii_digit(window[i]);
        pattern.bytes[i] = digit ? '0' : window[i];
        pattern.digits[i] = digit ? 0xFF : 0;
    }
}

// Bit i is set where window[i] fits the pattern: the same byte, or any digit
// where the pattern has one. A '0' stands for a digit in the pattern, so a
// byte equal to it is a digit as well.
inline std::uint64_t fit_pattern_portable(const char* window, const LinePattern& pattern) {
    std::uint64_t fits = 0;
    for (std::size_t i = 0; i < window_size; ++i) {
        const bool fit = window[i] == pattern.bytes[i] || (pattern.digits[i] != 0 && is_ascii_digit(window[i]));
        fits |= std::uint64_t{fit} << i;
    }
    return fits;
}

// A number's digits in a 16-byte field that starts at its first body byte:
// 0xFF over the whole part's digits, and over the fraction's digits. The
// byte between them, the '.', is in neither.
struct DigitMasks {
    alignas(16) std::array<unsigned char, 16> whole;
    alignas(16) std::array<unsigned char, 16> fraction;
};

// The value of the field's digits read as one integer of 15 digits: the
// whole part's digits, then the fraction's, then zeros up to 15. That is
// mantissa * 10^(15 - digits), exact, below 10^15. field[0..15] is readable.
inline std::uint64_t field_value_portable(const char* field, const DigitMasks& masks) {
    std::uint64_t value = 0;
    int digits = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if ((masks.whole[i] | masks.fraction[i]) != 0) {
            value = value * 10 + static_cast<unsigned char>(field[i] - '0');
            ++digits;
        }
    }
    for (; digits < 15; ++digits) {
        value *= 10;
    }
    return value;
}

// Two numbers of a line, converted together: where each one's field starts,
// its digits, the power of ten its field value is divided by, and its sign.
struct NumberPair {
    std::array<DigitMasks, 2> digits;
    alignas(16) std::array<double, 2> divisors;
    alignas(16) std::array<std::uint64_t, 2> signs;   // the sign bit, or 0
    std::array<int, 2> first;
};

// Each field value divided by its power of ten, in one correctly rounded
// division, and given its sign.
inline void convert_pair_portable(const char* line, const NumberPair& pair, double& first, double& second) {
    double* const out[2] = {&first, &second};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint64_t field = field_value_portable(line + pair.first[i], pair.digits[i]);
        const double magnitude = static_cast<double>(static_cast<std::int64_t>(field)) / pair.divisors[i];
        *out[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | pair.signs[i]);
    }
}

#if defined(QUORVEL_SSE2_LINE_VECTOR)

namespace detail {

// 0xFF in every byte of a vector that holds a digit. c - '0' below 10 as an
// unsigned byte is a signed compare once 0x80 is added: SSE2 has signed byte
// compares only.
inline __m128i digit_bytes(__m128i bytes) {
    return _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                          _mm_set1_epi8(static_cast<char>(-128 + 10)));
}

}  // namespace detail

inline void make_pattern_sse2(const char* window, LinePattern& pattern) {
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i digit = detail::digit_bytes(bytes);
        const __m128i masked = _mm_or_si128(_mm_andnot_si128(digit, bytes), _mm_and_si128(digit, _mm_set1_epi8('0')));
        _mm_store_si128(reinterpret_cast<__m128i*>(pattern.bytes.data() + 16 * part), masked);
        _mm_store_si128(reinterpret_cast<__m128i*>(pattern.digits.data() + 16 * part), digit);
    }
}

inline std::uint64_t fit_pattern_sse2(const char* window, const LinePattern& pattern) {
    std::uint64_t fits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i expected = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.bytes.data() + 16 * part));
        const __m128i digits = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.digits.data() + 16 * part));
        const __m128i fit =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, expected), _mm_and_si128(detail::digit_bytes(bytes), digits));
        fits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(fit))} << (16 * part);
    }
    return fits;
}

inline WindowMasks classify_sse2(const char* window) {
    WindowMasks masks{0, 0, 0, 0};
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i digit = detail::digit_bytes(bytes);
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

namespace detail {

// The whole part's digits move one byte up over the '.', so that the digits
// stand together in bytes 1 to 15 with zeros around them; then pairs and
// fours of bytes are combined as decimal digits, the first byte the most
// significant: four 32-bit lanes of four digits each.
inline __m128i field_fours(const char* field, const DigitMasks& masks) {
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

}  // namespace detail

inline void convert_pair_sse2(const char* line, const NumberPair& pair, double& first, double& second) {
    const __m128i values = detail::field_values(detail::field_fours(line + pair.first[0], pair.digits[0]),
                                                detail::field_fours(line + pair.first[1], pair.digits[1]));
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

inline WindowMasks classify(const char* window) { return classify_sse2(window); }
inline void convert_pair(const char* line, const NumberPair& pair, double& first, double& second) {
    convert_pair_sse2(line, pair, first, second);
}
inline void make_pattern(const char* window, LinePattern& pattern) { make_pattern_sse2(window, pattern); }
inline std::uint64_t fit_pattern(const char* window, const LinePattern& pattern) {
    return fit_pattern_sse2(window, pattern);
}

#else

inline WindowMasks classify(const char* window) { return classify_portable(window); }
inline void convert_pair(const char* line, const NumberPair& pair, double& first, double& second) {
    convert_pair_portable(line, pair, first, second);
}
inline void make_pattern(const char* window, LinePattern& pattern) { make_pattern_portable(window, pattern); }
inline std::uint64_t fit_pattern(const char* window, const LinePattern& pattern) {
    return fit_pattern_portable(window, pattern);
}

#endif

}  // namespace quorvel
