// The byte classes against the rule they follow: every byte value in every
// place of a window, and random windows.
#include "reader/line/byte_classes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "support/random.h"
#include "support/random_window.h"

namespace {

using test_support::Random;
using test_support::digit;
using test_support::random_byte;
using test_support::random_window;

// The classes of window[i], by the rule.
void expect_classes(const char* window, std::size_t i, const quorvel::WindowMasks& masks) {
    const char c = window[i];
    const auto bit = [&](std::uint64_t mask) { return ((mask >> i) & 1U) != 0; };
    ASSERT_EQ(bit(masks.number_body), digit(c) || c == '.') << i << " " << int{c};
    ASSERT_EQ(bit(masks.valid), digit(c) || c == '.' || c == '-' || c == ' ' || c == '\t') << i << " " << int{c};
    ASSERT_EQ(bit(masks.dot), c == '.') << i << " " << int{c};
    ASSERT_EQ(bit(masks.minus), c == '-') << i << " " << int{c};
}

// Each byte value in each place, beside bytes of every class, so that no
// carry from one byte of a word to the next goes unseen.
TEST(ByteClasses, EveryByteInEveryPlace) {
    static constexpr char neighbours[] = {'0', '9', '.', '-', ' ', '\x2f', '\x3a', '\xff', '\0'};
    for (const char neighbour : neighbours) {
        for (int value = 0; value < 256; ++value) {
            std::array<char, test_support::readable> window{};
            window.fill(neighbour);
            for (std::size_t i = 0; i < quorvel::window_size; ++i) {
                window[i] = static_cast<char>(value);
                const quorvel::WindowMasks masks = quorvel::classify(window.data());
                for (std::size_t j = 0; j < quorvel::window_size; ++j) {
                    expect_classes(window.data(), j, masks);
                }
                window[i] = neighbour;
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(ByteClasses, RandomWindows) {
    Random random{1};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        const quorvel::WindowMasks masks = quorvel::classify(window.data());
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            expect_classes(window.data(), i, masks);
        }
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
