// A line's layout, its bytes with every digit as '0', lets the lines after
// it of the same layout, nearly every line a recorder writes, be checked with
// a few operations per 8 bytes (per 16 or 32 in the vector forms of the
// hot loop): make_layout keeps a line's layout, fitting_bytes says which
// bytes of a window match it and fits_layout whether a whole line does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "numeric/eight_bytes.h"
#include "reader/line/byte_classes.h"

namespace quorvel {

// A line's layout: the line's bytes with each digit replaced by '0', and
// 0xFF where a digit stands, 0 elsewhere; the line's length as one bit for
// each of its bytes; and, for the vector forms' check, how far each byte of
// a line may lie above the layout's: 9 for a digit, 0 for any other byte of
// the line, 0xFF past its end.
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

inline void make_layout(const char* window, std::size_t length, LineLayout& layout) {
    layout.span = line_span(length);
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(window + 8 * part);
        const std::uint64_t digits = (digit_flags(word) >> 7) * 0xFF;
        store_eight(layout.bytes.data() + 8 * part, (word & ~digits) | (every_byte * '0' & digits));
        store_eight(reinterpret_cast<char*>(layout.digits.data()) + 8 * part, digits);
    }
    for (std::size_t i = 0; i < window_size; ++i) {
        layout.allowance[i] = ((layout.span >> i) & 1U) == 0 ? 0xFF : layout.digits[i] != 0 ? 9 : 0;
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

// Whether the line at window[0] has the layout.
inline bool fits_layout(const char* window, const LineLayout& layout) {
    return (fitting_bytes(window, layout) & layout.span) == layout.span;
}

}  // namespace quorvel
