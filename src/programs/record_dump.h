// The text form of attitude records that quorvel-dump prints: a header line
// naming the columns, then one whitespace-separated line per record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/attitude_record.h"

namespace quorvel {

// Room for the longest header or record line, its line feed included.
inline constexpr std::size_t dump_line_capacity = 192;

// "# index day second_of_day microsecond att1_scaled att2_scaled att3", and
// " time" when the time column is shown, then a line feed.
std::size_t dump_header(bool with_time, char* out);

// The record's index, its fields before the reserved ones (att3 in the
// shortest form that reads back to the same double) and, when asked, its time
// of day, separated by single spaces and ended by a line feed.
std::size_t dump_line(std::uint64_t index, const AttitudeRecord& record, bool with_time, char* out);

// second_of_day + microsecond / 10^6 seconds, counted from the start of the
// record's day, as [-]HH:MM:SS.uuuuuu; hours grow past two digits when the
// value does. A microsecond outside -999999..999999 is no fraction of a
// second (INT32_MIN marks a time tag beyond the int32 range), and gives "NA".
// Not NUL-terminated; at most 20 characters.
std::size_t record_time_text(std::int32_t second_of_day, std::int32_t microsecond, char* out);

// True when the 32 reserved bytes of the record at in are all zero, as
// quorvel writes them (a -0.0 there does not count as zero).
bool reserved_bytes_zero(const unsigned char* in);

}  // namespace quorvel
