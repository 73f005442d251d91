// Where the fast path found a line's four numbers, and how their digits give
// each number's units and double: read_numbers is the reading every form of
// the hot loop must match, in general registers (SWAR).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "numeric/eight_bytes.h"

namespace quorvel {

// Each number is read from a 16-byte digit window placed around its point:
// the point at byte 8 (at byte 7 with eight decimals), or, for a number
// without one, the byte after it. The window may start up to digit_lead bytes
// before the line's start, and ends at most digit_trail bytes after the
// point.
inline constexpr std::size_t digit_window_size = 16;
inline constexpr std::size_t digit_lead = 8;
inline constexpr std::size_t digit_trail = 8;

// The most decimals a number the fast path takes may have.
inline constexpr int max_decimals = 8;

// A line's four numbers as the fast path found them, in the sample's order:
// where each digit window starts, 0x0F over its digits (0 at its point and
// at the bytes around the number), the power of ten of its units, its sign
// and how many decimals it has.
//
// Masked to its digits, a window's first eight bytes spell the whole part
// and its last eight the fraction times 10^(7 - decimals), both as
// eight-digit numbers with leading zeros; the first eight times 10^7 and the
// last eight make the number's units, the number times 10^7 exactly. With
// eight decimals (and so at most seven whole digits) the first eight are the
// whole part times 10, and the units are the number times 10^8. Either way
// the units are an integer below 10^15, and 0x0F takes a digit's value
// straight from its character.
using DigitStarts = std::array<std::ptrdiff_t, 4>;   // from the line's start: -digit_lead on

struct NumberPlaces {
    alignas(32) std::array<std::array<unsigned char, digit_window_size>, 4> digits;
    alignas(32) std::array<double, 4> powers;          // 10^7, or 10^8 with eight decimals
    alignas(32) std::array<std::uint64_t, 4> signs;    // the sign bit, or 0
    DigitStarts starts;
    std::array<int, 4> decimals;                       // 0 to max_decimals
};

// Whether a layout's numbers have the decimals the vector forms' rules
// take: at most six for the time tag (whole microseconds), at most seven for
// att1 and att2 (whole units of 10^-7).
inline bool has_field_units(const NumberPlaces& places) {
    return places.decimals[0] <= 6 && places.decimals[1] <= 7 && places.decimals[2] <= 7;
}

// The digit window's units: its two groups of eight digits, combined.
inline std::uint64_t window_units(const char* window, const std::array<unsigned char, digit_window_size>& digits) {
    const auto group = [&](std::size_t half) {
        const std::uint64_t mask = load_eight(reinterpret_cast<const char*>(digits.data()) + 8 * half);
        return eight_digits_value(load_eight(window + 8 * half) & mask, 8);
    };
    return group(0) * 10'000'000 + group(1);
}

// What reading gives for each number: its double, the units divided by
// their power in one correctly rounded division of two exact doubles
// (Clinger), the sign set after, so that -0 stays -0; and, for those who
// take the record's fields from them, its units, an exact integer with the
// number's sign.
namespace detail {

// Number i's units, without its sign, as an exact double.
inline double exact_units(const char* line, const NumberPlaces& places, std::size_t i) {
    return static_cast<double>(static_cast<std::int64_t>(window_units(line + places.starts[i], places.digits[i])));
}

inline double with_sign(double magnitude, std::uint64_t sign) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | sign);
}

}  // namespace detail

inline void read_numbers(const char* line, const NumberPlaces& places, std::array<double, 4>& numbers) {
    for (std::size_t i = 0; i < 4; ++i) {
        numbers[i] = detail::with_sign(detail::exact_units(line, places, i) / places.powers[i], places.signs[i]);
    }
}

inline void read_numbers(const char* line, const NumberPlaces& places, std::array<double, 4>& numbers,
                         std::array<double, 4>& units) {
    for (std::size_t i = 0; i < 4; ++i) {
        const double exact = detail::exact_units(line, places, i);
        numbers[i] = detail::with_sign(exact / places.powers[i], places.signs[i]);
        units[i] = detail::with_sign(exact, places.signs[i]);
    }
}

}  // namespace quorvel
