// Encoded records collected in a fixed buffer and written out in blocks of
// records_per_block.
#pragma once

#include <cstdint>

#include "platform/buffered_output.h"
#include "record/attitude_record.h"

namespace quorvel {

struct RecordWriter {
    platform::BufferedOutput<records_per_block * record_size> output;
    std::uint64_t records = 0;
};

void attach(RecordWriter& writer, int fd);

// Appends one record; returns false once a write has failed.
bool append(RecordWriter& writer, const AttitudeRecord& record);

// Writes what is buffered; returns false once a write has failed.
inline bool flush(RecordWriter& writer) { return platform::flush(writer.output); }

// The length of the records written whole: after a failed write, the file is
// cut back to it, so that it ends at a record's end.
inline std::uint64_t whole_records_length(const RecordWriter& writer) {
    return writer.output.bytes_written - writer.output.bytes_written % record_size;
}

}  // namespace quorvel
