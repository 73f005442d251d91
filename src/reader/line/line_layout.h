// A line's layout, its bytes with every digit as '0', lets the lines after
// it of the same layout, nearly every line a recorder writes, be checked with
// a few operations per 16 bytes (per 8 in the fallback): make_layout keeps
// a line's layout, fitting_bytes says which bytes of a window match it and
// fits_layout whether a whole line does.
//
// There are two implementations that give the same results for every input:
// SSE2, which every x86-64 processor has, and a fallback for the other
// hosts (processor.h chooses). The tests compare them wherever both are built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "reader/line/byte_classes.h"
#include "numeric/eight_bytes.h"
#include "platform/processor.h"

namespace quorvel {

// A line's layout: the line's bytes with each digit replaced by '0', and
// 0xFF where a digit stands, 0 elsewhere; the line's length as one bit for
// each of its bytes; and, for the SSE2 check, how far each byte of a line
// may lie above the layout's: 9 for a digit, 0 for any other byte of the
// line, 0xFF past its end.
struct LineLayout {
    alignas(32) std::array<char, window_size> bytes;
    alignas(32) std::array<unsigned char, window_size> digits;
    alignas(32) std::array<unsigned char, window_size> allowance;
    std::uint64_t span;
};

// The span of a line of length bytes, 0 < length <= window_size.
inline std::uint64_t line_span(std::size_t length) {
    return length < window_size ? (std::uint64_t{1} << length) - 1 : ~std::uint64_t{0};
}

namespace detail {

inline void set_allowance(LineLayout& layout) {
    for (std::size_t i = 0; i < window_size; ++i) {
        layout.allowance[i] = ((layout.span >> i) & 1U) == 0 ? 0xFF : layout.digits[i] != 0 ? 9 : 0;
    }
}

}  // namespace detail

namespace fallback {

inline void make_layout(const char* window, std::size_t length, LineLayout& layout) {
    layout.span = line_span(length);
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(window + 8 * part);
        const std::uint64_t digits = (digit_flags(word) >> 7) * 0xFF;
        store_eight(layout.bytes.data() + 8 * part, (word & ~digits) | (every_byte * '0' & digits));
        store_eight(reinterpret_cast<char*>(layout.digits.data()) + 8 * part, digits);
    }
    detail::set_allowance(layout);
}

// Bit i is set where window[i] fits the layout: the same byte, or any digit
// where the layout has one. A '0' stands for a digit in the layout, so a
// byte equal to it is a digit as well.
inline std::uint64_t fitting_bytes(const char* window, const LineLayout& layout) {
    std::uint64_t fits = 0;
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(window + 8 * part);
        const std::uint64_t expected = load_eight(layout.bytes.data() + 8 * part);
        const std::uint64_t digits = load_eight(reinterpret_cast<const char*>(layout.digits.data()) + 8 * part);
        const std::uint64_t fit = zero_bytes(word ^ expected) | (digit_flags(word) & digits);
        fits |= std::uint64_t{byte_bits(fit)} << (8 * part);
    }
    return fits;
}

// Whether the line at window[0] has the layout.
inline bool fits_layout(const char* window, const LineLayout& layout) {
    return (fitting_bytes(window, layout) & layout.span) == layout.span;
}

}  // namespace fallback

#if defined(QUORVEL_SSE2)

namespace sse2 {

inline void make_layout(const char* window, std::size_t length, LineLayout& layout) {
    layout.span = line_span(length);
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i digit = digit_bytes(bytes);
        const __m128i masked = _mm_or_si128(_mm_andnot_si128(digit, bytes), _mm_and_si128(digit, _mm_set1_epi8('0')));
        _mm_store_si128(reinterpret_cast<__m128i*>(layout.bytes.data() + 16 * part), masked);
        _mm_store_si128(reinterpret_cast<__m128i*>(layout.digits.data() + 16 * part), digit);
    }
    detail::set_allowance(layout);
}

inline std::uint64_t fitting_bytes(const char* window, const LineLayout& layout) {
    std::uint64_t fits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i expected = _mm_load_si128(reinterpret_cast<const __m128i*>(layout.bytes.data() + 16 * part));
        const __m128i digits = _mm_load_si128(reinterpret_cast<const __m128i*>(layout.digits.data() + 16 * part));
        const __m128i fit =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, expected), _mm_and_si128(digit_bytes(bytes), digits));
        fits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(fit))} << (16 * part);
    }
    return fits;
}

// Each byte less the layout's, as an unsigned byte, must not exceed its
// allowance: a digit lies 0 to 9 above '0', any other byte of the line is
// the layout's own, and past the line's end anything goes. What is left
// above the allowances, by a saturating subtraction, is zero everywhere
// exactly when the line fits: one test for the whole window.
inline bool fits_layout(const char* window, const LineLayout& layout) {
    __m128i excess = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i expected = _mm_load_si128(reinterpret_cast<const __m128i*>(layout.bytes.data() + 16 * part));
        const __m128i allowance =
            _mm_load_si128(reinterpret_cast<const __m128i*>(layout.allowance.data() + 16 * part));
        excess = _mm_or_si128(excess, _mm_subs_epu8(_mm_sub_epi8(bytes, expected), allowance));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(excess, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace sse2

using sse2::fits_layout;
using sse2::fitting_bytes;
using sse2::make_layout;

#if defined(QUORVEL_AVX2)

namespace avx2 {

// sse2::fits_layout, 32 bytes a step.
QUORVEL_AVX2_TARGET inline bool fits_layout(const char* window, const LineLayout& layout) {
    __m256i excess = _mm256_setzero_si256();
    for (int part = 0; part < 2; ++part) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32 * part));
        const __m256i expected =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.bytes.data() + 32 * part));
        const __m256i allowance =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.allowance.data() + 32 * part));
        excess = _mm256_or_si256(excess, _mm256_subs_epu8(_mm256_sub_epi8(bytes, expected), allowance));
    }
    return _mm256_testz_si256(excess, excess) != 0;
}

}  // namespace avx2

#endif

#else

using fallback::fits_layout;
using fallback::fitting_bytes;
using fallback::make_layout;

#endif

}  // namespace quorvel
