// Writes deterministic, realistic egi sample text to standard output: the
// recorder's lines of tests/support/sample_lines.h, 100 Hz time tags counted
// from a time of week, with three decimals, then roll, pitch and heading as
// slow random walks with seven decimals.
//
//   egi_generate [--lines N] [--bytes N] [--start SECONDS] [--extra N]
//                [--crlf] [--tail N] [--seed N]
//
// --lines N     sample lines to write (default 2000000, about 90 MB)
// --bytes N     write lines until at least N bytes are out (overrides --lines)
// --start S     time of week of the first sample, whole seconds (default 259200)
// --extra N     N further columns after the heading, as a logger writes them
// --crlf        end lines with CR LF
// --tail N      after the last line's numbers, N spaces before its line feed
// --seed N      seed of the random walks (default 1)
//
// Every value is formed from integers, so the same arguments give the same
// bytes on any machine.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/sample_lines.h"

namespace {

struct Options {
    std::uint64_t lines = 2'000'000;
    std::uint64_t bytes = 0;
    std::uint64_t start_seconds = 259'200;
    int extra = 0;
    bool crlf = false;
    std::uint64_t tail = 0;
    std::uint64_t seed = 1;
};

[[noreturn]] void usage() {
    std::fputs("usage: egi_generate [--lines N] [--bytes N] [--start SECONDS] [--extra N] [--crlf]"
               " [--tail N] [--seed N]\n",
               stderr);
    std::exit(2);
}

std::uint64_t number_argument(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        usage();
    }
    return value;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (std::strcmp(name, "--crlf") == 0) {
            options.crlf = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage();
        }
        const std::uint64_t value = number_argument(argv[++i]);
        if (std::strcmp(name, "--lines") == 0) {
            options.lines = value;
        } else if (std::strcmp(name, "--bytes") == 0) {
            options.bytes = value;
        } else if (std::strcmp(name, "--start") == 0) {
            options.start_seconds = value;
        } else if (std::strcmp(name, "--extra") == 0) {
            if (value > test_support::RecorderLines::max_extra) {
                usage();
            }
            options.extra = static_cast<int>(value);
        } else if (std::strcmp(name, "--tail") == 0) {
            options.tail = value;
        } else if (std::strcmp(name, "--seed") == 0) {
            options.seed = value;
        } else {
            usage();
        }
    }
    return options;
}

struct Output {
    static constexpr std::size_t size = std::size_t{1} << 16;
    char buffer[size];
    std::size_t used = 0;
    std::uint64_t total = 0;
};

void flush(Output& output) {
    std::size_t done = 0;
    while (done < output.used) {
        const ssize_t wrote = ::write(STDOUT_FILENO, output.buffer + done, output.used - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            std::exit(1);  // the reader went away
        }
        done += static_cast<std::size_t>(wrote);
    }
    output.total += output.used;
    output.used = 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    static Output output;
    test_support::RecorderLines lines(options.seed, options.start_seconds, options.extra);
    const char* const line_end = options.crlf ? "\r\n" : "\n";
    const std::size_t line_end_length = options.crlf ? 2 : 1;

    for (std::uint64_t line = 0;; ++line) {
        if (options.bytes != 0 ? output.total + output.used >= options.bytes : line >= options.lines) {
            break;
        }
        if (output.used > Output::size - 4096) {
            flush(output);
        }
        output.used = static_cast<std::size_t>(lines.next_line(output.buffer + output.used) - output.buffer);
        const bool last = options.bytes == 0 && line + 1 == options.lines;
        if (last && options.tail > 0) {
            std::uint64_t left = options.tail;
            while (left > 0) {
                if (output.used == Output::size) {
                    flush(output);
                }
                const std::size_t room = Output::size - output.used;
                const std::size_t chunk = left < room ? static_cast<std::size_t>(left) : room;
                std::memset(output.buffer + output.used, ' ', chunk);
                output.used += chunk;
                left -= chunk;
            }
            if (output.used > Output::size - 2) {
                flush(output);
            }
        }
        std::memcpy(output.buffer + output.used, line_end, line_end_length);
        output.used += line_end_length;
    }
    flush(output);
    return 0;
}
