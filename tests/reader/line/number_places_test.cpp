// The reading of a line's numbers at their places against the rule it
// follows, on random lines: every form of the hot loop must match it (the
// forms are tested through their stretches, conversion/form_test.cpp).
#include "reader/line/number_places.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "reader/line/fast_path.h"
#include "support/scan_number.h"
#include "support/random.h"
#include "support/random_window.h"

namespace {

using test_support::Random;
using test_support::random_byte;

// A number of the fast path's form: at most 8 digits before the point and 8
// after it, 15 in all, the point left out now and then where no digit
// follows it.
struct Number {
    std::string text;     // as written, '-' included
    std::string digits;   // its digits alone
    int whole = 0;
    int fraction = 0;
    bool point = true;
    bool negative = false;
};

Number random_number(Random& random) {
    Number number;
    number.whole = random.small(0, 8);
    number.fraction = random.small(number.whole == 0 ? 1 : 0, number.whole == 8 ? 7 : 8);
    number.point = number.fraction != 0 || random.coin() || number.whole == 0;
    number.negative = random.coin();
    if (number.negative) {
        number.text += '-';
    }
    for (int i = 0; i < number.whole + number.fraction; ++i) {
        if (i == number.whole) {
            number.text += '.';
        }
        const char d = static_cast<char>('0' + random.below(10));
        number.text += d;
        number.digits += d;
    }
    if (number.point && number.fraction == 0) {
        number.text += '.';
    }
    return number;
}

// The places of the numbers written from line[at[i]] on, by the rule: the
// point at byte 8 of its digit window (7 with eight decimals), 0x0F over the
// digits.
quorvel::NumberPlaces places_of(const Number (&numbers)[4], const std::size_t (&at)[4]) {
    quorvel::NumberPlaces places{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Number& n = numbers[i];
        const auto body = static_cast<std::ptrdiff_t>(at[i]) + (n.negative ? 1 : 0);
        const std::ptrdiff_t point = body + n.whole;
        const std::ptrdiff_t start = point - (n.fraction == 8 ? 7 : 8);
        places.starts[i] = start;
        for (std::ptrdiff_t j = 0; j < 16; ++j) {
            const std::ptrdiff_t p = start + j;
            const bool digit = (p >= body && p < point) || (p > point && p <= point + n.fraction);
            places.digits[i][static_cast<std::size_t>(j)] = digit ? 0x0F : 0;
        }
        places.powers[i] = n.fraction == 8 ? 1e8 : 1e7;
        places.signs[i] = n.negative ? std::uint64_t{1} << 63 : 0;
        places.decimals[i] = n.fraction;
    }
    return places;
}

// Each number comes out as the general scanner reads its text, the nearest
// double with its sign, and its units are its digits with zeros up to seven
// decimals (eight, with eight), with its sign; whatever the bytes around it,
// before the line's start included.
TEST(NumberPlaces, NumbersAreTheNearestDoublesAndTheirUnits) {    Random random{5};
    for (int round = 0; round < 100000; ++round) {
        const Number numbers[4] = {random_number(random), random_number(random), random_number(random),
                                   random_number(random)};
        std::array<char, quorvel::fast_path_lead + 96> storage{};
        for (char& c : storage) {
            c = random_byte(random);
        }
        char* const line = storage.data() + quorvel::fast_path_lead;
        std::size_t at[4] = {};
        std::size_t next = static_cast<std::size_t>(random.small(0, 3));
        for (std::size_t i = 0; i < 4; ++i) {
            at[i] = next;
            std::memcpy(line + next, numbers[i].text.data(), numbers[i].text.size());
            next += numbers[i].text.size() + static_cast<std::size_t>(random.small(0, 2));   // or only the sign between
        }
        const quorvel::NumberPlaces places = places_of(numbers, at);
        std::array<double, 4> values{};
        std::array<double, 4> units{};
        quorvel::read_numbers(line, places, values, units);
        for (std::size_t i = 0; i < 4; ++i) {
            const Number& n = numbers[i];
            const quorvel::NumberScan expected = quorvel::scan_number(n.text.c_str());
            ASSERT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(expected.value)) << n.text;
            const int unit_decimals = n.fraction == 8 ? 8 : 7;
            const std::string padded = n.digits + std::string(static_cast<std::size_t>(unit_decimals - n.fraction), '0');
            const auto magnitude = static_cast<double>(std::stoull(padded));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(units[i]), std::bit_cast<std::uint64_t>(n.negative ? -magnitude : magnitude))
                << n.text;
        }
    }
}

}  // namespace
