// The powers of ten the scanners and the fast path use, in one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// 10^0 to 10^22: every power of ten that is an exact double (5^22 < 2^53),
// and up to 10^19 every one that a uint64_t holds.
struct PowersOfTen {
    std::array<std::uint64_t, 20> integers;
    std::array<double, 23> doubles;
};

inline constexpr PowersOfTen powers_of_ten = [] {
    PowersOfTen powers{};
    std::uint64_t integer = 1;
    double value = 1.0;   // each product is exact, so no rounding enters
    for (std::size_t i = 0; i < powers.doubles.size(); ++i) {
        if (i < powers.integers.size()) {
            powers.integers[i] = integer;
            integer *= i + 1 < powers.integers.size() ? 10 : 1;
        }
        powers.doubles[i] = value;
        value *= 10.0;
    }
    return powers;
}();

static_assert(powers_of_ten.integers[19] == 10'000'000'000'000'000'000U && powers_of_ten.doubles[22] == 1e22);

}  // namespace quorvel
