/*
 * Binds a writer to a descriptor and lays each record's constant fields into its buffer once.
 */
#include "record/record_writer.h"

namespace quorvel {

void attach(RecordWriter& writer, int fd) {
    platform::attach(writer.output, fd, false);
    writer.records = 0;
}

void fill_constant_fields(RecordWriter& writer, std::int32_t day) {
    AttitudeRecord record;
    record.day = day;
    // Covers every whole place in the buffer, including the spare one after the block.
    for (std::size_t at = 0; at + record_size <= writer.output.buffer.size(); at += record_size) {
        serialize(record, reinterpret_cast<unsigned char*>(writer.output.buffer.data() + at));
    }
}

}  // namespace quorvel
