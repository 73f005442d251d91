// SWAR helpers: eight bytes of text as one 64-bit word, and what the scanners
// compute from such a word: the value of the digits it holds, and which
// bytes are zero.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "numeric/byte_order.h"

namespace quorvel {

inline constexpr std::uint64_t every_byte = 0x0101010101010101U;

// Eight characters as one word, the first in the lowest byte, on hosts of
// either byte order.
inline std::uint64_t load_eight(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::big ? byte_reversed(word) : word;
}

// The inverse of load_eight.
inline void store_eight(char* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) {
        word = byte_reversed(word);
    }
    std::memcpy(p, &word, sizeof word);
}

// The number that the first count (1 to 8) bytes of values spell, each a
// digit's value (the character less '0'), the first the most significant.
// Moved to the top bytes the digits read as a number with leading zeros; the
// bytes after them are shifted out. Pairs, then fours, then all eight are
// combined: fast_float's parse_eight_digits_unrolled.
inline std::uint64_t eight_digits_value(std::uint64_t values, int count) {
    std::uint64_t digits = values << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    return (((digits & 0x000000FF000000FFU) * (100 + (std::uint64_t{1000000} << 32))) +
            (((digits >> 16) & 0x000000FF000000FFU) * (1 + (std::uint64_t{10000} << 32)))) >>
           32;
}

// 0x80 in each byte of word that is zero, 0 in the others: exact, as no
// carry crosses a byte (the exact zero-byte test of Hacker's Delight, 6-1).
inline std::uint64_t zero_bytes(std::uint64_t word) {
    return ~(((word & 0x7F7F7F7F7F7F7F7FU) + 0x7F7F7F7F7F7F7F7FU) | word) & 0x8080808080808080U;
}

// Bit i set where byte i of flags has its high bit: the eight high bits
// gathered by one multiplication, whose partial products all fall apart.
inline unsigned byte_bits(std::uint64_t flags) {
    return static_cast<unsigned>(((flags & 0x8080808080808080U) * 0x0002040810204081U) >> 56);
}

}  // namespace quorvel
