// splitmix64: fast, and the same sequence on every run and every host, so a
// failing operand or generated file can be made again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support {

struct Random {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    std::uint64_t operator()() { return next(); }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low) + 1));
    }
    int small(int low, int high) { return static_cast<int>(between(low, high)); }
    bool coin() { return (next() & 1) != 0; }
    bool chance(int percent) { return small(1, 100) <= percent; }
    double sign() { return coin() ? -1.0 : 1.0; }
    double uniform(double low, double high) {
        return low + (high - low) * static_cast<double>(next() >> 11) * 0x1p-53;
    }
    std::int32_t any_int32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(next())); }
    template <typename T, std::size_t n>
    const T& pick(const T (&items)[n]) {
        return items[next() % n];
    }
};

}  // namespace test_support
