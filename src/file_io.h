// The file operations both programs share: opening an input that must not be
// a directory (standard input for -), and writing a whole buffer across short writes.
#pragma once

#include <cstddef>

#include "platform.h"

namespace quorvel {

struct OpenedInput {
    int fd;      // -1 on failure
    int error;   // 0, or the errno that says why (EISDIR for a directory)
};

// Whether path is -, the name of standard input (./- names a file called -).
bool names_standard_input(const char* path);

// Opens path for reading as raw bytes and fills info; a directory is refused.
// For - it checks standard input the same way, and never closes it.
OpenedInput open_input(const char* path, platform::FileInfo& info);

// Writes all of data to fd, across short and interrupted writes; returns 0 or
// the errno. written, when given, gets the bytes that did reach fd, so that a
// caller can undo the part of a failed write.
int write_all(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);

}  // namespace quorvel
