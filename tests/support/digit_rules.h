// The record fields straight from the decimal digits of a number, written
// out as the proof of docs/digit-fields.md states them: a reference the
// tests hold the program's arithmetic on the doubles to, apart from the hot
// loop's forms. Each function gives exactly the field that the arithmetic on
// the double would give, or nothing where its proof does not reach.
//
// Every function takes the number's digits and, where it needs it, the
// double nearest to them, as the reader converts it: the decimal value and
// its double together tell on which side of a whole unit the 64-bit product
// falls, with one fused multiply-add.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "numeric/powers_of_ten.h"
#include "numeric/trunc32.h"

namespace test_support {

// A decimal number as written, without an exponent: 224712.010 is the
// digits 224712010 with 3 decimals. Leading zeros do not count.
struct DecimalDigits {
    std::uint64_t digits = 0;
    int decimals = 0;        // how many of the digits follow the point
    bool negative = false;   // written with a '-'
};

namespace from_digits {

using quorvel::powers_of_ten;
using quorvel::wrapping_sub;

// The most decimals that the time and attitude rules take. The fast path
// reads no more.
inline constexpr int max_decimals = 8;

namespace detail {

// Half the spacing of 64-bit significands just below the integer k, where
// a product just below k rounds up to k: 2^(m - 65) for k in (2^(m-1), 2^m],
// which is 2^(bit_width(k - 1) - 65). For k = 0 it gives 2^-33, harmless:
// a residual against 0 is 0 (docs/digit-fields.md).
inline double half_spacing_below(std::uint32_t k) {
    const auto width = static_cast<std::uint64_t>(std::bit_width(k - 1U));
    return std::bit_cast<double>((1023 - 65 + width) << 52);
}

// The whole units of a product value * scale in 64 bits, where value lies
// within half an ulp of the decimal u / scale and ceiling is the ceiling of
// u: ceiling less one when the exact product lies more than half a 64-bit
// spacing below ceiling. The residual is exact where u is an integer, and
// far above the half spacing where it is not.
inline std::uint32_t whole_units(double value, double scale, std::uint32_t ceiling) {
    const double residual = std::fma(-value, scale, static_cast<double>(ceiling));
    return ceiling - (residual > half_spacing_below(ceiling) ? 1U : 0U);
}

// The whole seconds a time tag with this many decimals may have, so that
// its double's error stays below one unit of its last decimal, and below
// what separates a sub-microsecond rest from the next microsecond.
inline constexpr std::array<double, max_decimals + 1> time_limits = {
    0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p31, 0x1p30, 0x1p27,
};

// The greatest digits of an attitude value with this many decimals whose
// scaled magnitude (rounded up) is at most 2^31: above, the field is out of
// range whatever the rounding.
inline constexpr std::array<std::uint64_t, max_decimals + 1> attitude_limits = [] {
    std::array<std::uint64_t, max_decimals + 1> limits{};
    for (std::size_t decimals = 0; decimals <= max_decimals; ++decimals) {
        limits[decimals] = (std::uint64_t{1} << 31) * 10 / powers_of_ten.integers[max_decimals - decimals];
    }
    return limits;
}();

}  // namespace detail

// The number's double: its digits divided by a power of ten, one correctly
// rounded division where both are exact doubles, the sign set after (so
// -0 stays -0). The fast path's reading, and att3's field.
inline std::optional<double> nearest_double(const DecimalDigits& number) {
    if (number.digits >= std::uint64_t{1} << 53 || number.decimals < 0 || number.decimals > 22) {
        return std::nullopt;
    }
    const double magnitude =
        static_cast<double>(number.digits) / powers_of_ten.doubles[static_cast<std::size_t>(number.decimals)];
    return number.negative ? -magnitude : magnitude;
}

// trunc32(fmod(time, 86400)) - leapsec, wrapping: the whole seconds modulo a
// day, less the leap seconds. time is the double nearest to the digits.
inline std::optional<std::int32_t> second_of_day(const DecimalDigits& digits, double time, std::int32_t leapsec) {
    if (digits.decimals < 0 || digits.decimals > max_decimals ||
        !(std::fabs(time) < detail::time_limits[static_cast<std::size_t>(digits.decimals)])) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::uint32_t>(std::fabs(time));   // the whole digits
    return wrapping_sub(quorvel::detail::signed_result(whole % 86400, digits.negative), leapsec);
}

// trunc32((time - trunc32(time)) * 10^6), the difference and the product in
// 64 bits: the fraction's digits scaled to six places (rounded up past six),
// less one where the double's fraction times 10^6 rounds below them.
inline std::optional<std::int32_t> microsecond(const DecimalDigits& digits, double time) {
    if (digits.decimals < 0 || digits.decimals > max_decimals ||
        !(std::fabs(time) < detail::time_limits[static_cast<std::size_t>(digits.decimals)])) {
        return std::nullopt;
    }
    const double magnitude = std::fabs(time);
    const auto whole = static_cast<std::uint32_t>(magnitude);
    const auto decimals = static_cast<std::size_t>(digits.decimals);
    const auto fraction = static_cast<std::uint32_t>(digits.digits - std::uint64_t{whole} * powers_of_ten.integers[decimals]);
    const std::uint32_t hundredths = fraction * static_cast<std::uint32_t>(powers_of_ten.integers[max_decimals - decimals]);
    const std::uint32_t ceiling = (hundredths + 99) / 100;
    const std::uint32_t units = detail::whole_units(magnitude - static_cast<double>(whole), 1e6, ceiling);
    return quorvel::detail::signed_result(units, digits.negative);
}

// trunc32(attitude * 10^7), the product in 64 bits, for att1 and att2: the
// digits scaled to seven decimals (rounded up past seven), less one where
// the double times 10^7 rounds below them.
inline std::optional<std::int32_t> scaled_attitude(const DecimalDigits& digits, double attitude) {
    if (digits.decimals < 0 || digits.decimals > max_decimals) {
        return std::nullopt;
    }
    const auto decimals = static_cast<std::size_t>(digits.decimals);
    if (digits.digits > detail::attitude_limits[decimals]) {
        return quorvel::detail::out_of_range;
    }
    const std::uint64_t tenths = digits.digits * powers_of_ten.integers[max_decimals - decimals];
    const auto ceiling = static_cast<std::uint32_t>((tenths + 9) / 10);
    return quorvel::detail::signed_result(detail::whole_units(std::fabs(attitude), 1e7, ceiling), digits.negative);
}

}  // namespace from_digits

// Fields worked out by hand from the record's formulas (exact rational
// arithmetic, rounded to double and to 64 bits as the formulas say): the
// cases where the rounding of the 64-bit product decides the field, and the
// limits of the range. The rules above and every form of the hot loop must
// give them.
struct AttitudeCase {
    const char* text;
    std::int32_t scaled;
};

// Where the double lies below the decimal, the field is one less than the
// digits scaled, unless the 64-bit product rounds up to them.
inline constexpr AttitudeCase attitude_cases[] = {
    {"0.29", 2899999},             // below
    {"-0.29", -2899999},
    {"0.3", 2999999},
    {"0.5", 5000000},              // exact
    {"-0.5", -5000000},
    {"0", 0},
    {"-0.0", 0},
    {"0.0000001", 0},
    {"-0.0000001", 0},
    {"0.0000064", 63},
    {"1.6777216", 16777215},
    {"104.1368741", 1041368741},   // below, and the product rounds up to the digits
    {"25.3557226", 253557226},
    {"82.3987482", 823987482},     // below by exactly half a 64-bit spacing: a tie, to the digits
    {"-183.4381214", -1834381214},
    {"2.1838476", 21838476},
    {"214.7483647", 2147483646},   // the top of the range
    {"0000214.7483647", 2147483646},
    {"214.7483648", 2147483647},   // digits scaled 2^31, the double below
    {"-214.7483648", -2147483647},
    {"214.7483649", quorvel::detail::out_of_range},
    {"-214.7483649", quorvel::detail::out_of_range},
    {"300", quorvel::detail::out_of_range},
    {"-300", quorvel::detail::out_of_range},
    {"0.12345678", 1234567},       // eight decimals: the digits scaled, rounded up, less one
    {"0.12345670", 1234567},
    {"-0.00000001", 0},
    {"0.99999999", 9999999},
    {"214.74836479", 2147483647},
    {"214.74836480", 2147483647},
    {"-214.74836480", -2147483647},
    {"214.74836481", quorvel::detail::out_of_range},
};

struct TimeCase {
    const char* text;
    std::int32_t leapsec;
    std::int32_t second_of_day;
    std::int32_t microsecond;
};

inline constexpr TimeCase time_cases[] = {
    {"100", 2, 98, 0},
    {"86401", 2, -1, 0},
    {"100", std::numeric_limits<std::int32_t>::min(), -2147483548, 0},   // the subtraction wraps
    {"100.000000", 7, 93, 0},
    {"0", 0, 0, 0},
    {"-0", 5, -5, 0},
    {"0.3", 0, 0, 299999},                // the double below
    {"0.000001", 0, 0, 0},
    {"224712.010", 18, 51894, 10000},     // above
    {"604799.999", 18, 86381, 998999},
    {"3.629718", 0, 3, 629718},           // below, and the product rounds up to the digits
    {"1.879718", 0, 1, 879718},           // below by half a 64-bit spacing: a tie, to the digits
    {"2.614093", 0, 2, 614093},
    {"1024.134366", 0, 1024, 134365},     // below, and the product in a double rounds up to the digits
    {"-0.5", 0, 0, -500000},              // negative tags give negative fields
    {"-86400.25", 0, 0, -250000},
    {"-2147483647.5", 0, -11647, -500000},
    {"2147483647.999999", 0, 11647, 999999},
    {"1.0000001", 0, 1, 0},               // seven and eight decimals: the microseconds truncated
    {"5.9999999", 0, 5, 999999},
    {"0.9999995", 0, 0, 999999},
    {"1073741823.9999999", 0, 49023, 999999},
    {"604799.99999999", 18, 86381, 999999},
    {"134217727.99999990", 0, 38527, 999999},
};

}  // namespace test_support
