// An unsigned 128-bit integer in two 64-bit words, wrapping modulo 2^128 as
// the built-in unsigned types do. Standard C++ has nothing wider than 64 bits,
// and the compilers' own 128-bit types exist on 64-bit GCC and Clang only.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace quorvel {

struct Uint128 {
    std::uint64_t high;
    std::uint64_t low;

    // The high words first: the order of the numbers.
    friend constexpr auto operator<=>(const Uint128&, const Uint128&) = default;
};

constexpr Uint128 widen(std::uint64_t value) { return Uint128{0, value}; }

constexpr Uint128 operator+(Uint128 a, Uint128 b) {
    const std::uint64_t low = a.low + b.low;
    return Uint128{a.high + b.high + static_cast<std::uint64_t>(low < a.low), low};
}

constexpr Uint128 operator-(Uint128 a, Uint128 b) {
    return Uint128{a.high - b.high - static_cast<std::uint64_t>(a.low < b.low), a.low - b.low};
}

constexpr Uint128 operator&(Uint128 a, Uint128 b) { return Uint128{a.high & b.high, a.low & b.low}; }
constexpr Uint128 operator|(Uint128 a, Uint128 b) { return Uint128{a.high | b.high, a.low | b.low}; }

// 0 <= shift < 128.
constexpr Uint128 operator<<(Uint128 value, int shift) {
    if (shift >= 64) {
        return Uint128{value.low << (shift - 64), 0};
    }
    if (shift == 0) {
        return value;   // a word shifted by 64 would be undefined
    }
    return Uint128{value.high << shift | value.low >> (64 - shift), value.low << shift};
}

// 0 <= shift < 128.
constexpr Uint128 operator>>(Uint128 value, int shift) {
    if (shift >= 64) {
        return Uint128{0, value.high >> (shift - 64)};
    }
    if (shift == 0) {
        return value;
    }
    return Uint128{value.high >> shift, value.low >> shift | value.high << (64 - shift)};
}

// The lowest count bits of value; 0 <= count <= 128.
constexpr Uint128 low_bits(Uint128 value, int count) {
    if (count >= 128) {
        return value;
    }
    return value & ((widen(1) << count) - widen(1));
}

// Places up to and including the highest 1; 0 for zero.
constexpr int bit_length(Uint128 value) {
    if (value.high != 0) {
        return 128 - std::countl_zero(value.high);
    }
    return 64 - std::countl_zero(value.low);
}

// a * b exactly: at most 96 bits. The halves of a are multiplied apart, so
// that every partial product fits in a word.
constexpr Uint128 multiply(std::uint64_t a, std::uint32_t b) {
    const std::uint64_t low_product = (a & 0xffffffff) * b;
    const std::uint64_t high_product = (a >> 32) * b;
    const std::uint64_t low = low_product + (high_product << 32);
    return Uint128{(high_product >> 32) + static_cast<std::uint64_t>(low < low_product), low};
}

constexpr Uint128 operator*(Uint128 a, std::uint32_t b) {
    return multiply(a.low, b) + Uint128{a.high * b, 0};
}

struct Uint128Division {
    Uint128 quotient;
    std::uint32_t remainder;
};

// Long division in 32-bit digits: each partial dividend is below
// divisor * 2^32, so it and its quotient digit fit in a word. divisor != 0.
constexpr Uint128Division divide(Uint128 dividend, std::uint32_t divisor) {
    const std::uint64_t digits[4] = {dividend.high >> 32, dividend.high & 0xffffffff, dividend.low >> 32,
                                     dividend.low & 0xffffffff};
    std::uint64_t quotient[4] = {};
    std::uint64_t rest = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t partial = rest << 32 | digits[i];
        quotient[i] = partial / divisor;
        rest = partial % divisor;
    }
    return Uint128Division{Uint128{quotient[0] << 32 | quotient[1], quotient[2] << 32 | quotient[3]},
                           static_cast<std::uint32_t>(rest)};
}

}  // namespace quorvel
