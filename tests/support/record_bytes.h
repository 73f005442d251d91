// Builds record bytes by hand, big-endian field by field, so that the suites
// that run quorvel-dump do not lean on the encoder they check.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace dump_test {

inline void append_be(std::string& out, std::uint64_t bits, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>(static_cast<unsigned char>(bits >> (8 * i)));
    }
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

}  // namespace dump_test
