// The programs' rules for the files they are given: which input may be read
// (standard input for -, never a directory), and which output would destroy
// the input or mix records into console text.
#pragma once

#include "platform/platform.h"

namespace quorvel {

struct OpenedInput {
    int fd;      // -1 on failure
    int error;   // 0, or the errno that says why (EISDIR for a directory)
};

// Whether path is -, which names a standard stream rather than a file:
// standard input as the input, standard output as the output (./- names a
// file called -).
bool names_standard_stream(const char* path);

// Whether open_input refuses a file whose identity cannot be read. quorvel
// must tell its output from its input, so it requires one; quorvel-dump
// reads such a file all the same (Windows gives none for some handles, such
// as a file wine hands over as standard input), and its guard, which
// compares identities, lets a file without one pass.
enum class Identity { required, optional };

// Opens path for reading as raw bytes and fills info; a directory is refused
// (EISDIR), and so is a standard descriptor that was closed at start (EBADF,
// as - or by a name such as /dev/stdin). For - it checks standard input the
// same way, and never closes it.
OpenedInput open_input(const char* path, platform::FileInfo& info, Identity identity);

// Whether writing output would destroy input while it is read: the same
// regular file, or the same block device under any node name, overwritten;
// or the same FIFO, fed with the run's own records and never ending.
// Character devices and other pipes hold no bytes to lose (/dev/null on both
// sides runs).
inline bool overwrites(const platform::FileInfo& output, const platform::FileInfo& input) {
    switch (output.kind) {
        case platform::FileKind::block_device:
            return input.kind == platform::FileKind::block_device && output.device == input.device;
        case platform::FileKind::regular:
        case platform::FileKind::pipe:
            return platform::same_file(output, input);
        default:
            return false;
    }
}

// Whether the standard descriptor fd reaches the file that info describes.
inline bool reaches(int fd, const platform::FileInfo& info) {
    platform::FileInfo stream_info;
    return platform::file_info(fd, stream_info) == 0 && platform::same_file(info, stream_info);
}

}  // namespace quorvel
