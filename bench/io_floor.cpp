// The I/O floor: what moving the bytes of a conversion costs with no
// conversion at all. Reads the input in the converter's read blocks and
// writes as many bytes as the converter's records, in the converter's write
// blocks, into the output file; nothing is looked at or computed.
//
//   io_floor INPUT OUTPUT BYTES
//
// The writes keep pace with the reads, BYTES in proportion to the input read
// so far, so that the calls alternate as they do in a conversion. The output
// block is filled once before the loop: the converter's record buffer is
// written by the processor, so its pages are real, not the shared zero page.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record/record_writer.h"
#include "reader/sample_reader.h"

namespace {

// The converter's own sizes, so that the floor follows them.
constexpr std::size_t read_block = quorvel::SampleReader::default_block_size;
constexpr std::size_t write_block = quorvel::records_per_block * quorvel::record_size;

std::array<char, read_block> input_buffer;
std::array<unsigned char, write_block> output_buffer;

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            std::perror("io_floor: write");
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Writes whole blocks while written stays within target; at the end of the
// input, the last part block too.
bool write_up_to(int fd, std::uint64_t target, bool last, std::uint64_t& written) {
    while (target - written >= write_block) {
        if (!write_all(fd, output_buffer.data(), write_block)) {
            return false;
        }
        written += write_block;
    }
    if (last && target > written) {
        const auto rest = static_cast<std::size_t>(target - written);
        if (!write_all(fd, output_buffer.data(), rest)) {
            return false;
        }
        written = target;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: io_floor INPUT OUTPUT BYTES\n", stderr);
        return 2;
    }
    char* bytes_end = nullptr;
    errno = 0;
    const unsigned long long output_bytes = std::strtoull(argv[3], &bytes_end, 10);
    if (errno != 0 || bytes_end == argv[3] || *bytes_end != '\0') {
        std::fputs("io_floor: BYTES must be a whole number\n", stderr);
        return 2;
    }
    const int input = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat input_status {};
    if (input < 0 || ::fstat(input, &input_status) != 0) {
        std::perror("io_floor: input");
        return 2;
    }
    const int output = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output < 0) {
        std::perror("io_floor: output");
        return 2;
    }
    for (std::size_t i = 0; i < output_buffer.size(); ++i) {
        output_buffer[i] = static_cast<unsigned char>(i);
    }
    // Without a size to pace by (a pipe), everything is written at the end.
    const auto input_size = static_cast<std::uint64_t>(input_status.st_size);
    std::uint64_t read_total = 0;
    std::uint64_t written = 0;
    for (;;) {
        const ssize_t got = ::read(input, input_buffer.data(), input_buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::perror("io_floor: read");
            return 2;
        }
        read_total += static_cast<std::uint64_t>(got);
        const bool last = got == 0;
        // The output so far, in proportion; the product stays far below 2^64
        // for any input a benchmark takes.
        const std::uint64_t target =
            last ? output_bytes : input_size == 0 ? 0 : output_bytes * std::min(read_total, input_size) / input_size;
        if (!write_up_to(output, target, last, written)) {
            return 2;
        }
        if (last) {
            break;
        }
    }
    if (::close(output) != 0) {
        std::perror("io_floor: close");
        return 2;
    }
    ::close(input);
    std::fprintf(stderr, "io_floor: read %llu bytes, wrote %llu bytes\n", static_cast<unsigned long long>(read_total),
                 static_cast<unsigned long long>(written));
    return 0;
}
