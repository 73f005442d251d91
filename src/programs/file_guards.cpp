#include "programs/file_guards.h"

#include <cerrno>

namespace quorvel {

bool names_standard_stream(const char* path) { return path[0] == '-' && path[1] == '\0'; }

OpenedInput open_input(const char* path, platform::FileInfo& info, Identity identity) {
    const bool standard_input = names_standard_stream(path);
    int error = 0;
    const int fd = standard_input ? platform::standard_input : platform::open_read(path, error);
    if (fd < 0) {
        return {-1, error};
    }
    error = platform::file_info(fd, info);
    if (error != 0 && identity == Identity::optional) {
        info.has_identity = false;
        error = 0;
    }
    if (error == 0 && info.kind == platform::FileKind::directory) {
        error = EISDIR;
    }
    if (error == 0 && platform::is_standard_placeholder(info)) {
        error = EBADF;   // a closed standard descriptor, as - or by a name such as /dev/stdin
    }
    if (error != 0) {
        // Closed, standard input's number would go to the next file opened.
        if (!standard_input) {
            platform::close(fd);
        }
        return {-1, error};
    }
    return {fd, 0};
}

}  // namespace quorvel
