// Output collected in a fixed buffer and written in large blocks: records as
// raw bytes, or a listing as console text. After the first failed write
// nothing more is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace quorvel::platform {

// One read or write of text: large enough that a system call costs little
// beside the lines it carries.
inline constexpr std::size_t text_block_size = std::size_t{256} << 10;

template <std::size_t Capacity>
struct BufferedOutput {
    int fd = -1;
    bool console_text = false;         // written by write_text, with the platform's line ends
    std::size_t used = 0;
    std::size_t sent = 0;              // buffer[0, sent) is written already (write_through)
    int write_errno = 0;               // the first failure; nothing is written after it
    std::uint64_t bytes_written = 0;   // raw bytes that reached fd, a failed write's part included
    std::array<char, Capacity> buffer;
};

template <std::size_t Capacity>
void attach(BufferedOutput<Capacity>& output, int fd, bool console_text) {
    output.fd = fd;
    output.console_text = console_text;
    output.used = 0;
    output.sent = 0;
    output.write_errno = 0;
    output.bytes_written = 0;
}

// Writes what is buffered and not yet written, and keeps it in the buffer:
// a caller that holds the buffer's fill level in a local may go on filling
// it from there. Returns false once a write has failed.
template <std::size_t Capacity>
bool write_through(BufferedOutput<Capacity>& output) {
    if (output.write_errno == 0 && output.used > output.sent) {
        const char* const data = output.buffer.data() + output.sent;
        const std::size_t size = output.used - output.sent;
        if (output.console_text) {
            output.write_errno = write_text(output.fd, data, size);
        } else {
            std::size_t written = 0;
            output.write_errno = write_all(output.fd, data, size, &written);
            output.bytes_written += written;
        }
    }
    output.sent = output.used;
    return output.write_errno == 0;
}

// Writes what is buffered and empties the buffer; returns false once a
// write has failed.
template <std::size_t Capacity>
bool flush(BufferedOutput<Capacity>& output) {
    write_through(output);
    output.used = 0;
    output.sent = 0;
    return output.write_errno == 0;
}

// Room for size more bytes (at most Capacity), flushing first when the buffer
// has less; the caller adds what it wrote to used. After a failed write the
// room is still there, and what goes in it is dropped.
template <std::size_t Capacity>
char* room(BufferedOutput<Capacity>& output, std::size_t size) {
    if (output.buffer.size() - output.used < size) {
        flush(output);
    }
    return output.buffer.data() + output.used;
}

}  // namespace quorvel::platform
