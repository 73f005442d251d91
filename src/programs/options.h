// The options both programs answer alike: --help and --version.
#pragma once

#include <string_view>

namespace quorvel {

// What answer_request returns for an argument that is neither.
inline constexpr int no_request = -1;

// For --help, writes help to standard output; for --version, the version
// line, "PROGRAM VERSION" (the CMake project's version, QUORVEL_VERSION).
// What was asked for goes out in one write, and failing to deliver it is an
// error, as for any output asked for: the exit status is 0 or
// exit_io_failure, with a message. Any other argument: no_request, nothing
// written.
int answer_request(const char* program, std::string_view argument, std::string_view help);

}  // namespace quorvel
