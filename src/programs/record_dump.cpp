#include "programs/record_dump.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace quorvel {

namespace {

constexpr std::string_view time_column = "time";

// The columns come from the record format, so the header cannot drift from it.
constexpr std::size_t header_length(bool with_time) {
    std::size_t length = std::string_view{"# index"}.size();
    AttitudeRecord record;
    for_each_field(record, [&](std::string_view name, std::size_t offset, const auto&) {
        if (offset < reserved_offset) {
            length += 1 + name.size();
        }
    });
    return length + (with_time ? 1 + time_column.size() : 0) + 1;
}
static_assert(header_length(true) <= dump_line_capacity);

// index (20 digits), five int32 fields (11 each), att3 (at most 24 in its
// shortest form), the time (20), seven separators and the line feed.
static_assert(20 + 5 * 11 + 24 + 20 + 7 + 1 <= dump_line_capacity);

char* append(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Two digits with a leading zero; value is below 100.
char* two_digits(char* out, std::uint64_t value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

}  // namespace

std::size_t dump_header(bool with_time, char* out) {
    char* p = append(out, "# index");
    const AttitudeRecord record;
    for_each_field(record, [&](std::string_view name, std::size_t offset, const auto&) {
        if (offset < reserved_offset) {
            *p++ = ' ';
            p = append(p, name);
        }
    });
    if (with_time) {
        *p++ = ' ';
        p = append(p, time_column);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t dump_line(std::uint64_t index, const AttitudeRecord& record, bool with_time, char* out) {
    char* const end = out + dump_line_capacity;
    char* p = std::to_chars(out, end, index).ptr;
    // to_chars gives the int32 fields in decimal and att3 in its shortest
    // round-trip form; the capacity above leaves room for every value.
    for_each_field(record, [&](std::string_view, std::size_t offset, auto value) {
        if (offset < reserved_offset) {
            *p++ = ' ';
            p = std::to_chars(p, end, value).ptr;
        }
    });
    if (with_time) {
        *p++ = ' ';
        p += record_time_text(record.second_of_day, record.microsecond, p);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t record_time_text(std::int32_t second_of_day, std::int32_t microsecond, char* out) {
    constexpr std::int64_t per_second = 1'000'000;
    if (microsecond <= -per_second || microsecond >= per_second) {
        return static_cast<std::size_t>(append(out, "NA") - out);
    }
    // At most 2^31 * 10^6 + 10^6 in magnitude: far inside int64.
    const std::int64_t total = std::int64_t{second_of_day} * per_second + microsecond;
    char* p = out;
    if (total < 0) {
        *p++ = '-';
    }
    const std::uint64_t magnitude =
        total < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(total) : static_cast<std::uint64_t>(total);
    const std::uint64_t seconds = magnitude / per_second;
    const std::uint64_t hours = seconds / 3600;
    if (hours < 100) {
        p = two_digits(p, hours);
    } else {
        p = std::to_chars(p, p + 20, hours).ptr;
    }
    *p++ = ':';
    p = two_digits(p, seconds / 60 % 60);
    *p++ = ':';
    p = two_digits(p, seconds % 60);
    *p++ = '.';
    // Six digits with leading zeros.
    std::uint64_t fraction = magnitude % per_second;
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return static_cast<std::size_t>(p + 6 - out);
}

bool reserved_bytes_zero(const unsigned char* in) {
    unsigned char any = 0;
    for (std::size_t i = reserved_offset; i < record_size; ++i) {
        any = static_cast<unsigned char>(any | in[i]);
    }
    return any == 0;
}

}  // namespace quorvel
