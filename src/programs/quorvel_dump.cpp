// quorvel-dump: prints ZVO binary attitude records as text, one line per
// record. Its exit statuses are those of its help text.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/buffered_output.h"
#include "platform/platform.h"
#include "programs/exit_status.h"
#include "programs/file_guards.h"
#include "programs/messages.h"
#include "programs/options.h"
#include "programs/record_dump.h"
#include "record/attitude_record.h"

namespace quorvel {
namespace {

// QUORVEL_PROGRAM comes from the build: the target's name.
constexpr const char* program = QUORVEL_PROGRAM;

constexpr int exit_partial_record = 3;   // the input ends in part of a record

// Records named one by one in reserved-byte warnings; the rest are counted.
constexpr std::uint64_t reserved_warnings_named = 5;

constexpr std::string_view usage_text =
    "Usage: quorvel-dump [--time] FILE\n"
    "Print the ZVO binary attitude records of FILE as text; FILE - is standard input.\n";

constexpr std::string_view help_text =
    "Usage: quorvel-dump [--time] FILE\n"
    "Print the 60-byte ZVO binary attitude records of FILE as text: a header line\n"
    "starting with '#' that names the columns, then one line per record with its\n"
    "index (from 0), day, second_of_day, microsecond, att1_scaled, att2_scaled and\n"
    "att3, separated by spaces. FILE - reads standard input.\n"
    "\n"
    "  --time     add a last column with second_of_day and microsecond as the time\n"
    "             since the start of the day, [-]HH:MM:SS.uuuuuu (NA when the\n"
    "             microsecond is no fraction of a second)\n"
    "  --help     print this help and exit\n"
    "  --version  print the program's name and version and exit\n"
    "\n"
    "Exit status: 0 success; 1 bad command line; 2 the input could not be opened\n"
    "or read, or standard output could not be written; 3 the input ends in bytes\n"
    "that do not form a whole record.\n";

// The listing collects in output and leaves in large blocks of console text.
using TextOutput = platform::BufferedOutput<platform::text_block_size>;

struct Dump {
    // A partial record carried over from the previous read sits in front.
    std::array<unsigned char, records_per_block * record_size> input;
    TextOutput output;
};

struct Input {
    int fd = -1;
    const char* path = nullptr;
    bool standard_input = false;
    Quoted name;   // as echoed in messages
};

// The two buffers hold all the data a run keeps, whatever the file's size; in
// static storage, as a thread's stack is no place for them.
Dump buffers;

int fail_write(const TextOutput& output) {
    report(program, "cannot write standard output: %s", std::strerror(output.write_errno));
    return exit_io_failure;
}

// The input's name as it opens a message: the path, or "standard input".
const char* message_name(const Input& input) {
    return input.standard_input ? "standard input" : input.name.text;
}

int dump(const Input& input, bool with_time, Dump& state) {
    TextOutput& output = state.output;
    platform::attach(output, platform::standard_output, true);
    output.used += dump_header(with_time, platform::room(output, dump_line_capacity));

    std::uint64_t index = 0;
    std::uint64_t reserved_faults = 0;
    std::size_t carried = 0;
    int read_errno = 0;
    for (;;) {
        const long long got = platform::read_some(input.fd, state.input.data() + carried, state.input.size() - carried);
        if (got <= 0) {
            read_errno = got < 0 ? errno : 0;
            break;
        }
        const std::size_t available = carried + static_cast<std::size_t>(got);
        const std::size_t whole = available - available % record_size;
        for (std::size_t at = 0; at < whole; at += record_size, ++index) {
            const unsigned char* bytes = state.input.data() + at;
            output.used += dump_line(index, deserialize(bytes), with_time, platform::room(output, dump_line_capacity));
            if (!reserved_bytes_zero(bytes) && ++reserved_faults <= reserved_warnings_named) {
                // Flushed first, so that with both streams on one terminal or
                // file the warning follows the record's line.
                platform::flush(output);
                report(program, "warning: %s: record %llu: reserved bytes are not zero", message_name(input),
                       static_cast<unsigned long long>(index));
            }
        }
        carried = available - whole;
        std::memmove(state.input.data(), state.input.data() + whole, carried);
        if (output.write_errno != 0) {
            break;
        }
    }

    if (!platform::flush(output)) {
        return fail_write(output);
    }
    if (reserved_faults > reserved_warnings_named) {
        report(program, "warning: %s: %llu records in all have reserved bytes that are not zero",
               message_name(input), static_cast<unsigned long long>(reserved_faults));
    }
    if (read_errno != 0) {
        report_input_error(program, "read", input.path, read_errno);
        return exit_io_failure;
    }
    if (carried > 0) {
        report(program, "%s: trailing %llu byte%s not form a record", message_name(input),
               static_cast<unsigned long long>(carried),
               carried == 1 ? " does" : "s do");
        return exit_partial_record;
    }
    return 0;
}

int print_usage(std::string_view complaint, const char* argument) {
    if (!complaint.empty()) {
        report(program, "%.*s '%s'", static_cast<int>(complaint.size()), complaint.data(), quoted(argument).text);
    }
    platform::write_text(platform::standard_error, usage_text.data(), usage_text.size());
    return exit_usage;
}

int dump_command(int argc, char** argv) {
    bool with_time = false;
    bool options_done = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!options_done && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--") {
                options_done = true;
            } else if (argument == "--time") {
                with_time = true;
            } else if (const int status = answer_request(program, argument, help_text); status != no_request) {
                return status;
            } else {
                return print_usage("unknown option", argv[i]);
            }
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            return print_usage("unexpected argument", argv[i]);
        }
    }
    if (path == nullptr) {
        return print_usage({}, nullptr);
    }

    Input input;
    input.path = path;
    input.standard_input = names_standard_stream(path);
    input.name = quoted(path);
    // Standard input meets the checks a named file meets (open_input: no
    // directory, no closed descriptor), before a byte of the listing.
    platform::FileInfo input_info;
    OpenedInput opened = open_input(path, input_info, Identity::optional);
    // A FIFO opens without waiting for its writer (open_read): the wait is here.
    if (opened.fd >= 0) {
        if (const int error = platform::await_writer(opened.fd); error != 0) {
            if (!input.standard_input) {
                platform::close(opened.fd);
            }
            opened = {-1, error};
        }
    }
    if (opened.fd < 0) {
        report_input_error(program, "open", path, opened.error);
        return exit_io_failure;
    }
    input.fd = opened.fd;
    // Appending the listing to the file being read would read it back as
    // records, on and on until the disk is full.
    if (input_info.kind == platform::FileKind::regular && reaches(platform::standard_output, input_info)) {
        if (input.standard_input) {
            report(program, "standard input is standard output; the listing would be read back as records");
        } else {
            report(program, "input file '%s' is standard output; the listing would be read back as records",
                   input.name.text);
            platform::close(input.fd);
        }
        return exit_io_failure;
    }

    int status = dump(input, with_time, buffers);
    if (!input.standard_input) {
        platform::close(input.fd);
    }
    return status;
}

int program_main(int argc, char** argv) { return close_standard_output(program, dump_command(argc, argv)); }

}  // namespace
}  // namespace quorvel

QUORVEL_ENTRY_POINT(QUORVEL_PROGRAM, quorvel::program_main)
