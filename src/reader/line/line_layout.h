// A line's layout, its bytes with every digit as '0', lets the lines after
// it of the same layout, nearly every line a recorder writes, be checked with
// one comparison per 16 bytes (per 8 in the fallback): make_layout keeps
// a line's layout, fitting_bytes says which bytes of a line match it.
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
// 0xFF where a digit stands, 0 elsewhere.
struct LineLayout {
    alignas(16) std::array<char, window_size> bytes;
    alignas(16) std::array<unsigned char, window_size> digits;
};

namespace fallback {

inline void make_layout(const char* window, LineLayout& layout) {
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(window + 8 * part);
        const std::uint64_t digits = (digit_flags(word) >> 7) * 0xFF;
        store_eight(layout.bytes.data() + 8 * part, (word & ~digits) | (every_byte * '0' & digits));
        store_eight(reinterpret_cast<char*>(layout.digits.data()) + 8 * part, digits);
    }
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

}  // namespace fallback

#if defined(QUORVEL_SSE2)

namespace sse2 {

inline void make_layout(const char* window, LineLayout& layout) {
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
        const __m128i digit = digit_bytes(bytes);
        const __m128i masked = _mm_or_si128(_mm_andnot_si128(digit, bytes), _mm_and_si128(digit, _mm_set1_epi8('0')));
        _mm_store_si128(reinterpret_cast<__m128i*>(layout.bytes.data() + 16 * part), masked);
        _mm_store_si128(reinterpret_cast<__m128i*>(layout.digits.data() + 16 * part), digit);
    }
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

}  // namespace sse2

using sse2::fitting_bytes;
using sse2::make_layout;

#else

using fallback::fitting_bytes;
using fallback::make_layout;

#endif

}  // namespace quorvel
