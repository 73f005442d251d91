// Encoded records collected in a fixed buffer and written out in blocks of
// records_per_block. The writer alone says where records go: the place of
// the next, the places left, what a conversion adds, and the flush.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/buffered_output.h"
#include "record/attitude_record.h"

namespace quorvel {

// The places of a block, and one spare place after them: a record that finds
// the block full is put there first, and the block written only then, as
// the record needs the room (write_full_block), so that a stretch of the
// fast path can take the line that comes when the block is full.
inline constexpr std::size_t block_bytes = records_per_block * record_size;

struct RecordWriter {
    platform::BufferedOutput<block_bytes + record_size> output;
    std::uint64_t records = 0;
};

// The place of the next record: in the block, or the spare place once the
// block is full.
inline char* next_place(RecordWriter& writer) { return writer.output.buffer.data() + writer.output.used; }

// The places left in the block; 0 once it is full.
inline std::size_t places_left(const RecordWriter& writer) {
    return (block_bytes - writer.output.used) / record_size;
}

// Counts records just put at next_place: at most places_left of them, or one
// in the spare place of a full block, which write_full_block then writes.
inline void add_records(RecordWriter& writer, std::size_t records) {
    writer.output.used += records * record_size;
    writer.records += records;
}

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

// Writes what is buffered; returns false once a write has failed.
inline bool flush(RecordWriter& writer) { return platform::flush(writer.output); }

// Writes the full block, the record in the spare place kept as the next
// block's first; returns false once a write has failed, the spare record
// then dropped. Nothing to do while the block has room.
inline bool write_full_block(RecordWriter& writer) {
    auto& output = writer.output;
    if (output.used <= block_bytes) {
        return output.write_errno == 0;
    }
    output.used = block_bytes;
    if (!platform::flush(output)) {
        --writer.records;
        return false;
    }
    std::memcpy(output.buffer.data(), output.buffer.data() + block_bytes, record_size);
    output.used = record_size;
    return true;
}

// The length of the records written whole: after a failed write, the file is
// cut back to it, so that it ends at a record's end.
inline std::uint64_t whole_records_length(const RecordWriter& writer) {
    return writer.output.bytes_written - writer.output.bytes_written % record_size;
}

}  // namespace quorvel
