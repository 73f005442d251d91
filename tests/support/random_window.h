// Random windows for the tests of the fast path's vector code: mostly the
// bytes of sample lines, and now and then any byte at all, as many as the fast
// path may read from a line's start.
#pragma once

#include <array>
#include <cstddef>

#include "reader/line/fast_path.h"
#include "support/random.h"

namespace test_support {

inline constexpr std::size_t readable = quorvel::fast_path_reach;

inline bool digit(char c) { return c >= '0' && c <= '9'; }

inline char random_byte(test_support::Random& random) {
    static constexpr char line_bytes[] = {'0', '1', '5', '9', '.', '-', ' ', '\t', '\n', '\r', '+', 'e', '/', ':', '\0'};
    return random.chance(90) ? random.pick(line_bytes) : static_cast<char>(random.below(256));
}

inline std::array<char, readable> random_window(test_support::Random& random) {
    std::array<char, readable> window{};
    for (char& c : window) {
        c = random_byte(random);
    }
    return window;
}

}  // namespace test_support
