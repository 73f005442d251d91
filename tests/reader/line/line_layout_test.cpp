// Line layouts against the rule they follow, on random windows: what a
// layout keeps of a line, which bytes of a window fit it, and when a whole
// line does. The forms' own checks of a line against a layout are tested
// through their stretches (conversion/form_test.cpp).
#include "reader/line/line_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "support/random.h"
#include "support/random_window.h"

namespace {

using test_support::Random;
using test_support::digit;
using test_support::random_byte;
using test_support::random_window;

TEST(LineLayout, LayoutKeepsAllButTheDigits) {
    Random random{2};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        quorvel::LineLayout layout{};
        quorvel::make_layout(window.data(), quorvel::window_size, layout);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            ASSERT_EQ(layout.bytes[i], digit(window[i]) ? '0' : window[i]) << i;
            ASSERT_EQ(layout.digits[i], digit(window[i]) ? 0xFF : 0) << i;
        }
    }
}

TEST(LineLayout, AWindowFitsWhereLayoutBytesMatchOrDigitsMeetDigits) {
    Random random{3};
    for (int round = 0; round < 20000; ++round) {
        const auto line = random_window(random);
        quorvel::LineLayout layout{};
        quorvel::make_layout(line.data(), quorvel::window_size, layout);
        // A window close to the line: some bytes changed, some digits replaced by others.
        auto window = line;
        for (char& c : window) {
            if (random.chance(10)) {
                c = random_byte(random);
            } else if (digit(c) && random.coin()) {
                c = static_cast<char>('0' + random.below(10));
            }
        }
        const std::uint64_t fits = quorvel::fitting_bytes(window.data(), layout);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            const bool expected = digit(line[i]) ? digit(window[i]) : window[i] == line[i];
            ASSERT_EQ(((fits >> i) & 1U) != 0, expected) << i << " " << int{line[i]} << " " << int{window[i]};
        }
    }
}

// A line fits when each of its bytes does, the line end included; the bytes
// after it, the next line's, do not count. Lines of every length, and
// windows that differ from them in one byte at most, mostly in or next to
// the line, so that both answers come often.
TEST(LineLayout, ALineFitsWhenEachOfItsBytesDoes) {
    Random random{4};
    int fitted = 0;
    for (int round = 0; round < 40000; ++round) {
        const auto line = random_window(random);
        const auto length = static_cast<std::size_t>(1 + random.below(quorvel::window_size));
        quorvel::LineLayout layout{};
        quorvel::make_layout(line.data(), length, layout);
        auto window = line;
        for (char& c : window) {
            if (digit(c) && random.coin()) {
                c = static_cast<char>('0' + random.below(10));
            }
        }
        if (random.coin()) {
            const auto at = static_cast<std::size_t>(random.below(std::min(quorvel::window_size, length + 2)));
            window[at] = random.coin() ? random_byte(random) : static_cast<char>(window[at] + (random.coin() ? 1 : -1));
        }
        bool expected = true;
        for (std::size_t i = 0; i < length; ++i) {
            expected = expected && (digit(line[i]) ? digit(window[i]) : window[i] == line[i]);
        }
        fitted += expected ? 1 : 0;
        ASSERT_EQ(quorvel::fits_layout(window.data(), layout), expected) << round << " length " << length;
    }
    EXPECT_GT(fitted, 10000);
    EXPECT_LT(fitted, 30000);
}

// What the vector forms check a line's bytes against: each byte may lie
// above the layout's by its allowance, 9 for a digit of the line, 0 for any
// other byte of it, anything past its end; and the span has one bit for each
// of the line's bytes.
TEST(LineLayout, AllowancesAndSpanFollowTheLine) {
    Random random{5};
    for (int round = 0; round < 20000; ++round) {
        const auto line = random_window(random);
        const auto length = static_cast<std::size_t>(1 + random.below(quorvel::window_size));
        quorvel::LineLayout layout{};
        quorvel::make_layout(line.data(), length, layout);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            const unsigned expected = i >= length ? 0xFF : digit(line[i]) ? 9 : 0;
            ASSERT_EQ(layout.allowance[i], expected) << i << " length " << length;
            ASSERT_EQ(((layout.span >> i) & 1U) != 0, i < length) << i << " length " << length;
        }
    }
}

}  // namespace
