#include "record/record_writer.h"

#include "platform/platform.h"

namespace quorvel {

void attach(RecordWriter& writer, int fd) {
    writer.fd = fd;
    writer.used = 0;
    writer.write_errno = 0;
    writer.records = 0;
    writer.bytes_written = 0;
}

bool append(RecordWriter& writer, const AttitudeRecord& record) {
    if (writer.used == writer.buffer.size() && !flush(writer)) {
        return false;
    }
    serialize(record, writer.buffer.data() + writer.used);
    writer.used += record_size;
    ++writer.records;
    return true;
}

bool flush(RecordWriter& writer) {
    if (writer.write_errno != 0) {
        return false;
    }
    std::size_t written = 0;
    writer.write_errno = platform::write_all(writer.fd, writer.buffer.data(), writer.used, &written);
    writer.bytes_written += written;
    writer.used = 0;
    return writer.write_errno == 0;
}

}  // namespace quorvel
