// What both programs do alike: answer --help and --version, and close
// standard output at the end of a run.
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

// Closes standard output at the end of a program's run, whatever it wrote
// there: a delayed write error behind it (a full disk, a network file
// system) shows only at its close. Returns status, or exit_io_failure with a
// message when the close fails; a failure reported already (status
// exit_io_failure) stays the one message, and an interrupted close has closed
// it all the same.
int close_standard_output(const char* program, int status);

}  // namespace quorvel
