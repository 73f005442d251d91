// The ZVO binary attitude record: 60 bytes, every field big-endian.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "numeric/byte_order.h"

namespace quorvel {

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

inline constexpr std::size_t record_size = 60;
using RecordBytes = std::array<unsigned char, record_size>;

// The format, in file order: each field's name, its byte offset in the record
// and the member it holds. This list is the only description of the format;
// serialize, deserialize and quorvel-dump's columns all walk it.
template <typename Record, typename Visit>
constexpr void for_each_field(Record& record, Visit&& visit) {
    visit(std::string_view{"day"}, std::size_t{0}, record.day);
    visit(std::string_view{"second_of_day"}, std::size_t{4}, record.second_of_day);
    visit(std::string_view{"microsecond"}, std::size_t{8}, record.microsecond);
    visit(std::string_view{"att1_scaled"}, std::size_t{12}, record.att1_scaled);
    visit(std::string_view{"att2_scaled"}, std::size_t{16}, record.att2_scaled);
    visit(std::string_view{"att3"}, std::size_t{20}, record.att3);
    visit(std::string_view{"reserved1"}, std::size_t{28}, record.reserved1);
    visit(std::string_view{"reserved2"}, std::size_t{36}, record.reserved2);
    visit(std::string_view{"reserved3"}, std::size_t{44}, record.reserved3);
    visit(std::string_view{"reserved4"}, std::size_t{52}, record.reserved4);
}

// From here to the end of a record lie the reserved doubles, written as zero bytes.
inline constexpr std::size_t reserved_offset = 28;

namespace format_check {

// The fields follow each other with no gap, the reserved ones come last from
// reserved_offset on, and together they fill exactly record_size bytes.
constexpr bool format_is_consistent() {
    AttitudeRecord record;
    std::size_t next = 0;
    bool consistent = true;
    for_each_field(record, [&](std::string_view name, std::size_t offset, const auto& field) {
        const bool reserved = name.starts_with("reserved");
        consistent = consistent && offset == next && reserved == (offset >= reserved_offset);
        next = offset + sizeof field;
    });
    return consistent && next == record_size;
}
static_assert(format_is_consistent());

}  // namespace format_check

// The offset of the field named, from the format's description; record_size
// for a name it does not have.
constexpr std::size_t field_offset(std::string_view wanted) {
    AttitudeRecord record;
    std::size_t found = record_size;
    for_each_field(record, [&](std::string_view name, std::size_t offset, const auto&) {
        if (name == wanted) {
            found = offset;
        }
    });
    return found;
}

// The fields that change from sample to sample: the four int32 ones back to
// back from second_of_day on, which the hot loop stores as 16 bytes, and
// att3 right after them.
inline constexpr std::size_t second_of_day_offset = field_offset("second_of_day");
inline constexpr std::size_t att3_offset = field_offset("att3");
static_assert(field_offset("microsecond") == second_of_day_offset + 4 &&
              field_offset("att1_scaled") == second_of_day_offset + 8 &&
              field_offset("att2_scaled") == second_of_day_offset + 12 && att3_offset == second_of_day_offset + 16,
              "the changing fields lie back to back, as the hot loop stores them");

// Records travel in blocks of this many (240 KiB): one write of quorvel's,
// one read of quorvel-dump's.
inline constexpr std::size_t records_per_block = 4096;

// Byte order comes from shifts on the value (numeric/byte_order.h), so any
// host writes the same bytes. The swapped word is stored whole, where
// separate byte stores are not always merged.
inline unsigned char* put_int32_be(unsigned char* out, std::int32_t value) {
    const std::uint32_t bits = big_endian_order(static_cast<std::uint32_t>(value));
    std::memcpy(out, &bits, sizeof bits);
    return out + 4;
}

inline unsigned char* put_float64_be(unsigned char* out, double value) {
    const std::uint64_t bits = big_endian_order(std::bit_cast<std::uint64_t>(value));
    std::memcpy(out, &bits, sizeof bits);
    return out + 8;
}

inline std::int32_t get_int32_be(const unsigned char* in) {
    const std::uint32_t bits = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                               (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
    return static_cast<std::int32_t>(bits);
}

inline double get_float64_be(const unsigned char* in) {
    const std::uint64_t bits = (std::uint64_t{in[0]} << 56) | (std::uint64_t{in[1]} << 48) |
                               (std::uint64_t{in[2]} << 40) | (std::uint64_t{in[3]} << 32) |
                               (std::uint64_t{in[4]} << 24) | (std::uint64_t{in[5]} << 16) |
                               (std::uint64_t{in[6]} << 8) | std::uint64_t{in[7]};
    return std::bit_cast<double>(bits);
}

// Writes the record's 60 bytes in field order to out[0..59].
void serialize(const AttitudeRecord& record, unsigned char* out);
// The inverse of serialize.
AttitudeRecord deserialize(const unsigned char* in);

}  // namespace quorvel
