// The fast path's first look at a line: classify sorts the 64 bytes of a
// window into the classes the lines it takes are made of, one bit per byte
// (bit i for window[i]), so that the numbers of a whole line are found with a
// few bit operations. Eight bytes at a time in general registers (SWAR),
// each byte's answer in its high bit: a layout is learnt once for many
// lines, so this needs no vector form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/eight_bytes.h"

namespace quorvel {

inline constexpr std::size_t window_size = 64;

struct WindowMasks {
    std::uint64_t number_body;   // a digit or '.'
    std::uint64_t valid;         // a digit, '.', '-', space or tab
    std::uint64_t dot;           // '.'
    std::uint64_t minus;         // '-'
};

// 0x80 in each byte of word that holds an ASCII digit. Digits, and nothing
// else, become 0 to 9 when '0' is taken off by an exclusive or: their high
// half is 0 and their low half stays below 16 when 6 is added.
inline std::uint64_t digit_flags(std::uint64_t word) {
    const std::uint64_t offset = word ^ (every_byte * '0');
    return zero_bytes((offset & 0xF0F0F0F0F0F0F0F0U) |
                      (((offset & 0x0F0F0F0F0F0F0F0FU) + every_byte * 6) & (every_byte * 0x10)));
}

inline std::uint64_t byte_flags(std::uint64_t word, char c) {
    return zero_bytes(word ^ (every_byte * static_cast<unsigned char>(c)));
}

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

}  // namespace quorvel
