#include "record/record_writer.h"

namespace quorvel {

void attach(RecordWriter& writer, int fd) {
    platform::attach(writer.output, fd, false);
    writer.records = 0;
}

bool append(RecordWriter& writer, const AttitudeRecord& record) {
    char* const out = platform::room(writer.output, record_size);
    if (writer.output.write_errno != 0) {
        return false;
    }
    serialize(record, reinterpret_cast<unsigned char*>(out));
    writer.output.used += record_size;
    ++writer.records;
    return true;
}

}  // namespace quorvel
