// Sample lines shared by the tests' input generators and bench/'s
// egi_generate.
//
// A recorder's lines: 100 Hz time tags counted from a time of week, with three
// decimals, then roll, pitch and heading as slow random walks with seven
// decimals, and now and then further columns as a logger writes them. Every
// value is formed from integers, so a seed gives the same bytes on any host.
//
// Numbers in exponent form whose x87 evaluation would round twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/random.h"

namespace test_support {

// A value in units of 10^-7 that wanders and turns back at +-bound.
struct Walk {
    std::int64_t value;
    std::int64_t velocity;
    std::int64_t bound;
};

inline void advance(Walk& walk, Random& random) {
    walk.velocity += random.between(-40, 40);
    if (walk.velocity > 4000) walk.velocity = 4000;
    if (walk.velocity < -4000) walk.velocity = -4000;
    walk.value += walk.velocity;
    if (walk.value > walk.bound || walk.value < -walk.bound) {
        walk.velocity = -walk.velocity;
        walk.value += 2 * walk.velocity;
    }
}

// Heading wraps round in [0, 360) degrees.
inline void advance_heading(Walk& walk, Random& random) {
    constexpr std::int64_t full_turn = 3'600'000'000;
    walk.velocity += random.between(-40, 40);
    if (walk.velocity > 20000) walk.velocity = 20000;
    if (walk.velocity < -20000) walk.velocity = -20000;
    walk.value = ((walk.value + walk.velocity) % full_turn + full_turn) % full_turn;
}

inline char* put_unsigned(char* out, std::uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// value / 10^decimals with exactly that many decimals, e.g. -0.0123400.
inline char* put_fixed(char* out, std::int64_t value, int decimals) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
    }
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    out = put_unsigned(out, magnitude / scale);
    *out++ = '.';
    std::uint64_t fraction = magnitude % scale;
    for (int i = decimals - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + decimals;
}

struct RecorderLines {
    static constexpr int max_extra = 64;
    // The longest line next_line writes, line end not counted.
    static constexpr std::size_t max_length = 64 + 12 * max_extra;

    Random random;
    std::uint64_t millis;   // of the week; 100 Hz is 10 ms a sample
    int extra;
    Walk roll{12'345'678, 0, 300'000'000};     // within +-30 degrees
    Walk pitch{-3'456'789, 0, 150'000'000};    // within +-15 degrees
    Walk heading{1'234'567'890, 0, 0};         // 123.456789 degrees
    Walk extras[max_extra] = {};

    // Lines from the time of week start_seconds on, with extra (at most
    // max_extra) further columns.
    RecorderLines(std::uint64_t seed, std::uint64_t start_seconds, int extra_columns)
        : random{seed}, millis(start_seconds * 1000), extra(extra_columns) {
        for (int i = 0; i < extra; ++i) {
            extras[i] = Walk{static_cast<std::int64_t>(random.below(2'000'000'000)) - 1'000'000'000, 0,
                             1'000'000'000};
        }
    }

    // Writes the next line's numbers at out, no line end, and returns their end.
    char* next_line(char* out) {
        constexpr std::uint64_t week_millis = 604'800'000;
        // Three decimals from whole milliseconds: 259200.010 and so on.
        out = put_fixed(out, static_cast<std::int64_t>(millis % week_millis), 3);
        *out++ = ' ';
        out = put_fixed(out, roll.value, 7);
        *out++ = ' ';
        out = put_fixed(out, pitch.value, 7);
        *out++ = ' ';
        out = put_fixed(out, heading.value, 7);
        for (int i = 0; i < extra; ++i) {
            *out++ = ' ';
            out = put_fixed(out, extras[i].value / 1000, 4);
            advance(extras[i], random);
        }
        millis += 10;
        advance(roll, random);
        advance(pitch, random);
        advance_heading(heading, random);
        return out;
    }

    std::string next_line() {
        char text[max_length];
        return std::string(text, next_line(text));
    }
};

// A mantissa of 10 to 19 digits times 10^1 to 10^22, now and then with a
// point in the mantissa or a '+' before the exponent: the x87 registers
// round such a product to 64 bits before it becomes a double, and about one
// in 4,000 then misses the nearest double.
inline std::string exponent_form(Random& random) {
    const int digits = random.small(10, 19);
    std::string text = random.chance(50) ? "-" : "";
    text += static_cast<char>('1' + random.small(0, 8));
    const int point = random.chance(25) ? random.small(1, digits - 1) : digits;
    for (int i = 1; i < digits; ++i) {
        if (i == point) {
            text += '.';
        }
        text += static_cast<char>('0' + random.small(0, 9));
    }
    text += random.chance(80) ? "e" : "E";
    text += random.chance(20) ? "+" : "";
    text += std::to_string(random.small(1, 22) + (digits - point));
    return text;
}

}  // namespace test_support
