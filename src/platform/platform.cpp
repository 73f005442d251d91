// What every system shares on top of its own calls.
#include <cerrno>

#include "platform/platform.h"

namespace quorvel::platform {

int write_all(int fd, const void* data, std::size_t size, std::size_t* written) {
    const auto* const start = static_cast<const unsigned char*>(data);
    const unsigned char* p = start;
    int error = 0;
    while (size > 0) {
        const long long done = write_some(fd, p, size);
        if (done <= 0) {
            // A call that reports no error but writes nothing would make the loop spin forever, so
            // it counts as a failure with EIO.
            error = done < 0 ? errno : EIO;
            break;
        }
        p += done;
        size -= static_cast<std::size_t>(done);
    }
    // Set on failure too, to the bytes written before the failing call.
    if (written != nullptr) {
        *written = static_cast<std::size_t>(p - start);
    }
    return error;
}

}  // namespace quorvel::platform
