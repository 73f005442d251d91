// The extended number type that the record fields and the summary line are
// defined by, and its operations.
//
// "Extended" means a 64-bit significand with round to nearest, ties to even,
// and an exponent range wide enough that no operation here overflows or
// underflows. The operations are done in integer arithmetic, so every host
// computes the same bits whatever its long double is.
#pragma once

#include <bit>
#include <cstdint>

#include "numeric/uint128.h"

namespace quorvel {

namespace detail {

// A double taken apart: its sign, its biased exponent (0 for zero and the
// subnormals, 0x7ff for infinity and NaN) and the 52 fraction bits stored
// below it.
struct DoubleParts {
    bool negative;
    int biased;
    std::uint64_t fraction;

    // The fraction with the hidden bit of a normal double: 2^52 to 2^53 - 1.
    std::uint64_t significand() const { return fraction | std::uint64_t{1} << 52; }
};

inline DoubleParts parts_of(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return DoubleParts{(bits >> 63) != 0, static_cast<int>((bits >> 52) & 0x7ff),
                       bits & ((std::uint64_t{1} << 52) - 1)};
}

// |value|, exact for INT32_MIN too.
inline std::uint32_t magnitude_of(std::int32_t value) {
    return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

}  // namespace detail

// (-1)^negative * magnitude * 2^exponent. Operands are doubles and int32s, so
// the exponent stays far inside int.
struct Extended {
    Uint128 magnitude;
    int exponent;
    bool negative;
};

namespace extended {

bool is_finite(double value);

// A finite double, exactly.
Extended exact(double value);

// Rounds to a 64-bit significand, nearest, ties to even. The magnitude may
// come out as exactly 2^64 when rounding carries; nothing needs it smaller.
Extended round64(const Extended& value);

// value - whole: exact, or with a sticky bit where value's bits lie so far
// below whole's that one of the operands has to be cut.
Extended difference(double value, std::int32_t whole);

// value * scale, exact for a value of at most 65 bits.
Extended scaled(const Extended& value, std::int32_t scale);

// value / divisor rounded to a 64-bit significand.
Extended quotient(const Extended& value, std::uint32_t divisor);

// Rounds to double, nearest, ties to even, subnormals and overflow included.
double to_double(const Extended& value);

}  // namespace extended

// The three values the summary reduces to a time of day: x = t - leapsec
// rounded to a 64-bit significand, then x / 3600 and x / 60 rounded to a
// 64-bit significand, and each of them rounded to double. A NaN or infinite
// time passes through unchanged.
struct LeapAdjusted {
    double seconds;   // x
    double minutes;   // x / 60
    double hours;     // x / 3600
};
LeapAdjusted leap_adjusted(double time, std::int32_t leapsec);

}  // namespace quorvel
