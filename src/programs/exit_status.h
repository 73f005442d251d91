// The exit statuses both programs give; status 3 is each program's own.
#pragma once

namespace quorvel {

inline constexpr int exit_usage = 1;        // a bad command line
inline constexpr int exit_io_failure = 2;   // a file could not be opened, read or written

}  // namespace quorvel
