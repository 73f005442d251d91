// quorvel's whole job: the command line, the two files, the conversion, the
// messages and the summary line.
//
// Exit status: 0 success (--help and --version too); exit_usage, a wrong
// argument count; exit_io_failure, a file could not be opened, read or
// written, standard output could not be written or closed, or the output
// file is -; exit_bad_line, the conversion stopped at
// a line that is not a sample.

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "conversion/conversion.h"
#include "platform/platform.h"
#include "programs/arguments.h"
#include "programs/bad_line.h"
#include "programs/converter.h"
#include "programs/exit_status.h"
#include "programs/file_guards.h"
#include "programs/messages.h"
#include "programs/options.h"
#include "reader/sample_reader.h"
#include "record/attitude_record.h"
#include "record/encoder.h"
#include "record/record_writer.h"
#include "record/time_range.h"

namespace quorvel {
namespace {

// The converter's name in its messages and its version line, whichever
// program runs it.
constexpr const char* program = "quorvel";

constexpr int exit_bad_line = 3;

constexpr std::string_view usage =
    "Convert VTRN egi data to ZVO binary attitude data format.\n\n"
    "quorvel <inputfile> <outputfile> <day> <leapsec>\n\n";

void print_usage() { platform::write_text(platform::standard_error, usage.data(), usage.size()); }

std::int32_t integer_argument(const char* name, const char* text) {
    const IntegerArgument argument = parse_integer_argument(text);
    if (argument.status == IntegerStatus::not_integer) {
        report(program, "warning: %s '%s' is not an integer; using %d", name, quoted(text).text, argument.value);
    } else if (argument.status == IntegerStatus::saturated) {
        report(program, "warning: %s '%s' is out of range; using %d", name, quoted(text).text, argument.value);
    }
    return argument.value;
}

// The reader and the writer with their fixed buffers: nearly all the memory a
// run uses (a form, the platform and the scanner keep small statics of their own).
struct Conversion {
    SampleReader reader;
    RecordWriter writer;
};

// In static storage: a thread's stack is no place for buffers this size.
Conversion conversion;

// The reader's before_read once the records have begun. A signal held back
// since the last read stops the reading, so that the records of every line
// read so far are written before the program ends by it (end_records).
// Before a read that may wait, those records go out first: for a reader of
// the output to see, and for a signal during the wait to leave in the file.
// A failed write stops the reading as it would stop the conversion.
bool before_read(void* writer, bool may_wait) {
    return !platform::termination_pending() &&
           (!may_wait || write_through(static_cast<RecordWriter*>(writer)->output));
}

// Whether a read from the input can wait for its data to come.
bool may_wait(const platform::FileInfo& info) {
    return info.kind != platform::FileKind::regular && info.kind != platform::FileKind::block_device;
}

// Opens both files in the order that destroys nothing by mistake: the output
// only once the input has opened, and only once it is known to be neither the
// input under another name (the same regular file or block device, or the
// same FIFO, which would never end: its open waits for no writer) nor
// standard output, where the summary line would land among the records.
// Character devices such as /dev/null are shared freely. The output is not
// cut yet: see run. On failure it says why, closes what it opened (a file it
// created is removed again) and returns false.
bool open_files(const char* input_path, const char* output_path, int& input, int& output,
                platform::FileInfo& input_info, platform::FileInfo& output_info) {
    const OpenedInput opened = open_input(input_path, input_info, Identity::required);
    if (opened.fd < 0) {
        report_input_error(program, "open", input_path, opened.error);
        return false;
    }
    input = opened.fd;

    int error = 0;
    bool created = false;
    bool busy = false;
    output = platform::open_output(output_path, created, busy, error);
    if (output >= 0) {
        error = platform::file_info(output, output_info);
    }
    if (error == 0 && platform::is_standard_placeholder(output_info)) {
        error = EBADF;
    }
    // Records and console text must not share a file or a pipe.
    const bool shareable =
        output_info.kind == platform::FileKind::regular || output_info.kind == platform::FileKind::pipe;
    if (busy) {
        report(program, "output file '%s' is being written by another run", quoted(output_path).text);
    } else if (error != 0) {
        report(program, "cannot create output file '%s': %s", quoted(output_path).text, std::strerror(error));
    } else if (overwrites(output_info, input_info)) {
        report(program, "%s and output file are the same file '%s'",
               names_standard_stream(input_path) ? "standard input" : "input file", quoted(output_path).text);
    } else if (shareable && reaches(platform::standard_output, output_info)) {
        report(program, "output file '%s' is standard output; the summary line would be mixed into the records",
               quoted(output_path).text);
    } else if (shareable && reaches(platform::standard_error, output_info)) {
        report(program, "output file '%s' is standard error; messages would be mixed into the records",
               quoted(output_path).text);
    } else if (const int wait_error = platform::await_writer(input); wait_error != 0) {
        // A FIFO named as the input is opened without waiting for its
        // writer, so that the checks above come first; the wait is now.
        report_input_error(program, "open", input_path, wait_error);
    } else {
        return true;
    }
    if (output >= 0) {
        platform::close_output(true);
    }
    platform::close(input);
    return false;
}

int run(const char* input_path, const char* output_path, const RunParameters& parameters, const Form& form) {
    platform::catch_signals();
    int input = -1;
    int output = -1;
    platform::FileInfo input_info;
    platform::FileInfo output_info;
    if (!open_files(input_path, output_path, input, output, input_info, output_info)) {
        return exit_io_failure;
    }
    // Only a regular file can be cut, and only there can records be torn.
    const bool regular = output_info.kind == platform::FileKind::regular;

    SampleReader& reader = conversion.reader;
    RecordWriter& writer = conversion.writer;
    attach(reader, input);
    attach(writer, output);
    TimeRange range;
    // Signals are taken only while the run waits, or where it ends: a
    // signal after the first line's sample has been read finds the output
    // emptied and the records begun.
    reader.may_wait = may_wait(input_info);
    platform::hold_signals();

    // The first line is read alone: the output is emptied only once it is
    // known to be a sample (or the input to hold none), so that an input that
    // cannot be read, or is not egi text at all (the two names swapped),
    // leaves an existing output as it was.
    EgiSample first;
    ReadStatus status = next_sample(reader, first);
    bool emptied = false;
    if (status == ReadStatus::ok || status == ReadStatus::end_of_input) {
        if (const int error = regular ? platform::truncate(output, 0) : 0; error != 0) {
            report(program, "cannot create output file '%s': %s", quoted(output_path).text, std::strerror(error));
            platform::close_output(true);
            platform::close(input);
            platform::end_records();
            return exit_io_failure;
        }
        platform::begin_records(record_size);
        fill_constant_fields(writer, parameters.day);
        emptied = true;
        // From the first sample on, no line read is left without its record
        // when the reading stops or waits: the general scanner takes samples
        // one at a time, and a stretch never reaches past the data read.
        reader.before_read = before_read;
        reader.before_read_context = &writer;
        // The first line's sample, then the rest. After a failed write the
        // conversion ends, as if no line after the one whose record it was
        // had been read.
        if (status == ReadStatus::ok) {
            status = convert(form, reader, writer, range, parameters, &first).status;
        }
    }
    flush(writer);
    int write_error = writer.output.write_errno;
    // A write that failed part of the way (a full disk, the file-size limit)
    // may have left the start of a record: the file is cut back to the last
    // whole one, so that every record in it is one that was meant.
    if (write_error != 0 && regular) {
        platform::truncate(output, whole_records_length(writer));
    }
    // A delayed write error (a network or quota-limited file system) shows
    // only here. An output never emptied is left as it was, or removed again
    // if this run created it. The first failure is the one reported: a
    // close's error only after writes that went well.
    if (const int close_error = platform::close_output(!emptied); close_error != 0 && write_error == 0) {
        write_error = close_error;
    }
    // The input was only read, and every read was checked as it came: a
    // failed close loses nothing of the run, and is not reported.
    platform::close(input);
    // A signal held back (one that stopped the reading, or came before the
    // first sample) ends the program here, the records of every line read
    // all written.
    platform::end_records();

    if (status == ReadStatus::read_error) {
        report_input_error(program, "read", input_path, reader.read_errno);
        return exit_io_failure;
    }
    if (write_error != 0) {
        report(program, "cannot write output file '%s': %s", quoted(output_path).text, std::strerror(write_error));
        return exit_io_failure;
    }
    if (status == ReadStatus::bad_line) {
        char reason[128];
        char excerpt[256];
        describe_fault(reader.fault, reader.numbers_read, reason, sizeof reason);
        bad_line_excerpt(reader, excerpt, sizeof excerpt);
        // A message names one file, so that it always fits its line whole.
        report(program, "%s: line %llu: %s: '%s'; stopped after %llu record%s%s",
               names_standard_stream(input_path) ? "standard input" : quoted(input_path).text,
               static_cast<unsigned long long>(reader.line_number), reason, excerpt,
               static_cast<unsigned long long>(writer.records), writer.records == 1 ? "" : "s",
               emptied ? "" : "; output file left as it was");
    }

    const SummaryLine line = summary_line(range, parameters.leapsec);
    if (const int stdout_error = platform::write_text(platform::standard_output, line.text.data(), line.length);
        stdout_error != 0) {
        report(program, "cannot write standard output: %s", std::strerror(stdout_error));
        return exit_io_failure;
    }
    return status == ReadStatus::bad_line ? exit_bad_line : 0;
}

int convert_command(int argc, char** argv, const Form& form) {
    // Only as the one argument: with four, --help is an input file's name.
    if (argc == 2) {
        if (const int status = answer_request(program, argv[1], usage); status != no_request) {
            return status;
        }
    }
    if (argc != 5) {
        print_usage();
        return exit_usage;
    }
    // Refused before anything is opened: records on standard output would
    // mix with the summary line.
    if (names_standard_stream(argv[2])) {
        report(program, "output file '-' would be standard output, which carries the summary line; "
               "name a file (./- for a file called '-')");
        return exit_io_failure;
    }
    RunParameters parameters;
    parameters.day = integer_argument("day", argv[3]);
    parameters.leapsec = integer_argument("leapsec", argv[4]);
    return run(argv[1], argv[2], parameters, form);
}

}  // namespace

int converter_main(int argc, char** argv, const Form& form) {
    return close_standard_output(program, convert_command(argc, argv, form));
}

}  // namespace quorvel

