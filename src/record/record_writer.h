// Collects encoded records in a fixed buffer and writes it out in large blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "record/attitude_record.h"

namespace quorvel {

struct RecordWriter {
    static constexpr std::size_t records_per_block = 4096;

    int fd = -1;
    std::size_t used = 0;
    int write_errno = 0;    // first failure; nothing is written after it
    std::uint64_t records = 0;
    std::uint64_t bytes_written = 0;   // that reached the file, a failed write's part included
    std::array<unsigned char, records_per_block * record_size> buffer;
};

void attach(RecordWriter& writer, int fd);

// Appends one record; returns false once a write has failed.
bool append(RecordWriter& writer, const AttitudeRecord& record);

// Writes what is buffered; returns false once a write has failed.
bool flush(RecordWriter& writer);

// The length of the records written whole: after a failed write, the file is
// cut back to it, so that it ends at a record's end.
inline std::uint64_t whole_records_length(const RecordWriter& writer) {
    return writer.bytes_written - writer.bytes_written % record_size;
}

}  // namespace quorvel
