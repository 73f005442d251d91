/*
 * Answers --help and --version and closes standard output at the end of a run, each giving a
 * program's exit status. Write and close failures are reported by report on standard error and
 * turn into exit_io_failure.
 */
#include "programs/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "programs/exit_status.h"
#include "programs/messages.h"

namespace quorvel {

int answer_request(const char* program, std::string_view argument, std::string_view help) {
    char version_line[256];
    std::string_view text = help;
    if (argument == "--version") {
        const int length = std::snprintf(version_line, sizeof version_line, "%s %s\n", program, QUORVEL_VERSION);
        // snprintf's result is the untruncated length, so it is capped at the buffer less its NUL;
        // a negative result sends an empty line.
        text = {version_line, length > 0 ? std::min(static_cast<std::size_t>(length), sizeof version_line - 1) : 0};
    } else if (argument != "--help") {
        return no_request;
    }
    if (const int error = platform::write_text(platform::standard_output, text.data(), text.size()); error != 0) {
        report(program, "cannot write standard output: %s", std::strerror(error));
        return exit_io_failure;
    }
    return 0;
}

int close_standard_output(const char* program, int status) {
    if (const int error = platform::close(platform::standard_output);
        error != 0 && error != EINTR && status != exit_io_failure) {
        report(program, "cannot write standard output: %s", std::strerror(error));
        return exit_io_failure;
    }
    return status;
}

}  // namespace quorvel
