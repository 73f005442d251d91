// quorvel-dump run as a program: command line, output, messages, exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/record_bytes.h"
#include "support/long_names.h"
#include "support/run_program.h"

namespace {

using test_support::header;
using test_support::header_with_time;
using test_support::record;
using test_support::usage;
using test_support::run_program;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

// QUORVEL_DUMP_BINARY is a build-time definition. It holds the path of the program under test and
// is also argv[0] for every run here.
const std::string dump = QUORVEL_DUMP_BINARY;

// The worked example's record, and one from the first second of a day.
const std::string worked = record(5, 98, 0, 5000000, -5000000, 2.5);
// The first column of each listing line is the record's index, 0 and 1 here. The negative zero
// keeps its sign in the text as "-0".
const std::string early = record(5, -1, 300000, 2899999, 0, -0.0);
const std::string worked_text = "0 5 98 0 5000000 -5000000 2.5\n";
const std::string early_text = "1 5 -1 300000 2899999 0 -0\n";

// name becomes the test name through the lambda passed to the instantiation, so it must be a valid
// Google Test identifier.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
    std::string err;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class DumpCommandLine : public testing::TestWithParam<CommandLineCase> {};

// A rejected command line exits 1, writes nothing to standard output, and sends usage to standard
// error, preceded by one line naming the offending argument when there is one.
TEST_P(DumpCommandLine, RejectedWithUsage) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> argv{dump};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const RunResult result = run_program(argv);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
}

// option_escaped expects the control byte echoed as the four characters \x1b. "--versions" and
// "--times" are rejected rather than taken as prefixes of real options, and a second file name
// counts as an unexpected argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DumpCommandLine,
    testing::Values(
        CommandLineCase{"no_arguments", {}, 1, usage},
        CommandLineCase{"only_an_option", {"--time"}, 1, usage},
        CommandLineCase{"unknown_option", {"-t", "x.zvo"}, 1, "quorvel-dump: unknown option '-t'\n" + usage},
        CommandLineCase{"misspelt_option", {"x.zvo", "--times"}, 1, "quorvel-dump: unknown option '--times'\n" + usage},
        CommandLineCase{"option_escaped", {"--\x1b[31m"}, 1, "quorvel-dump: unknown option '--\\x1b[31m'\n" + usage},
        CommandLineCase{"two_files", {"a.zvo", "b.zvo"}, 1, "quorvel-dump: unexpected argument 'b.zvo'\n" + usage},
        CommandLineCase{"version_misspelt", {"--versions"}, 1, "quorvel-dump: unknown option '--versions'\n" + usage}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST(DumpProgram, HelpGoesToStandardOutput) {
    const RunResult result = run_program({dump, "--help"});
    EXPECT_EQ(result.exit_status, 0);
    // rfind with position 0 matches only at the start, so this checks that the usage line opens
    // the help text.
    EXPECT_EQ(result.out.rfind("Usage: quorvel-dump [--time] FILE\n", 0), 0U) << result.out;
    EXPECT_NE(result.out.find("--time"), std::string::npos);
    EXPECT_NE(result.out.find("--version"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

// One line, the program's name and the version the build was configured
// with (the CMake project's); like --help, it ends the command line wherever
// it stands among the options.
TEST(DumpProgram, VersionGoesToStandardOutput) {
    const std::string project_version = QUORVEL_PROJECT_VERSION;
    // Requiring a digit makes the test fail if the version definition holds no usable version,
    // instead of comparing against a meaningless string.
    ASSERT_NE(project_version.find_first_of("0123456789"), std::string::npos) << project_version;
    // --version ends parsing wherever it stands. Even with x.zvo after or before it, no file is
    // opened, and the run exits 0.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, {"--time", "--version", "x.zvo"}, {"x.zvo", "--version"}}) {
        std::vector<std::string> argv{dump};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const RunResult result = run_program(argv);
        EXPECT_EQ(result.exit_status, 0) << arguments.back();
        EXPECT_EQ(result.out, "quorvel-dump " + project_version + "\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(DumpProgram, PrintsHeaderAndOneLinePerRecord) {
    TempDir dir;
    write_file(dir.file("two.zvo"), worked + early);
    const RunResult plain = run_program({dump, dir.file("two.zvo")});
    EXPECT_EQ(plain.exit_status, 0);
    EXPECT_EQ(plain.out, header + worked_text + early_text);
    EXPECT_EQ(plain.err, "");

    // Options may follow the file; the time column comes last.
    const RunResult timed = run_program({dump, dir.file("two.zvo"), "--time"});
    EXPECT_EQ(timed.exit_status, 0);
    // The time column joins the third and fourth fields as seconds and microseconds. 98 s and 0 µs
    // print as 00:01:38.000000, and -1 s plus 300000 µs is -0.7 s, printed as -00:00:00.700000.
    EXPECT_EQ(timed.out, header_with_time + "0 5 98 0 5000000 -5000000 2.5 00:01:38.000000\n" +
                             "1 5 -1 300000 2899999 0 -0 -00:00:00.700000\n");
    EXPECT_EQ(timed.err, "");
}

TEST(DumpProgram, EmptyFileGivesTheHeaderOnly) {
    TempDir dir;
    write_file(dir.file("empty.zvo"), "");
    const RunResult result = run_program({dump, dir.file("empty.zvo")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, header);
    EXPECT_EQ(result.err, "");
}

// The stdin_path option makes run_program give the child that file as standard input, so "-" reads
// the same bytes the named file holds.
TEST(DumpProgram, DashReadsStandardInputAndDoubleDashEndsOptions) {
    TempDir dir;
    write_file(dir.file("two.zvo"), worked + early);
    test_support::RunOptions from_stdin;
    from_stdin.stdin_path = dir.file("two.zvo");
    const RunResult piped = run_program({dump, "-"}, from_stdin);
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.out, header + worked_text + early_text);

    // After "--" a name that looks like an option is a file.
    write_file(dir.file("--time"), worked);
    const RunResult named = run_program({dump, "--", dir.file("--time")});
    EXPECT_EQ(named.exit_status, 0);
    EXPECT_EQ(named.out, header + worked_text);
    // The working directory is changed only around the relative run, and the restore is asserted
    // so later tests do not start in the temporary directory.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    const RunResult relative = run_program({dump, "--", "--time"});
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(relative.exit_status, 0);
    EXPECT_EQ(relative.out, header + worked_text);
}

struct TrailingCase {
    // The partial record is a prefix of early, so extra must stay below one record's length for
    // the file to end with a true fragment.
    int complete;        // whole records before the partial one
    std::size_t extra;   // bytes of the partial record
    const char* phrase;
};

void PrintTo(const TrailingCase& c, std::ostream* os) { *os << c.complete << " records and " << c.extra << " bytes"; }

class DumpTrailingBytes : public testing::TestWithParam<TrailingCase> {};

// Complete records are listed before the fragment is found, so standard output carries them all
// and exit status 3 marks the fragment. The same bytes through standard input must give the same
// listing, with "standard input" in place of the file name.
TEST_P(DumpTrailingBytes, CompleteRecordsThenTheError) {
    const TrailingCase& c = GetParam();
    const std::string records[] = {worked, early};
    const std::string lines[] = {worked_text, early_text};
    std::string bytes;
    std::string expected = header;
    for (int i = 0; i < c.complete; ++i) {
        bytes += records[i];
        expected += lines[i];
    }
    bytes += early.substr(0, c.extra);
    TempDir dir;
    write_file(dir.file("cut.zvo"), bytes);

    const RunResult result = run_program({dump, dir.file("cut.zvo")});
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "quorvel-dump: " + dir.file("cut.zvo") + ": trailing " + c.phrase + " not form a record\n");

    test_support::RunOptions from_stdin;
    from_stdin.stdin_path = dir.file("cut.zvo");
    const RunResult piped = run_program({dump, "-"}, from_stdin);
    EXPECT_EQ(piped.exit_status, 3);
    EXPECT_EQ(piped.out, expected);
    EXPECT_EQ(piped.err, std::string("quorvel-dump: standard input: trailing ") + c.phrase + " not form a record\n");
}

// The phrase carries its own agreement: "1 byte does" but "59 bytes do", joined to " not form a
// record".
INSTANTIATE_TEST_SUITE_P(Sizes, DumpTrailingBytes,
                         testing::Values(TrailingCase{0, 1, "1 byte does"}, TrailingCase{0, 59, "59 bytes do"},
                                         TrailingCase{1, 1, "1 byte does"}, TrailingCase{2, 30, "30 bytes do"}));

// The extra argument to record sets the stray byte. Warnings name records by the same index as the
// listing's first column. The dirty records still print in full, and the exit status stays 0.
TEST(DumpProgram, NonZeroReservedBytesAreWarnedByIndex) {
    TempDir dir;
    // Records 1 and 3 carry a stray byte at the very end of the record.
    std::string bytes = worked + record(5, 99, 0, 0, 0, 1.0, 0x01) + worked + record(5, 100, 0, 0, 0, 1.0, 0x80);
    write_file(dir.file("dirty.zvo"), bytes);
    const RunResult result = run_program({dump, dir.file("dirty.zvo")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, header + worked_text + "1 5 99 0 0 0 1\n" + "2 5 98 0 5000000 -5000000 2.5\n" +
                              "3 5 100 0 0 0 1\n");
    const std::string prefix = "quorvel-dump: warning: " + dir.file("dirty.zvo") + ": record ";
    EXPECT_EQ(result.err, prefix + "1: reserved bytes are not zero\n" + prefix + "3: reserved bytes are not zero\n");
}

// Record 0 is clean and records 1 to 8 are dirty. The first five get a warning line each, then one
// line gives the total of 8. The 10 newlines are the header plus the nine records.
TEST(DumpProgram, ManyDirtyRecordsNameTheFirstFiveThenCount) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 9; ++i) {
        bytes += record(1, i, 0, 0, 0, 0.5, i == 0 ? 0 : 0x10);
    }
    write_file(dir.file("dirty.zvo"), bytes);
    const RunResult result = run_program({dump, dir.file("dirty.zvo")});
    EXPECT_EQ(result.exit_status, 0);
    std::string expected;
    for (int i = 1; i <= 5; ++i) {
        expected += "quorvel-dump: warning: " + dir.file("dirty.zvo") + ": record " + std::to_string(i) +
                    ": reserved bytes are not zero\n";
    }
    expected += "quorvel-dump: warning: " + dir.file("dirty.zvo") +
                ": 8 records in all have reserved bytes that are not zero\n";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 10);
}

// An open failure comes before the header is printed, so standard output stays empty. A directory
// fails as a file that cannot be opened, and a line feed and a quote in the name are echoed as \n
// and \'.
TEST(DumpProgram, InputFailuresExitTwoWithNothingOnStandardOutput) {
    TempDir dir;
    const RunResult missing = run_program({dump, dir.file("missing.zvo")});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "quorvel-dump: cannot open input file '" + dir.file("missing.zvo") + "': No such file or directory\n");

    const RunResult directory = run_program({dump, dir.path});
    EXPECT_EQ(directory.exit_status, 2);
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "quorvel-dump: cannot open input file '" + dir.path + "': Is a directory\n");

    // Standard input is refused as a named file is, before the header line.
    test_support::RunOptions from_directory;
    from_directory.stdin_path = dir.path;
    const RunResult standard_input = run_program({dump, "-"}, from_directory);
    EXPECT_EQ(standard_input.exit_status, 2);
    EXPECT_EQ(standard_input.out, "");
    EXPECT_EQ(standard_input.err, "quorvel-dump: cannot read standard input: Is a directory\n");

    // A name with a line feed and a quote in it is echoed escaped.
    const RunResult odd_name = run_program({dump, dir.file("a\n'b")});
    EXPECT_EQ(odd_name.exit_status, 2);
    EXPECT_EQ(odd_name.err,
              "quorvel-dump: cannot open input file '" + dir.file("a\\n\\'b") + "': No such file or directory\n");
}

// Reading a process's own memory from address 0 fails with an I/O error:
// a read failure that needs no special device.
TEST(DumpProgram, ReadErrorIsReported) {
    // The open succeeds, so the header is already out when the read fails. The exit status is
    // still 2.
    const RunResult result = run_program({dump, "/proc/self/mem"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, header);
    EXPECT_EQ(result.err, "quorvel-dump: cannot read input file '/proc/self/mem': Input/output error\n");
}

TEST(DumpProgram, FullStandardOutputIsAnError) {
    TempDir dir;
    write_file(dir.file("two.zvo"), worked + early);
    test_support::RunOptions to_full;
    // Every write to /dev/full fails with ENOSPC. The --help and --version runs check that their
    // output is checked for write errors too.
    to_full.stdout_path = "/dev/full";
    const RunResult result = run_program({dump, "--time", dir.file("two.zvo")}, to_full);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "quorvel-dump: cannot write standard output: No space left on device\n");

    for (const char* request : {"--help", "--version"}) {
        const RunResult asked = run_program({dump, request}, to_full);
        EXPECT_EQ(asked.exit_status, 2) << request;
        EXPECT_EQ(asked.err, "quorvel-dump: cannot write standard output: No space left on device\n");
    }
}

// A delayed write error behind a redirection shows only when standard output
// is closed. It is reported and sets status 2 whatever else the run found,
// a trailing partial record included.
TEST(DumpProgram, FailedCloseOfStandardOutputIsAnError) {
    TempDir dir;
    write_file(dir.file("two.zvo"), worked + early);
    write_file(dir.file("cut.zvo"), worked + early.substr(0, 1));
    test_support::RunOptions failing_close;
    // The library named by FAULT_SHIM is preloaded, and FAULT_CALL and FAULT_FD direct it at the
    // close of descriptor 1. The expected Input/output error comes from that close.
    failing_close.environment = {"LD_PRELOAD=" FAULT_SHIM, "FAULT_CALL=close", "FAULT_FD=1"};
    const std::string message = "quorvel-dump: cannot write standard output: Input/output error\n";

    const RunResult whole = run_program({dump, dir.file("two.zvo")}, failing_close);
    EXPECT_EQ(whole.exit_status, 2);
    EXPECT_EQ(whole.err, message);

    const RunResult cut = run_program({dump, dir.file("cut.zvo")}, failing_close);
    EXPECT_EQ(cut.exit_status, 2);
    // The trailing-fragment message comes first and the write failure after it. The status is 2,
    // not the 3 that the fragment alone gives.
    EXPECT_EQ(cut.err, "quorvel-dump: " + dir.file("cut.zvo") + ": trailing 1 byte does not form a record\n" + message);

    for (const char* requested : {"--help", "--version"}) {
        const RunResult result = run_program({dump, requested}, failing_close);
        EXPECT_EQ(result.exit_status, 2) << requested;
        EXPECT_EQ(result.err, message) << requested;
    }
}

TEST(DumpProgram, LongNamesAreShortenedInTheMiddle) {
    TempDir dir;
    // 5000 escape bytes make one path component too long to open. expect_shortened checks that the
    // echoed name is cut in its middle and still escaped.
    const test_support::LongName control = test_support::long_name(dir.file(std::string(5000, '\x1b')));
    RunResult result = run_program({dump, control.name});
    EXPECT_EQ(result.exit_status, 2);
    test_support::expect_shortened(result.err, "quorvel-dump: cannot open input file '", control,
                                   "': File name too long\n");

    // 2049 directory levels of a three-byte component give a path whose shortened form must not
    // split a multibyte character.
    const test_support::LongName utf8 = test_support::long_name(test_support::deep_path(dir.path, "\xe6\x97\xa5", 2049));
    result = run_program({dump, utf8.name});
    EXPECT_EQ(result.exit_status, 2);
    test_support::expect_shortened(result.err, "quorvel-dump: cannot open input file '", utf8,
                                   "': No such file or directory\n");

    result = run_program({dump, "--" + std::string(4500, 'o')});
    EXPECT_EQ(result.exit_status, 1);
    // An unknown option's line is followed by the usage text, so only the first line is compared.
    const std::size_t line_end = result.err.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    test_support::expect_shortened(result.err.substr(0, line_end + 1), "quorvel-dump: unknown option '",
                                   test_support::long_name("--" + std::string(4500, 'o')), "'\n");
}

// Appending the listing to the file being read would read it back as records
// until the disk is full: refused, as cat refuses, with nothing written. The
// file size limit stops a program that loops.
TEST(DumpProgram, ListingOntoItsOwnInputIsRefused) {
    struct Case {
        const char* redirection;
        std::string err;
    };
    const std::string why = " is standard output; the listing would be read back as records\n";
    const Case cases[] = {
        {"\"$0\" \"$1\" >> \"$1\"", "quorvel-dump: input file 'FILE'" + why},
        {"\"$0\" - < \"$1\" >> \"$1\"", "quorvel-dump: standard input" + why},
        {"\"$0\" --time \"$1\" 1<> \"$1\"", "quorvel-dump: input file 'FILE'" + why},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.file("two.zvo");
        write_file(file, worked + early);
        // The shell receives the program as $0 and the file as $1. "ulimit -f 200" caps the size
        // of files written, so a run that loops stops instead of filling the disk.
        const RunResult result =
            run_program({"/bin/sh", "-c", std::string("ulimit -f 200; ") + c.redirection, dump, file});
        EXPECT_EQ(result.exit_status, 2) << c.redirection;
        std::string err = c.err;
        // "FILE" stands for the temporary path, which is known only inside the loop.
        if (const std::size_t at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, file);
        }
        EXPECT_EQ(result.err, err);
        // The input must be byte for byte what was written, proving the refusal came before any
        // output.
        EXPECT_EQ(test_support::read_file(file), worked + early) << c.redirection;
    }

    // Devices are shared freely.
    test_support::RunOptions to_null;
    to_null.stdout_path = "/dev/null";
    // /dev/null as both input and standard output is accepted, exits 0, and reads as an empty
    // file.
    const RunResult null = run_program({dump, "/dev/null"}, to_null);
    EXPECT_EQ(null.exit_status, 0);
    EXPECT_EQ(null.err, "");
}

// Buffers live in static storage: a small stack is enough.
TEST(DumpProgram, RunsOnASmallStack) {
    TempDir dir;
    write_file(dir.file("two.zvo"), worked + early);
    // "ulimit -s 256" shrinks the stack before exec. A zero signal shows no crash from overflowing
    // it.
    const RunResult result =
        run_program({"/bin/sh", "-c", "ulimit -s 256 && exec \"$0\" \"$1\"", dump, dir.file("two.zvo")});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, header + worked_text + early_text);
}

// A closed standard descriptor is no longer closed once the program runs, so
// the input opened cannot take its number: standard output closed is a
// failure to write, not the input file mistaken for standard output; - with
// standard input closed is refused before the header line.
struct ClosedCase {
    // closed lists the descriptors closed in the child. out and err are compared only for streams
    // left open, since nothing can be captured from a closed one.
    const char* name;
    std::vector<int> closed;
    bool from_standard_input;
    int exit_status;
    std::string out;   // checked when standard output is open
    std::string err;   // checked when standard error is open
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class DumpClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(DumpClosedDescriptors, NoFileTakesTheirPlace) {
    const ClosedCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("two.zvo"), worked + early);
    test_support::RunOptions options;
    options.closed = c.closed;
    options.stdin_path = dir.file("two.zvo");
    const RunResult result = run_program({dump, c.from_standard_input ? "-" : dir.file("two.zvo")}, options);
    EXPECT_EQ(result.exit_status, c.exit_status);
    // Standard output is compared only when descriptor 1 is not among the closed ones, and
    // standard error likewise for descriptor 2.
    if (std::find(c.closed.begin(), c.closed.end(), 1) == c.closed.end()) {
        EXPECT_EQ(result.out, c.out);
    }
    if (std::find(c.closed.begin(), c.closed.end(), 2) == c.closed.end()) {
        EXPECT_EQ(result.err, c.err);
    }
    // The input must never be overwritten, which would happen if output went to the descriptor
    // number the input file took.
    EXPECT_EQ(test_support::read_file(dir.file("two.zvo")), worked + early);
}

const std::string unwritable = "quorvel-dump: cannot write standard output: Bad file descriptor\n";

// "All" checks only the status and the unchanged input, as no stream remains to compare. With
// standard error closed, the run still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Table, DumpClosedDescriptors,
    testing::Values(
        ClosedCase{"Stdin", {0}, false, 0, header + worked_text + early_text, ""},
        ClosedCase{"StdinRead", {0}, true, 2, "", "quorvel-dump: cannot read standard input: Bad file descriptor\n"},
        ClosedCase{"Stdout", {1}, false, 2, "", unwritable},
        ClosedCase{"StdinStdout", {0, 1}, false, 2, "", unwritable},
        ClosedCase{"Stderr", {2}, false, 0, header + worked_text + early_text, ""},
        ClosedCase{"All", {0, 1, 2}, false, 2, "", ""}),
    [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

// /dev/stdin with standard input closed reaches that closed descriptor, not
// the null device put in its place: a failure, not an empty listing.
TEST(DumpFailures, StandardInputClosedUnderItsName) {
    // Descriptor 0 is closed while /dev/stdin is named, so the open fails with EBADF and the exit
    // status is 2.
    test_support::RunOptions options;
    options.closed = {0};
    const RunResult result = run_program({dump, "/dev/stdin"}, options);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorvel-dump: cannot open input file '/dev/stdin': Bad file descriptor\n");
}

// Record i has fields i, 3i, i % 1000000, -i, 2i and i + 0.5, so every record differs and a
// dropped or repeated record changes the text.
std::string many_records(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += record(i, 3 * i, i % 1000000, -i, 2 * i, i + 0.5);
    }
    return bytes;
}

std::string many_lines(int count) {
    std::string text = header;
    for (int i = 0; i < count; ++i) {
        // The index column and the first field are both i. i + 0.5 is exact in a double for these
        // counts, so it prints as i followed by ".5".
        text += std::to_string(i) + ' ' + std::to_string(i) + ' ' + std::to_string(3 * i) + ' ' +
                std::to_string(i % 1000000) + ' ' + std::to_string(-i) + ' ' + std::to_string(2 * i) + ' ' +
                std::to_string(i) + ".5\n";
    }
    return text;
}

// More records than one read takes and more text than one write holds.
TEST(DumpProgram, LargeFileStreamsAcrossBlocks) {
    constexpr int count = 12'345;
    TempDir dir;
    write_file(dir.file("large.zvo"), many_records(count));
    const RunResult result = run_program({dump, dir.file("large.zvo")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // EXPECT_TRUE on the comparison keeps a failure from printing two listings of over twelve
    // thousand lines.
    EXPECT_TRUE(result.out == many_lines(count)) << "output differs";
}

// A pipe hands over records in odd pieces; each piece's partial record must
// wait for the rest.
TEST(DumpProgram, PipeDeliveringOddPiecesGivesTheSameLines) {
    constexpr int count = 500;
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The four bytes of "tail" cannot form a record, so the run must end with exit status 3 and a
    // four-byte trailing message.
    const std::string bytes = many_records(count) + "tail";
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until the program opens it for reading. If the open
        // fails, the thread returns and the reader sees no data.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) {
            return;
        }
        // Seven-byte pieces almost never line up with record boundaries. The pause after every
        // hundredth piece, when at is a multiple of 700, lets reads return short.
        for (std::size_t at = 0; at < bytes.size(); at += 7) {
            const std::size_t piece = std::min<std::size_t>(7, bytes.size() - at);
            if (::write(fd, bytes.data() + at, piece) != static_cast<ssize_t>(piece)) {
                break;
            }
            if (at % 700 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        ::close(fd);
    });
    test_support::RunOptions from_pipe;
    from_pipe.stdin_path = fifo;
    const RunResult result = run_program({dump, "-"}, from_pipe);
    // The writer is joined only after the program has exited; by then it has written every piece
    // or stopped at a failed write.
    writer.join();
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_TRUE(result.out == many_lines(count)) << "output differs";
    EXPECT_EQ(result.err, "quorvel-dump: standard input: trailing 4 bytes do not form a record\n");
}

}  // namespace
