// Each implementation of the byte classes against the rule they follow, on
// random windows: the portable one on every host, the SSE2 one where it is
// built. Both meeting the same rule makes them give the same bits.
#include "reader/line/byte_classes.h"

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
    quorvel::WindowMasks (*classify)(const char*);
};

const Implementation implementations[] = {
    {"portable", quorvel::portable::classify},
#if defined(QUORVEL_SSE2)
    {"sse2", quorvel::sse2::classify},
#endif
};

class ByteClasses : public testing::TestWithParam<Implementation> {};

TEST_P(ByteClasses, ClassesFollowTheBytes) {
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

INSTANTIATE_TEST_SUITE_P(Implementations, ByteClasses, testing::ValuesIn(implementations),
                         [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
