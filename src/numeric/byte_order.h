// The bytes of a word in the other order, and a word in the big-endian order
// that files such as the records keep, on hosts of either byte order. The
// reversal is written as shifts, which compilers turn into one byte-swap
// instruction.
#pragma once

#include <bit>
#include <cstdint>

namespace quorvel {

inline std::uint32_t byte_reversed(std::uint32_t bits) {
    return (bits >> 24) | ((bits >> 8) & 0x0000ff00U) | ((bits << 8) & 0x00ff0000U) | (bits << 24);
}

inline std::uint64_t byte_reversed(std::uint64_t bits) {
    return (std::uint64_t{byte_reversed(static_cast<std::uint32_t>(bits))} << 32) |
           byte_reversed(static_cast<std::uint32_t>(bits >> 32));
}

// The word whose bytes in memory are bits in big-endian order.
inline std::uint32_t big_endian_order(std::uint32_t bits) {
    if constexpr (std::endian::native == std::endian::big) {
        return bits;
    }
    return byte_reversed(bits);
}

inline std::uint64_t big_endian_order(std::uint64_t bits) {
    if constexpr (std::endian::native == std::endian::big) {
        return bits;
    }
    return byte_reversed(bits);
}

}  // namespace quorvel
