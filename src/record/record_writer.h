// Encoded records collected in a fixed buffer and written out in blocks of
// records_per_block.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/buffered_output.h"
#include "record/attitude_record.h"

namespace quorvel {

struct RecordWriter {
    platform::BufferedOutput<records_per_block * record_size> output;
    std::uint64_t records = 0;
};

void attach(RecordWriter& writer, int fd);

// The fields of a record that change from sample to sample.
struct SampleFields {
    std::int32_t second_of_day;
    std::int32_t microsecond;
    std::int32_t att1_scaled;
    std::int32_t att2_scaled;
    double att3;
};

// Lays the day and the reserved zeros into every record's place in the
// buffer, once, so that put_fields writes only the fields that change.
void fill_constant_fields(RecordWriter& writer, std::int32_t day);

// Writes the changing fields into a record's place laid out by fill_constant_fields.
[[gnu::always_inline]] inline void put_fields(char* place, const SampleFields& fields) {
    auto* out = reinterpret_cast<unsigned char*>(place) + second_of_day_offset;
    out = put_int32_be(out, fields.second_of_day);
    out = put_int32_be(out, fields.microsecond);
    out = put_int32_be(out, fields.att1_scaled);
    out = put_int32_be(out, fields.att2_scaled);
    put_float64_be(out, fields.att3);
}

// att3 into a record's place laid out by fill_constant_fields.
[[gnu::always_inline]] inline void put_att3(char* place, double att3) {
    put_float64_be(reinterpret_cast<unsigned char*>(place) + att3_offset, att3);
}

// Writes what is buffered; returns false once a write has failed.
inline bool flush(RecordWriter& writer) { return platform::flush(writer.output); }

// The length of the records written whole: after a failed write, the file is
// cut back to it, so that it ends at a record's end.
inline std::uint64_t whole_records_length(const RecordWriter& writer) {
    return writer.output.bytes_written - writer.output.bytes_written % record_size;
}

}  // namespace quorvel
