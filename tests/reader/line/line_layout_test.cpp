// Each implementation of line layouts against the rule they follow, on random
// windows: the fallback on every host, the SSE2 one where it is
// built. Both meeting the same rule makes them give the same bits.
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

struct Implementation {
    const char* name;
    void (*make_layout)(const char*, std::size_t, quorvel::LineLayout&);
    std::uint64_t (*fitting_bytes)(const char*, const quorvel::LineLayout&);
    bool (*fits_layout)(const char*, const quorvel::LineLayout&);
    bool needs_avx2 = false;
};

const Implementation implementations[] = {
    {"fallback", quorvel::fallback::make_layout, quorvel::fallback::fitting_bytes, quorvel::fallback::fits_layout},
#if defined(QUORVEL_SSE2)
    {"sse2", quorvel::sse2::make_layout, quorvel::sse2::fitting_bytes, quorvel::sse2::fits_layout},
#endif
#if defined(QUORVEL_AVX2)
    // Only the check of a whole line has an AVX2 form.
    {"avx2", quorvel::sse2::make_layout, quorvel::sse2::fitting_bytes, quorvel::avx2::fits_layout, true},
#endif
};

class LineLayouts : public testing::TestWithParam<Implementation> {};

TEST_P(LineLayouts, LayoutKeepsAllButTheDigits) {
    Random random{2};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        quorvel::LineLayout layout{};
        GetParam().make_layout(window.data(), quorvel::window_size, layout);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            ASSERT_EQ(layout.bytes[i], digit(window[i]) ? '0' : window[i]) << i;
            ASSERT_EQ(layout.digits[i], digit(window[i]) ? 0xFF : 0) << i;
        }
    }
}

TEST_P(LineLayouts, AWindowFitsWhereLayoutBytesMatchOrDigitsMeetDigits) {
    Random random{3};
    for (int round = 0; round < 20000; ++round) {
        const auto line = random_window(random);
        quorvel::LineLayout layout{};
        quorvel::fallback::make_layout(line.data(), quorvel::window_size, layout);
        // A window close to the line: some bytes changed, some digits replaced by others.
        auto window = line;
        for (char& c : window) {
            if (random.chance(10)) {
                c = random_byte(random);
            } else if (digit(c) && random.coin()) {
                c = static_cast<char>('0' + random.below(10));
            }
        }
        const std::uint64_t fits = GetParam().fitting_bytes(window.data(), layout);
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
TEST_P(LineLayouts, ALineFitsWhenEachOfItsBytesDoes) {
    if (GetParam().needs_avx2 && !quorvel::processor_has_avx2()) {
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    }
    Random random{4};
    int fitted = 0;
    for (int round = 0; round < 40000; ++round) {
        const auto line = random_window(random);
        const auto length = static_cast<std::size_t>(1 + random.below(quorvel::window_size));
        quorvel::LineLayout layout{};
        GetParam().make_layout(line.data(), length, layout);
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
        ASSERT_EQ(GetParam().fits_layout(window.data(), layout), expected) << round << " length " << length;
    }
    EXPECT_GT(fitted, 10000);
    EXPECT_LT(fitted, 30000);
}

INSTANTIATE_TEST_SUITE_P(Implementations, LineLayouts, testing::ValuesIn(implementations),
                         [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
