// Each implementation of the digit conversion against the rule it follows, on
// random fields: the fallback on every host, the SSE2 one where it is
// built. Both meeting the same rule makes them give the same bits.
#include "reader/line/digit_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "reader/line/fast_path.h"
#include "reader/number_scanner.h"
#include "support/random.h"
#include "support/random_window.h"
#include "support/x87_precision.h"

namespace {

using test_support::Random;
using test_support::random_byte;

struct Implementation {
    const char* name;
    void (*convert_pair)(const char*, const quorvel::NumberPair&, double&, double&, std::array<double, 2>&);
    bool needs_avx2 = false;
};

#if defined(QUORVEL_AVX2)
// The AVX2 form converts a line's two pairs at once: here the pair, and the
// pair with its numbers swapped, which must give the same numbers swapped.
void avx2_pair(const char* line, const quorvel::NumberPair& pair, double& first, double& second,
               std::array<double, 2>& units) {
    quorvel::NumberPair swapped = pair;
    for (std::size_t i = 0; i < 2; ++i) {
        swapped.digits[i] = pair.digits[1 - i];
        swapped.divisors[i] = pair.divisors[1 - i];
        swapped.unit_divisors[i] = pair.unit_divisors[1 - i];
        swapped.signs[i] = pair.signs[1 - i];
        swapped.first[i] = pair.first[1 - i];
    }
    std::array<double, 4> numbers{};
    std::array<double, 4> all_units{};
    quorvel::avx2::convert_numbers(line, {pair, swapped}, numbers, all_units);
    const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    const bool agree = same(numbers[0], numbers[3]) && same(numbers[1], numbers[2]) &&
                       same(all_units[0], all_units[3]) && same(all_units[1], all_units[2]);
    first = agree ? numbers[0] : std::nan("");
    second = agree ? numbers[1] : std::nan("");
    units = {all_units[0], all_units[1]};
}
#endif

const Implementation implementations[] = {
    {"fallback", quorvel::fallback::convert_pair},
#if defined(QUORVEL_SSE2)
    {"sse2", quorvel::sse2::convert_pair},
#endif
#if defined(QUORVEL_AVX2)
    {"avx2", avx2_pair, true},
#endif
};

class DigitConversion : public testing::TestWithParam<Implementation> {};

// A number of the fast path's form in a 16-byte field with random bytes after
// it: its text, and its digit masks.
struct Field {
    std::array<char, 24> bytes{};
    quorvel::DigitMasks masks{};
    std::string text;     // the number as written, '.' included
    std::string digits;   // its digits alone
    int whole = 0;
};

Field random_field(Random& random) {
    Field field;
    field.whole = random.small(0, 8);
    const int fraction = random.small(field.whole == 0 ? 1 : 0, field.whole == 8 ? 7 : 8);
    for (char& c : field.bytes) {
        c = random_byte(random);
    }
    for (int i = 0; i < field.whole + 1 + fraction; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (i == field.whole) {
            field.bytes[at] = '.';
            field.text += '.';
            continue;
        }
        const char d = static_cast<char>('0' + random.below(10));
        field.bytes[at] = d;
        field.text += d;
        field.digits += d;
        (i < field.whole ? field.masks.whole : field.masks.fraction)[at] = 0xFF;
    }
    field.masks.whole_digits = field.whole;
    field.masks.fraction_digits = fraction;
    return field;
}

TEST(DigitConversionPortable, FieldValueIsTheDigitsPaddedToFifteen) {
    Random random{4};
    for (int round = 0; round < 100000; ++round) {
        const Field field = random_field(random);
        const std::string padded = field.digits + std::string(15 - field.digits.size(), '0');
        ASSERT_EQ(quorvel::fallback::field_value(field.bytes.data(), field.masks), std::stoull(padded)) << field.text;
    }
}

// Each of the two numbers comes out as the general scanner reads its text:
// the nearest double, with its sign; and where it has at most seven
// decimals, its units of 10^-7: its digits with zeros up to seven decimals.
TEST_P(DigitConversion, PairsAreTheNearestDoublesAndTheirUnits) {
    if (GetParam().needs_avx2 && !quorvel::processor_has_avx2()) {
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    }
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    Random random{5};
    for (int round = 0; round < 100000; ++round) {
        const Field fields[2] = {random_field(random), random_field(random)};
        const bool negative[2] = {random.coin(), random.coin()};
        std::array<char, 80> line{};
        quorvel::NumberPair pair{};
        for (std::size_t i = 0; i < 2; ++i) {
            pair.first[i] = random.small(0, 16) + 32 * static_cast<int>(i);   // apart, within the line
            std::memcpy(line.data() + pair.first[i], fields[i].bytes.data(), fields[i].bytes.size());
            pair.digits[i] = fields[i].masks;
            pair.divisors[i] = powers[15 - fields[i].whole];
            pair.signs[i] = negative[i] ? std::uint64_t{1} << 63 : 0;
            pair.unit_divisors[i] = fields[i].masks.fraction_digits <= 7 ? powers[8 - fields[i].whole] : 1.0;
        }
        double values[2] = {};
        std::array<double, 2> units{};
        GetParam().convert_pair(line.data(), pair, values[0], values[1], units);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string text = (negative[i] ? "-" : "") + fields[i].text;
            const quorvel::NumberScan expected = quorvel::scan_number(text.c_str());
            ASSERT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(expected.value)) << text;
            const int fraction = fields[i].masks.fraction_digits;
            // The fallback gives units only where the record takes its
            // fields from them.
            const bool gives_units = quorvel::fields_from_units || std::string_view(GetParam().name) != "fallback";
            if (fraction <= 7 && gives_units) {
                const double magnitude = static_cast<double>(std::stoull(fields[i].digits + std::string(
                                                                             static_cast<std::size_t>(7 - fraction), '0')));
                ASSERT_EQ(std::bit_cast<std::uint64_t>(units[i]),
                          std::bit_cast<std::uint64_t>(negative[i] ? -magnitude : magnitude))
                    << text;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, DigitConversion, testing::ValuesIn(implementations),
                         [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
