// The number grammar of egi sample text and its conversion to the nearest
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

// Scans one number at the start of the NUL-terminated text; a scan that
// stops at the NUL may go on in more data. Out of range means overflow,
// or a nonzero magnitude below 2^-1022 - 2^-1076: one that would round to a
// subnormal (or to zero) if the exponent had no lower bound.
NumberScan scan_number(const char* text);

// The same for text in a buffer where every byte before readable_end may be
// read, also past the number, so that digits can be taken eight at a time;
// the number must be followed by a character that cannot belong to it, such
// as the buffer's NUL sentinel.
NumberScan scan_number(const char* text, const char* readable_end);

namespace detail {

inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10U; }

// Appends the run of digits at p to mantissa (wrapping when there are too
// many; the caller then does not use it) and returns where the run ends.
// Eight characters are taken at a time while they lie before readable_end:
// one word test counts the digits among them and three multiplications give
// their value (both SWAR steps are fast_float's: is_made_of_eight_digits_fast
// and parse_eight_digits_unrolled). Recorder fractions of three to seven
// digits take one step; the digit-by-digit loop stays for the short integer
// parts, where it is cheaper.
[[gnu::always_inline]] inline const char* gather_digits(const char* p, const char* readable_end,
                                                        std::uint64_t& mantissa) {
    while (readable_end - p >= 8) {
        const std::uint64_t word = load_eight(p);
        const std::uint64_t values = word - 0x3030303030303030U;
        // A byte gets its high bit when it is below '0' (the subtraction
        // wraps) or above '9' (the addition reaches 0x80). Only bytes after
        // the first non-digit can see a borrow or a carry, and they are not
        // used.
        const std::uint64_t non_digits = (values | (word + 0x4646464646464646U)) & 0x8080808080808080U;
        const int count = non_digits == 0 ? 8 : std::countr_zero(non_digits) >> 3;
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

// The general conversion, for numbers Clinger's fast path cannot take: kept
// out of line so that a caller's loop stays small. The text from digits (after the
// sign) to convert_end is in the grammar and holds at least one digit.
NumberScan general_conversion(const char* digits, const char* convert_end, const char* stop, bool negative);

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
    // when there are too many of them, and is then not used.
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
    const char* convert_end = p;
    std::int64_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool exponent_negative = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
        }
        const char* const exponent_digits = p;
        while (is_digit(*p)) {
            if (exponent < 100000) {  // far beyond any double; only Clinger's fast path reads it
                exponent = exponent * 10 + (*p - '0');
            }
            ++p;
        }
        if (p != exponent_digits) {
            convert_end = p;
            exponent = exponent_negative ? -exponent : exponent;
        }
    }

    // Clinger's fast path (W. D. Clinger, 1990, as fast_float takes it): a
    // mantissa below 2^53 and a power of ten up to 10^22 are both exact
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

    return general_conversion(digits, convert_end, p, negative);
}

}  // namespace detail

}  // namespace quorvel
