// The ZVO binary attitude record: 60 bytes, every field big-endian.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "sample_reader.h"

namespace quorvel {

// day goes into every record's day field unchanged, and leapsec is subtracted from each record's
// second of day.
struct RunParameters {
    std::int32_t day = 0;
    std::int32_t leapsec = 0;
};

// The field order here is the order of the bytes: five int32 fields, then att3 and four reserved
// doubles that encode leaves at 0.0.
struct AttitudeRecord {
    std::int32_t day = 0;
    std::int32_t second_of_day = 0;
    std::int32_t microsecond = 0;
    std::int32_t att1_scaled = 0;
    std::int32_t att2_scaled = 0;
    double att3 = 0.0;
    double reserved1 = 0.0;
    double reserved2 = 0.0;
    double reserved3 = 0.0;
    double reserved4 = 0.0;
};

// 5 × 4 + 5 × 8 = 60, the number of bytes serialize writes and deserialize reads.
inline constexpr std::size_t record_size = 60;
using RecordBytes = std::array<unsigned char, record_size>;

AttitudeRecord encode(const EgiSample& sample, const RunParameters& parameters);

// Byte order comes from shifts on the value, so any host writes the same bytes.
inline unsigned char* put_int32_be(unsigned char* out, std::int32_t value) {
    // Converting to uint32 keeps the two's-complement bits, so -1 is written as FF FF FF FF, and
    // shifting the unsigned value brings in no sign bits.
    const auto bits = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(bits >> 24);
    out[1] = static_cast<unsigned char>(bits >> 16);
    out[2] = static_cast<unsigned char>(bits >> 8);
    out[3] = static_cast<unsigned char>(bits);
    return out + 4;
}

inline unsigned char* put_float64_be(unsigned char* out, double value) {
    // bit_cast keeps every bit, NaN payloads and negative zero included; i = 0 shifts by 56, so
    // the most significant byte comes first.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    }
    return out + 8;
}

inline std::int32_t get_int32_be(const unsigned char* in) {
    const std::uint32_t bits = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                               (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
    return static_cast<std::int32_t>(bits);
}

inline double get_float64_be(const unsigned char* in) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits = (bits << 8) | in[i];
    }
    return std::bit_cast<double>(bits);
}

// Writes the record's 60 bytes in field order to out[0..59].
void serialize(const AttitudeRecord& record, unsigned char* out);
// The inverse of serialize.
AttitudeRecord deserialize(const unsigned char* in);

}  // namespace quorvel
