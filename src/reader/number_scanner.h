// The number grammar of egi sample text and its reading to the nearest
// double: an optional sign, digits with at most one decimal point, an optional
// exponent after at least one digit (a dangling "e" or "e+" is consumed and
// ignored). No inf, nan, hex, grouping or decimal comma.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numeric/eight_bytes.h"
#include "numeric/powers_of_ten.h"
#include "platform/processor.h"

namespace quorvel {

enum class NumberStatus { ok, no_number, out_of_range };

struct NumberScan {
    const char* stop;     // first character not consumed
    NumberStatus status;
    double value;         // valid when status is ok
};

// The scanner reads a number at text, where every byte before readable_end
// may be read, also past the number, so that digits are taken eight at a
// time; the number must be followed by a character that cannot belong to it,
// such as the buffer's NUL sentinel. A scan that stops at that NUL may go on
// in more data. Out of range means overflow, or a nonzero magnitude below
// 2^-1022 - 2^-1076: one that would round to a subnormal (or to zero) if the
// exponent had no lower bound. (The reader inlines detail::scan; tests reach
// it through tests/support/scan_number.h.)

namespace detail {

inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10U; }

// 0x80 in each byte of word (eight characters, load_eight's order) that is
// no digit, and in any byte after the first such: a byte gets its high bit
// when it is below '0' (the subtraction wraps) or above '9' (the addition
// reaches 0x80), and a borrow or a carry reaches only the bytes after the
// first non-digit. values is word less '0' in each byte.
inline std::uint64_t non_digit_bytes(std::uint64_t word, std::uint64_t values) {
    return (values | (word + 0x4646464646464646U)) & 0x8080808080808080U;
}

// How many of the eight bytes that non_digit_bytes marked are digits before
// the first non-digit: 0 to 8.
inline int leading_digits(std::uint64_t non_digits) {
    return non_digits == 0 ? 8 : std::countr_zero(non_digits) >> 3;
}

// Appends the digits at p (up to the first non-digit) to mantissa, wrapping
// when there are too many (the caller then does not use it), and returns
// where they end. Eight characters are taken at a time while they lie before
// readable_end: one word test counts the digits among them and three
// multiplications give their value (both SWAR steps are fast_float's:
// is_made_of_eight_digits_fast and parse_eight_digits_unrolled).
[[gnu::always_inline]] inline const char* gather_digits(const char* p, const char* readable_end,
                                                        std::uint64_t& mantissa) {
    while (readable_end - p >= 8) {
        const std::uint64_t word = load_eight(p);
        const std::uint64_t values = word - 0x3030303030303030U;
        const int count = leading_digits(non_digit_bytes(word, values));
        if (count == 0) {
            return p;
        }
        const std::uint64_t scale = powers_of_ten.integers[static_cast<std::size_t>(count)];
        mantissa = mantissa * scale + eight_digits_value(values, count);
        p += count;
        if (count < 8) {
            return p;
        }
    }
    while (is_digit(*p)) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    return p;
}

// A number that Clinger's fast path cannot take: kept out of line so that a
// caller's loop stays small. The number's digits (after its sign) start at
// digits; its mantissa, as read, is mantissa (which wraps when it has more
// than 19 digits, digit_count) times 10^power; its text ends at text_end
// (before a dangling exponent's 'e'), and the scan stops at stop.
NumberScan read_beyond_clinger(const char* digits, const char* text_end, const char* stop, std::uint64_t mantissa,
                               std::int64_t power, std::size_t digit_count, bool negative);

// Whether the unsigned decimal text in [digits, end) is below 2^-1022 -
// 2^-1076, compared digit by digit with that value's exact expansion.
bool below_normal_threshold(const char* digits, const char* end);

// The scanner proper, for inlining into the reader's loop. Every byte before
// readable_end may be read, also past the end of the number.
[[gnu::always_inline]] inline NumberScan scan(const char* text, const char* readable_end) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // The digits are gathered while they are scanned; the sum wraps harmlessly
    // when there are too many of them, and is then not used. The whole part
    // goes digit by digit, as it is short in egi files (a time tag's six
    // digits, an attitude's one to three), where a word's test would cost
    // more; the fraction eight digits at a time.
    std::uint64_t mantissa = 0;
    const char* const digits = p;
    while (is_digit(*p)) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    auto digit_count = static_cast<std::size_t>(p - digits);
    std::size_t fraction_digits = 0;
    if (*p == '.') {
        const char* const fraction = ++p;
        p = gather_digits(p, readable_end, mantissa);
        fraction_digits = static_cast<std::size_t>(p - fraction);
        digit_count += fraction_digits;
    }
    if (digit_count == 0) {
        return {p, NumberStatus::no_number, 0.0};
    }
    const char* text_end = p;
    std::int64_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool exponent_negative = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
        }
        const char* const exponent_digits = p;
        while (is_digit(*p)) {
            if (exponent < 100000) {   // far beyond any double
                exponent = exponent * 10 + (*p - '0');
            }
            ++p;
        }
        if (p != exponent_digits) {
            text_end = p;
            exponent = exponent_negative ? -exponent : exponent;
        }
    }

    // Clinger's fast path (W. D. Clinger, 1990, as fast_float takes it): a
    // mantissa of at most 2^53 and a power of ten up to 10^22 are both exact
    // doubles, so one multiplication or division, which IEEE arithmetic
    // rounds correctly (x87 too, at the precision the programs set:
    // processor.h), gives the nearest double. Nearly every number in an egi
    // file takes it.
    const std::int64_t power = exponent - static_cast<std::int64_t>(fraction_digits);
    if (digit_count <= 19 && mantissa <= (std::uint64_t{1} << 53) && power >= -22 && power <= 22) {
        const auto exact = static_cast<double>(mantissa);
        const double scale = powers_of_ten.doubles[static_cast<std::size_t>(power < 0 ? -power : power)];
        const double value = power < 0 ? exact / scale : exact * scale;
        return {p, NumberStatus::ok, negative ? -value : value};
    }
    return read_beyond_clinger(digits, text_end, p, mantissa, power, digit_count, negative);
}

}  // namespace detail

}  // namespace quorvel
