/*
 * Opens an input and refuses directories, reporting failure as an errno. Also writes a whole
 * buffer by looping over partial writes.
 */
#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

OpenedInput open_input(const char* path, struct stat& status) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {-1, errno};
    }
    // A failed fstat keeps its errno, and a directory yields EISDIR. In either case the descriptor
    // is closed, so it never leaks.
    const int error = ::fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error != 0) {
        ::close(fd);
        return {-1, error};
    }
    return {fd, 0};
}

int write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, p, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A write that makes no progress ends the loop with EIO instead of repeating forever.
        if (done == 0) {
            return EIO;
        }
        p += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

}  // namespace quorvel
