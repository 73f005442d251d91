// An anonymous in-memory file, read through a descriptor as the reader reads
// a regular file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace test_support {

// Replaces the content of a memory file and rewinds it.
inline void refill_memory_file(int fd, std::string_view bytes) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot reset memory file");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            throw std::runtime_error("cannot fill memory file");
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot rewind memory file");
    }
}

// A memory file holding bytes, positioned at its start; the caller closes it.
inline int memory_file(std::string_view bytes) {
    const int fd = ::memfd_create("egi", MFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    refill_memory_file(fd, bytes);
    return fd;
}

}  // namespace test_support
