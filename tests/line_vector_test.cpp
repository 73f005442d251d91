// Each implementation of the vector unit against the rule it computes, on
// random windows: the portable one on every host, the SSE2 one where it is
// built. Both meeting the same rule makes them give the same bits.
#include "line_vector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "portable/random.h"

namespace {

using portable_test::Random;

constexpr std::size_t readable = quorvel::window_size + 16;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Mostly the bytes of sample lines, and now and then any byte at all.
char random_byte(Random& random) {
    static constexpr char line_bytes[] = {'0', '1', '5', '9', '.', '-', ' ', '\t', '\n', '\r', '+', 'e', '/', ':', '\0'};
    return random.chance(90) ? random.pick(line_bytes) : static_cast<char>(random.below(256));
}

std::array<char, readable> random_window(Random& random) {
    std::array<char, readable> window{};
    for (char& c : window) {
        c = random_byte(random);
    }
    return window;
}

struct Implementation {
    const char* name;
    quorvel::WindowMasks (*classify)(const char*);
    void (*make_pattern)(const char*, quorvel::LinePattern&);
    std::uint64_t (*fit_pattern)(const char*, const quorvel::LinePattern&);
    std::uint64_t (*field_value)(const char*, const quorvel::DigitMasks&);
};

const Implementation implementations[] = {
    {"portable", quorvel::classify_portable, quorvel::make_pattern_portable, quorvel::fit_pattern_portable,
     quorvel::field_value_portable},
#if defined(QUORVEL_SSE2_CLASSIFIER)
    {"sse2", quorvel::classify_sse2, quorvel::make_pattern_sse2, quorvel::fit_pattern_sse2,
     quorvel::field_value_sse2},
#endif
};

class LineVector : public testing::TestWithParam<Implementation> {};

TEST_P(LineVector, ClassesFollowTheBytes) {
    Random random{1};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        const quorvel::WindowMasks masks = GetParam().classify(window.data());
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            const char c = window[i];
            const auto bit = [&](std::uint64_t mask) { return ((mask >> i) & 1U) != 0; };
            ASSERT_EQ(bit(masks.number_body), digit(c) || c == '.') << i << " " << int{c};
            ASSERT_EQ(bit(masks.valid), digit(c) || c == '.' || c == '-' || c == ' ' || c == '\t') << i << " " << int{c};
            ASSERT_EQ(bit(masks.dot), c == '.') << i;
            ASSERT_EQ(bit(masks.minus), c == '-') << i;
        }
    }
}

TEST_P(LineVector, PatternKeepsAllButTheDigits) {
    Random random{2};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        quorvel::LinePattern pattern{};
        GetParam().make_pattern(window.data(), pattern);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            ASSERT_EQ(pattern.bytes[i], digit(window[i]) ? '0' : window[i]) << i;
            ASSERT_EQ(pattern.digits[i], digit(window[i]) ? 0xFF : 0) << i;
        }
    }
}

TEST_P(LineVector, AWindowFitsWherePatternBytesMatchOrDigitsMeetDigits) {
    Random random{3};
    for (int round = 0; round < 20000; ++round) {
        const auto line = random_window(random);
        quorvel::LinePattern pattern{};
        quorvel::make_pattern_portable(line.data(), pattern);
        // A window close to the line: some bytes changed, some digits replaced by others.
        auto window = line;
        for (char& c : window) {
            if (random.chance(10)) {
                c = random_byte(random);
            } else if (digit(c) && random.coin()) {
                c = static_cast<char>('0' + random.below(10));
            }
        }
        const std::uint64_t fits = GetParam().fit_pattern(window.data(), pattern);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            const bool expected = digit(line[i]) ? digit(window[i]) : window[i] == line[i];
            ASSERT_EQ(((fits >> i) & 1U) != 0, expected) << i << " " << int{line[i]} << " " << int{window[i]};
        }
    }
}

TEST_P(LineVector, FieldValueIsTheDigitsPaddedToFifteen) {
    Random random{4};
    for (int round = 0; round < 100000; ++round) {
        const int whole = random.small(0, 8);
        const int fraction = random.small(whole == 0 ? 1 : 0, whole == 8 ? 7 : 8);
        std::string digits;
        std::array<char, 16> field{};
        quorvel::DigitMasks masks{};
        for (int i = 0; i < 16; ++i) {
            field[static_cast<std::size_t>(i)] = random_byte(random);
        }
        for (int i = 0; i < whole + 1 + fraction; ++i) {
            if (i == whole) {
                field[static_cast<std::size_t>(i)] = '.';
                continue;
            }
            const char d = static_cast<char>('0' + random.below(10));
            field[static_cast<std::size_t>(i)] = d;
            digits += d;
            (i < whole ? masks.whole : masks.fraction)[static_cast<std::size_t>(i)] = 0xFF;
        }
        const std::string padded = digits + std::string(15 - digits.size(), '0');
        ASSERT_EQ(GetParam().field_value(field.data(), masks), std::stoull(padded)) << std::string(field.data(), 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, LineVector, testing::ValuesIn(implementations),
                         [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
