// The fast path's first look at a line: classify sorts the 64 bytes of a
// window into the classes the lines it takes are made of, one bit per byte
// (bit i for window[i]), so that the numbers of a whole line are found with a
// few bit operations.
//
// There are two implementations that give the same results for every input:
// SSE2, which every x86-64 processor has, and a fallback for the other
// hosts (processor.h chooses). The tests compare them wherever both are built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/eight_bytes.h"
#include "platform/processor.h"

namespace quorvel {

inline constexpr std::size_t window_size = 64;

struct WindowMasks {
    std::uint64_t number_body;   // a digit or '.'
    std::uint64_t valid;         // a digit, '.', '-', space or tab
    std::uint64_t dot;           // '.'
    std::uint64_t minus;         // '-'
};

// The fallback works on eight bytes at a time (SWAR), each byte's answer in its
// high bit.
namespace fallback {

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

}  // namespace fallback

#if defined(QUORVEL_SSE2)

namespace sse2 {

// 0xFF in every byte of a vector that holds a digit. c - '0' below 10 as an
// unsigned byte is a signed compare once 0x80 is added: SSE2 has signed byte
// compares only.
inline __m128i digit_bytes(__m128i bytes) {
    return _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                          _mm_set1_epi8(static_cast<char>(-128 + 10)));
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

}  // namespace sse2

using sse2::classify;

#else

using fallback::classify;

#endif

}  // namespace quorvel
