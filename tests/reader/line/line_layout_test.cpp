// Each implementation of line layouts against the rule they follow, on random
// windows: the portable one on every host, the SSE2 one where it is
// built. Both meeting the same rule makes them give the same bits.
#include "reader/line/line_layout.h"

#include <gtest/gtest.h>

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
    void (*make_layout)(const char*, quorvel::LineLayout&);
    std::uint64_t (*fit_layout)(const char*, const quorvel::LineLayout&);
};

const Implementation implementations[] = {
    {"portable", quorvel::portable::make_layout, quorvel::portable::fit_layout},
#if defined(QUORVEL_SSE2)
    {"sse2", quorvel::sse2::make_layout, quorvel::sse2::fit_layout},
#endif
};

class LineLayouts : public testing::TestWithParam<Implementation> {};

TEST_P(LineLayouts, LayoutKeepsAllButTheDigits) {
    Random random{2};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        quorvel::LineLayout layout{};
        GetParam().make_layout(window.data(), layout);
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
        quorvel::portable::make_layout(line.data(), layout);
        // A window close to the line: some bytes changed, some digits replaced by others.
        auto window = line;
        for (char& c : window) {
            if (random.chance(10)) {
                c = random_byte(random);
            } else if (digit(c) && random.coin()) {
                c = static_cast<char>('0' + random.below(10));
            }
        }
        const std::uint64_t fits = GetParam().fit_layout(window.data(), layout);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            const bool expected = digit(line[i]) ? digit(window[i]) : window[i] == line[i];
            ASSERT_EQ(((fits >> i) & 1U) != 0, expected) << i << " " << int{line[i]} << " " << int{window[i]};
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, LineLayouts, testing::ValuesIn(implementations),
                         [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
