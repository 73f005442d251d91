// Record bytes read and written by hand, big-endian field by field, so that
// the suites that check records or run quorvel-dump do not lean on the code
// they check.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// The low size bytes of bits, most significant first.
inline void put_be(unsigned char* out, std::uint64_t bits, int size) {
    for (int i = 0; i < size; ++i) {
        out[i] = static_cast<unsigned char>(bits >> (8 * (size - 1 - i)));
    }
}

inline void append_be(std::string& out, std::uint64_t bits, int size) {
    unsigned char bytes[8];
    put_be(bytes, bits, size);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// The size bytes at in, most significant first.
inline std::uint64_t read_be(const unsigned char* in, int size) {
    std::uint64_t bits = 0;
    for (int i = 0; i < size; ++i) {
        bits = bits << 8 | in[i];
    }
    return bits;
}

inline std::uint64_t read_be(const std::string& bytes, std::size_t offset, int size) {
    return read_be(reinterpret_cast<const unsigned char*>(bytes.data() + offset), size);
}

// Bytes in hex, two capital digits each, a space between bytes: "FF B3 B4 C0".
inline std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

// The 32-bit field at offset of a record.
inline std::int32_t int32_at(const unsigned char* record, std::size_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(read_be(record + offset, 4)));
}

// One 60-byte record; reserved_tail fills the last 32 bytes (0 for a proper record).
inline std::string record(std::int32_t day, std::int32_t second_of_day, std::int32_t microsecond,
                          std::int32_t att1_scaled, std::int32_t att2_scaled, double att3,
                          unsigned char reserved_tail = 0) {
    std::string out;
    for (const std::int32_t field : {day, second_of_day, microsecond, att1_scaled, att2_scaled}) {
        append_be(out, static_cast<std::uint32_t>(field), 4);
    }
    append_be(out, std::bit_cast<std::uint64_t>(att3), 8);
    out.append(31, '\0');
    out += static_cast<char>(reserved_tail);
    return out;
}

inline const std::string header = "# index day second_of_day microsecond att1_scaled att2_scaled att3\n";
inline const std::string header_with_time =
    "# index day second_of_day microsecond att1_scaled att2_scaled att3 time\n";

inline const std::string usage =
    "Usage: quorvel-dump [--time] FILE\n"
    "Print the ZVO binary attitude records of FILE as text; FILE - is standard input.\n";

}  // namespace test_support
