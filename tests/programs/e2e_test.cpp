// The built converter run as a user runs it: files in, bytes, lines and exit
// status out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/long_names.h"
#include "support/record_bytes.h"
#include "support/run_program.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

const std::string data_dir = QUORVEL_TEST_DATA;
const std::string usage =
    "Convert VTRN egi data to ZVO binary attitude data format.\n\n"
    "quorvel <inputfile> <outputfile> <day> <leapsec>\n\n";

std::string data(const std::string& name) { return data_dir + "/" + name; }

RunResult convert(const std::string& input, const std::string& output, const std::string& day = "5",
                  const std::string& leapsec = "2", const RunOptions& options = {}) {
    return run_program({QUORVEL_BINARY, input, output, day, leapsec}, options);
}

std::int32_t field(const std::string& bytes, std::size_t record, std::size_t offset) {
    const std::size_t at = record * 60 + offset;
    static_cast<void>(bytes.at(at + 3));   // throws, failing the test, on a file too short
    return static_cast<std::int32_t>(test_support::read_be(bytes, at, 4));
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

TEST(Converter, WorkedExample) {
    TempDir dir;
    const RunResult result = convert(data("worked.txt"), dir.file("out.zvo"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, " 0 138_ 0 138\n");
    EXPECT_EQ(result.err, "");
    const std::string expected("\x00\x00\x00\x05\x00\x00\x00\x62\x00\x00\x00\x00\x00\x4c\x4b\x40"
                               "\xff\xb3\xb4\xc0\x40\x04\x00\x00\x00\x00\x00\x00",
                               28);
    EXPECT_EQ(read_file(dir.file("out.zvo")), expected + std::string(32, '\0'));
}

TEST(Converter, EveryLineInOrderAndTheTimeSpan) {
    TempDir dir;
    const RunResult result = convert(data("flight.txt"), dir.file("out.zvo"), "3", "18");
    EXPECT_EQ(result.exit_status, 0);
    const std::string bytes = read_file(dir.file("out.zvo"));
    ASSERT_EQ(bytes.size(), 50U * 60U);
    // 345600 + 3:25:12.5 -> second of day 12312 - 18, then 10 ms apart. The
    // microseconds tell the records apart: a tag's double lies within half a
    // unit in the last place (2^-35 s) of its decimal value, so truncation takes
    // at most one microsecond off, far less than the 10000 between lines.
    for (std::size_t i = 0; i < 50; ++i) {
        const auto step = static_cast<std::int32_t>(i);
        EXPECT_EQ(field(bytes, i, 0), 3);
        EXPECT_EQ(field(bytes, i, 4), 12312 - 18) << i;
        EXPECT_NEAR(field(bytes, i, 8), 500000 + 10000 * step, 1) << i;
    }
    EXPECT_EQ(result.out, " 32454_ 32454\n");
}

TEST(Converter, ValuesAtTheTruncationEdges) {
    TempDir dir;
    const RunResult result = convert(data("edge_values.txt"), dir.file("out.zvo"), "5", "2");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string bytes = read_file(dir.file("out.zvo"));
    ASSERT_EQ(bytes.size(), 6U * 60U);
    constexpr std::int32_t int_min = -2147483647 - 1;
    struct Expected { std::int32_t second_of_day, microsecond, att1, att2; };
    const Expected expected[] = {
        {-1, 0, 2899999, -2899999},
        {98, 299999, 2999999, 0},
        {-1, 0, int_min, int_min},
        {static_cast<std::int32_t>(4294967296 % 86400) - 2, int_min, 2147483647, int_min},
        {-102, -250000, 1000000000, 1000000000},
        {86397, 998999, 1000000000, 1000000000},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(field(bytes, i, 4), expected[i].second_of_day) << i;
        EXPECT_EQ(field(bytes, i, 8), expected[i].microsecond) << i;
        EXPECT_EQ(field(bytes, i, 12), expected[i].att1) << i;
        EXPECT_EQ(field(bytes, i, 16), expected[i].att2) << i;
    }
    EXPECT_EQ(bytes.substr(20, 8), std::string("\x80\0\0\0\0\0\0\0", 8));  // -0.0 keeps its sign
    // -100.25 is the earliest tag, 4294967296.5 the latest.
    EXPECT_EQ(result.out, " 0-1-42_ 62814\n");
}

// The line below the smallest normal double is drawn from the digits: these
// fixtures hold the numbers at it, and the cross stage runs them on every
// platform, whose C library may draw it elsewhere. att3 is stored as read, so
// its bytes show the double each text became.
TEST(Converter, RangeLineAtTheSmallestNormal) {
    const std::string smallest_normal("\x00\x10\x00\x00\x00\x00\x00\x00", 8);
    const std::string minus_smallest_normal("\x80\x10\x00\x00\x00\x00\x00\x00", 8);
    const std::string in_range[] = {
        smallest_normal,                                    // 2.2250738585072013e-308
        smallest_normal,                                    // 2.2250738585072014e-308
        smallest_normal,                                    // 2^-1022 - 2^-1076 exactly
        minus_smallest_normal,                              // its negative
        std::string(8, '\0'),                               // 0e-999
        std::string("\x80\0\0\0\0\0\0\0", 8),               // -0.0
        std::string("\x7f\xef\xff\xff\xff\xff\xff\xff", 8), // the largest double
    };
    TempDir dir;
    const RunResult all = convert(data("range_in.txt"), dir.file("in.zvo"));
    EXPECT_EQ(all.exit_status, 0) << all.err;
    const std::string bytes = read_file(dir.file("in.zvo"));
    ASSERT_EQ(bytes.size(), std::size(in_range) * 60);
    for (std::size_t i = 0; i < std::size(in_range); ++i) {
        EXPECT_TRUE(bytes.substr(i * 60 + 20, 8) == in_range[i]) << "record " << i;
    }

    // Just below the line: 2.2250738585072012e-308, and the exact text of
    // the line with its last digit lowered by one.
    for (const char* fixture : {"range_below_normal.txt", "range_below_threshold.txt"}) {
        const RunResult stopped = convert(data(fixture), dir.file("out.zvo"));
        EXPECT_EQ(stopped.exit_status, 3) << fixture;
        EXPECT_NE(stopped.err.find(": line 2: number 4 is out of range: '101 0.5 -0.5 2.2250738585072012"),
                  std::string::npos)
            << stopped.err;
        EXPECT_EQ(read_file(dir.file("out.zvo")).size(), 60U) << fixture;
    }
}

TEST(Converter, ZeroTimeTagsAreDropped) {
    TempDir dir;
    const RunResult result = convert(data("zero_tags.txt"), dir.file("out.zvo"), "5", "0");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, " 0 036_ 0 0-1\n");
    EXPECT_EQ(read_file(dir.file("out.zvo")), "");
}

TEST(Converter, EmptyInputPrintsTheInitialBounds) {
    TempDir dir;
    write_file(dir.file("empty.txt"), "");
    const RunResult result = convert(dir.file("empty.txt"), dir.file("out.zvo"), "5", "14");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, " 0 022_ 0 0-15\n");
    EXPECT_TRUE(exists(dir.file("out.zvo")));
}

TEST(Converter, SameTagTwiceGivesTwoRecords) {
    TempDir dir;
    write_file(dir.file("in.txt"), "100 1 2 3\n100 1 2 3\n");
    EXPECT_EQ(convert(dir.file("in.txt"), dir.file("out.zvo")).exit_status, 0);
    EXPECT_EQ(read_file(dir.file("out.zvo")).size(), 120U);
}

TEST(Usage, AnyOtherArgumentCount) {
    TempDir dir;
    const std::string out = dir.file("out.zvo");
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {data("worked.txt")}, {data("worked.txt"), out}, {data("worked.txt"), out, "5"},
        {data("worked.txt"), out, "5", "2", "extra"}, {data("worked.txt"), out, "5", "2", "x", "y"},
        // --help and --version only count alone; no other option exists.
        {"--help", out}, {"--version", "--help"}, {"--help", out, "5", "2", "x"}, {"--bogus"}, {"-h"}, {"-"},
    };
    for (const auto& arguments : argument_lists) {
        std::vector<std::string> argv = {QUORVEL_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const RunResult result = run_program(argv);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, usage);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(exists(out));
    }
}

// The version the build was configured with: the CMake project's.
const std::string project_version = QUORVEL_PROJECT_VERSION;

// Asked for alone, the usage text and the version line go to standard output
// with status 0; standard output that cannot take them is an error.
TEST(Usage, HelpAndVersionOnStandardOutput) {
    ASSERT_NE(project_version.find_first_of("0123456789"), std::string::npos) << project_version;
    struct Case { const char* argument; std::string out; };
    const Case cases[] = {{"--help", usage}, {"--version", "quorvel " + project_version + "\n"}};
    for (const Case& c : cases) {
        const RunResult result = run_program({QUORVEL_BINARY, c.argument});
        EXPECT_EQ(result.exit_status, 0) << c.argument;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");

        RunOptions to_full;
        to_full.stdout_path = "/dev/full";
        const RunResult full = run_program({QUORVEL_BINARY, c.argument}, to_full);
        EXPECT_EQ(full.exit_status, 2) << c.argument;
        EXPECT_EQ(full.err, "quorvel: cannot write standard output: No space left on device\n");
    }

    // Four arguments are a run: --help there is the input file's name.
    TempDir dir;
    const RunResult named = convert("--help", dir.file("out.zvo"));
    EXPECT_EQ(named.exit_status, 2);
    EXPECT_EQ(named.err, "quorvel: cannot open input file '--help': No such file or directory\n");
    EXPECT_FALSE(exists(dir.file("out.zvo")));
}

TEST(Arguments, AtoiValuesWithWarnings) {
    TempDir dir;
    struct Case { const char* day; const char* leapsec; std::int32_t stored_day; std::int32_t second_of_day; const char* err; };
    const Case cases[] = {
        {"-3", "2", -3, 98, ""},
        {"12abc", "x", 12, 100,
         "quorvel: warning: day '12abc' is not an integer; using 12\n"
         "quorvel: warning: leapsec 'x' is not an integer; using 0\n"},
        {"99999999999", "-99999999999", 2147483647, static_cast<std::int32_t>(100U + 2147483648U),
         "quorvel: warning: day '99999999999' is out of range; using 2147483647\n"
         "quorvel: warning: leapsec '-99999999999' is out of range; using -2147483648\n"},
        {"5\x1b[2J", " 2 ", 5, 98,
         "quorvel: warning: day '5\\x1b[2J' is not an integer; using 5\n"
         "quorvel: warning: leapsec ' 2 ' is not an integer; using 2\n"},
        {" 5", "2", 5, 98, ""},
    };
    for (const Case& c : cases) {
        const RunResult result = convert(data("worked.txt"), dir.file("out.zvo"), c.day, c.leapsec);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, c.err);
        const std::string bytes = read_file(dir.file("out.zvo"));
        EXPECT_EQ(field(bytes, 0, 0), c.stored_day);
        EXPECT_EQ(field(bytes, 0, 4), c.second_of_day);
    }
}

// A failed run says why on standard error, prints no summary and exits 2.
void expect_failure(const RunResult& result, const std::string& message) {
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "quorvel: " + message + "\n");
    EXPECT_EQ(result.out, "");
}

TEST(Failures, MissingInputLeavesAnExistingOutputAlone) {
    TempDir dir;
    write_file(dir.file("out.zvo"), "precious");
    expect_failure(convert(dir.file("missing.txt"), dir.file("out.zvo")),
                   "cannot open input file '" + dir.file("missing.txt") + "': No such file or directory");
    EXPECT_EQ(read_file(dir.file("out.zvo")), "precious");
}

TEST(Failures, InputIsADirectory) {
    TempDir dir;
    expect_failure(convert(dir.path, dir.file("out.zvo")),
                   "cannot open input file '" + dir.path + "': Is a directory");
    EXPECT_FALSE(exists(dir.file("out.zvo")));
}

TEST(Failures, OutputCannotBeCreated) {
    TempDir dir;
    expect_failure(convert(data("worked.txt"), dir.file("no/such/out.zvo")),
                   "cannot create output file '" + dir.file("no/such/out.zvo") + "': No such file or directory");
    expect_failure(convert(data("worked.txt"), dir.path),
                   "cannot create output file '" + dir.path + "': Is a directory");
}

TEST(Failures, FullDisk) {
    expect_failure(convert(data("flight.txt"), "/dev/full"),
                   "cannot write output file '/dev/full': No space left on device");
}

// About 1.9 MB of records, more than the small file systems below hold.
std::string many_lines() {
    std::string text;
    for (int i = 0; i < 32000; ++i) {
        text += std::to_string(224712 + i / 100) + "." + std::to_string(100 + i % 100).substr(1) +
                "0 0.1234567 -1.2345678 87.6543210\n";
    }
    return text;
}

// Runs a shell command when the test ends, however it ends: a mount or a
// loop device must not outlive it.
struct AtEnd {
    std::string command;
    ~AtEnd() {
        if (!command.empty() && std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "failed: " << command;
        }
    }
};

// Whatever stops a write part of the way, the output ends at a record's end,
// and holds the records before it as a complete run writes them.
void expect_whole_records(const std::string& written, const std::string& complete) {
    EXPECT_GT(written.size(), 0U);
    EXPECT_LT(written.size(), complete.size());
    EXPECT_EQ(written.size() % 60, 0U);
    EXPECT_TRUE(complete.compare(0, written.size(), written) == 0);
}

TEST(Failures, FullFileSystemLeavesWholeRecords) {
    TempDir dir;
    write_file(dir.file("in.txt"), many_lines());
    ASSERT_EQ(convert(dir.file("in.txt"), dir.file("complete.zvo")).exit_status, 0);
    const std::string small = dir.file("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    const std::string mount = "mount -t tmpfs -o size=1m tmpfs '" + small + "' 2> /dev/null";
    if (::geteuid() != 0 || std::system(mount.c_str()) != 0) {
        GTEST_SKIP() << "a small tmpfs can only be mounted as root";
    }
    const AtEnd unmount{"umount '" + small + "'"};
    const RunResult result = convert(dir.file("in.txt"), small + "/out.zvo");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "quorvel: cannot write output file '" + small + "/out.zvo': No space left on device\n");
    EXPECT_EQ(result.out, "");
    expect_whole_records(read_file(small + "/out.zvo"), read_file(dir.file("complete.zvo")));
}

// Past the file-size limit a write fails like a full disk: no signal, one
// message, whole records. The limit is the one ulimit -f 100 sets in bash
// (100 blocks of 1024 bytes), passed on to the program as a shell would.
TEST(Failures, FileSizeLimitLeavesWholeRecords) {
    TempDir dir;
    write_file(dir.file("in.txt"), many_lines());
    ASSERT_EQ(convert(dir.file("in.txt"), dir.file("complete.zvo")).exit_status, 0);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 102400;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const RunResult result = convert(dir.file("in.txt"), dir.file("out.zvo"));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "quorvel: cannot write output file '" + dir.file("out.zvo") + "': File too large\n");
    EXPECT_EQ(result.out, "");
    const std::string written = read_file(dir.file("out.zvo"));
    EXPECT_EQ(written.size(), 102400U / 60 * 60);
    expect_whole_records(written, read_file(dir.file("complete.zvo")));
}

TEST(Failures, StandardOutputUnwritable) {
    TempDir dir;
    RunOptions options;
    options.stdout_path = "/dev/full";
    const RunResult result = convert(data("worked.txt"), dir.file("out.zvo"), "5", "2", options);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "quorvel: cannot write standard output: No space left on device\n");
}

TEST(Failures, SameFileUnderAnyName) {
    TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string original = read_file(data("flight.txt"));
    write_file(input, original);
    ASSERT_EQ(::link(input.c_str(), dir.file("hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), dir.file("soft.txt").c_str()), 0);
    for (const std::string& output : {input, dir.file("hard.txt"), dir.file("soft.txt"), dir.path + "/./in.txt"}) {
        expect_failure(convert(input, output), "input file and output file are the same file '" + output + "'");
        EXPECT_EQ(read_file(input), original);
    }
}

// The guard is there to stop a truncation that destroys the input: devices
// are shared freely.
TEST(Failures, DevicesAreNeverTheSameFile) {
    TempDir dir;
    write_file(dir.file("empty.txt"), "");
    const RunResult empty = convert(dir.file("empty.txt"), dir.file("out.zvo"), "1", "2");
    const RunResult result = convert("/dev/null", "/dev/null", "1", "2");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, empty.out);
}

// A block device holds bytes as a file does: the same device as input and
// output, under its own name or another node of it, is refused. Needs root to
// set up a loop device.
TEST(Failures, SameBlockDeviceUnderAnyName) {
    TempDir dir;
    std::string image(64 * 1024, '\0');
    const std::string text = read_file(data("flight.txt"));
    image.replace(0, text.size(), text);
    write_file(dir.file("image"), image);
    const std::string attach = "losetup -f --show '" + dir.file("image") + "' > '" + dir.file("loop") + "' 2> /dev/null";
    if (::geteuid() != 0 || std::system(attach.c_str()) != 0) {
        GTEST_SKIP() << "a loop device can only be set up as root";
    }
    std::string device = read_file(dir.file("loop"));
    device.erase(device.find_last_not_of('\n') + 1);
    const AtEnd detach{"losetup -d '" + device + "'"};
    struct stat status {};
    ASSERT_EQ(::stat(device.c_str(), &status), 0);
    // A second node of the device, where the system lets one be made.
    const std::string other = dir.file("other-node");
    const bool second_node = ::mknod(other.c_str(), S_IFBLK | 0600, status.st_rdev) == 0;
    for (const std::string& output : {device, second_node ? other : device}) {
        expect_failure(convert(device, output), "input file and output file are the same file '" + output + "'");
        std::string now(image.size(), '\1');
        const int fd = ::open(device.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
        ::close(fd);
        EXPECT_TRUE(now == image) << output;
    }
}

// The summary line would land among the records: refused before anything is
// written, whether standard output is a file or a pipe.
TEST(Failures, OutputFileIsStandardOutput) {
    const std::string message = "the summary line would be mixed into the records";
    TempDir dir;
    write_file(dir.file("in.txt"), read_file(data("flight.txt")));
    RunOptions to_file;
    to_file.stdout_path = dir.file("out.zvo");
    for (const std::string& output : {std::string("/dev/stdout"), dir.file("out.zvo")}) {
        write_file(dir.file("out.zvo"), "");
        const RunResult result = convert(dir.file("in.txt"), output, "5", "2", to_file);
        EXPECT_EQ(result.exit_status, 2) << output;
        EXPECT_EQ(result.err, "quorvel: output file '" + output + "' is standard output; " + message + "\n");
        EXPECT_EQ(read_file(dir.file("out.zvo")), "") << output;
    }

    // Through a pipe: the status goes to a file of its own.
    const RunResult piped = run_program(
        {"/bin/sh", "-c", "{ \"$0\" \"$1\" /dev/stdout 5 2; echo $? > \"$2\"; } | cat > \"$3\"", QUORVEL_BINARY,
         dir.file("in.txt"), dir.file("status"), dir.file("piped")});
    EXPECT_EQ(read_file(dir.file("status")), "2\n");
    EXPECT_EQ(piped.err, "quorvel: output file '/dev/stdout' is standard output; " + message + "\n");
    EXPECT_EQ(read_file(dir.file("piped")), "");
}

// Messages on standard error would land among the records just the same.
TEST(Failures, OutputFileIsStandardError) {
    TempDir dir;
    write_file(dir.file("in.txt"), read_file(data("bad_middle.txt")));
    for (const std::string& output : {std::string("/dev/stderr"), dir.file("out.zvo")}) {
        const RunResult result = run_program({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" 5 2 2> \"$3\"",
                                              QUORVEL_BINARY, dir.file("in.txt"), output, dir.file("out.zvo")});
        EXPECT_EQ(result.exit_status, 2) << output;
        EXPECT_EQ(result.out, "") << output;
        EXPECT_EQ(read_file(dir.file("out.zvo")), "quorvel: output file '" + output +
                                                      "' is standard error; messages would be mixed into the records\n");
    }
}

// A name that reaches a closed standard descriptor fails as the descriptor
// would, rather than reading or writing the null device put in its place.
TEST(Failures, NamesOfClosedStandardDescriptors) {
    struct Case {
        int closed;
        const char* input;
        const char* output;
        const char* err;   // checked when standard error is open
    };
    const Case cases[] = {
        {0, "/dev/stdin", "out.zvo", "quorvel: cannot open input file '/dev/stdin': Bad file descriptor\n"},
        {1, "in.txt", "/dev/stdout", "quorvel: cannot create output file '/dev/stdout': Bad file descriptor\n"},
        {2, "in.txt", "/dev/stderr", nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.file("in.txt"), read_file(data("flight.txt")));
        write_file(dir.file("out.zvo"), "kept");
        const auto path = [&](const std::string& name) { return name[0] == '/' ? name : dir.file(name); };
        RunOptions options;
        options.closed = {c.closed};
        const RunResult result = convert(path(c.input), path(c.output), "5", "2", options);
        EXPECT_EQ(result.exit_status, 2) << c.closed;
        EXPECT_EQ(read_file(dir.file("out.zvo")), "kept") << c.closed;
        if (c.err != nullptr) {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

// Records written to the null device or a terminal mix with nothing.
TEST(Failures, StandardOutputOnADeviceIsNoConflict) {
    TempDir dir;
    RunOptions to_null;
    to_null.stdout_path = "/dev/null";
    const RunResult null = convert(data("worked.txt"), "/dev/stdout", "5", "2", to_null);
    EXPECT_EQ(null.exit_status, 0);
    EXPECT_EQ(null.err, "");

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    RunOptions to_terminal;
    to_terminal.stdout_path = ::ptsname(terminal);
    const RunResult shown = convert(data("worked.txt"), "/dev/stdout", "5", "2", to_terminal);
    ::close(terminal);
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_EQ(shown.err, "");
}

// A closed standard descriptor must not pass its number on to a file the
// program opens, or messages and the summary line land in that file.
struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    const char* fixture;
    bool same_file;   // output is the input itself
    int exit_status;
    std::size_t records;
    const char* err;   // checked when standard error is open; null: the same-file message
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, NoFileTakesTheirPlace) {
    const ClosedCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string original = read_file(data(c.fixture));
    write_file(input, original);
    const std::string output = c.same_file ? input : dir.file("out.zvo");
    RunOptions options;
    options.closed = c.closed;
    const RunResult result = convert(input, output, "3", "18", options);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(read_file(input), original);
    if (!c.same_file) {
        const RunResult open_run = convert(input, dir.file("plain.zvo"), "3", "18");
        const std::string records = read_file(dir.file("plain.zvo"));
        ASSERT_EQ(records.size(), c.records * 60);
        EXPECT_TRUE(read_file(output) == records) << "the output file holds more than the records";
        if (std::find(c.closed.begin(), c.closed.end(), 1) == c.closed.end()) {
            EXPECT_EQ(result.out, open_run.out);
        }
    }
    if (std::find(c.closed.begin(), c.closed.end(), 2) == c.closed.end()) {
        EXPECT_EQ(result.err, c.err != nullptr ? std::string(c.err)
                                               : "quorvel: input file and output file are the same file '" + input +
                                                     "'\n");
    }
}

const std::string no_summary = "quorvel: cannot write standard output: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ClosedDescriptors,
    testing::Values(
        ClosedCase{"Stdin", {0}, "flight.txt", false, 0, 50, ""},
        ClosedCase{"Stdout", {1}, "flight.txt", false, 2, 50, no_summary.c_str()},
        ClosedCase{"StderrBadLine", {2}, "bad_middle.txt", false, 3, 10, ""},
        ClosedCase{"StdinStdoutSummary", {0, 1}, "flight.txt", false, 2, 50, no_summary.c_str()},
        ClosedCase{"StdinStderrBadLine", {0, 2}, "bad_middle.txt", false, 3, 10, ""},
        ClosedCase{"StdinStderrSameFile", {0, 2}, "flight.txt", true, 2, 0, nullptr},
        ClosedCase{"StdoutStderrSameFile", {1, 2}, "flight.txt", true, 2, 0, nullptr},
        ClosedCase{"StdinStdoutSameFile", {0, 1}, "flight.txt", true, 2, 0, nullptr},
        ClosedCase{"AllSameFile", {0, 1, 2}, "flight.txt", true, 2, 0, nullptr}),
    [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

// - reads standard input, redirected from a file or through a pipe, to the
// same records and summary as the file named; messages name it "standard
// input". ./- is a file called -.
TEST(StandardInput, DashReadsAFileOrAPipe) {
    TempDir dir;
    const RunResult named = convert(data("flight.txt"), dir.file("named.zvo"), "3", "18");
    ASSERT_EQ(named.exit_status, 0);
    const std::string records = read_file(dir.file("named.zvo"));
    ASSERT_EQ(records.size(), 50U * 60);

    RunOptions from_file;
    from_file.stdin_path = data("flight.txt");
    const RunResult redirected = convert("-", dir.file("redirected.zvo"), "3", "18", from_file);
    const RunResult piped = run_program({"/bin/sh", "-c", "cat \"$1\" | exec \"$0\" - \"$2\" 3 18", QUORVEL_BINARY,
                                         data("flight.txt"), dir.file("piped.zvo")});
    for (const auto& [result, output] : {std::pair{redirected, "redirected.zvo"}, std::pair{piped, "piped.zvo"}}) {
        EXPECT_EQ(result.exit_status, 0) << output;
        EXPECT_EQ(result.err, "") << output;
        EXPECT_EQ(result.out, named.out) << output;
        EXPECT_TRUE(read_file(dir.file(output)) == records) << output;
    }

    RunOptions bad_input;
    bad_input.stdin_path = data("bad_middle.txt");
    const RunResult bad = convert("-", dir.file("bad.zvo"), "3", "18", bad_input);
    EXPECT_EQ(bad.exit_status, 3);
    EXPECT_EQ(bad.err, "quorvel: standard input: line 11: number 1 is not a number: '# sensor restart'; "
                       "stopped after 10 records\n");
    EXPECT_EQ(read_file(dir.file("bad.zvo")).size(), 10U * 60);

    write_file(dir.file("-"), read_file(data("worked.txt")));
    const RunResult dash_file = run_program(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" ./- dash.zvo 5 2", QUORVEL_BINARY, dir.path}, from_file);
    EXPECT_EQ(dash_file.exit_status, 0);
    EXPECT_EQ(dash_file.out, " 0 138_ 0 138\n");
    EXPECT_EQ(read_file(dir.file("dash.zvo")).size(), 60U);
}

// Standard input meets the guards a named input meets, and a refused run
// leaves the input and an existing output as they were.
TEST(StandardInput, GuardedAsANamedInput) {
    TempDir dir;
    const std::string original = read_file(data("flight.txt"));
    write_file(dir.file("in.txt"), original);
    struct Case {
        const char* name;
        std::string stdin_path;   // empty: closed
        std::string output;
        std::string message;
    };
    const Case cases[] = {
        {"a directory", dir.path, dir.file("out.zvo"), "cannot read standard input: Is a directory"},
        {"closed", "", dir.file("out.zvo"), "cannot read standard input: Bad file descriptor"},
        {"the output file", dir.file("in.txt"), dir.file("in.txt"),
         "standard input and output file are the same file '" + dir.file("in.txt") + "'"},
    };
    for (const Case& c : cases) {
        write_file(dir.file("out.zvo"), "kept");
        RunOptions options;
        if (c.stdin_path.empty()) {
            options.closed = {0};
        } else {
            options.stdin_path = c.stdin_path;
        }
        const RunResult result = convert("-", c.output, "3", "18", options);
        EXPECT_EQ(result.exit_status, 2) << c.name;
        EXPECT_EQ(result.err, "quorvel: " + c.message + "\n");
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(read_file(dir.file("in.txt")), original) << c.name;
        EXPECT_EQ(read_file(dir.file("out.zvo")), "kept") << c.name;
    }
}

// Standard output carries the summary line, so - as the output file is
// refused before anything is opened: no file called - appears, no input is
// read, and the refusal is the only message. ./- writes a file called -.
TEST(StandardInput, DashAsOutputFileIsRefused) {
    const std::string refused = "quorvel: output file '-' would be standard output, which carries the summary "
                                "line; name a file (./- for a file called '-')\n";
    TempDir dir;
    const std::string original = read_file(data("flight.txt"));
    write_file(dir.file("in.txt"), original);
    RunOptions from_file;
    from_file.stdin_path = dir.file("in.txt");
    // Run in dir, where a file called - would appear; what is left of
    // standard input afterwards goes to standard output.
    const auto in_dir = [&](const std::string& input, const std::string& output, const std::string& day) {
        return run_program({"/bin/sh", "-c", "cd \"$1\" && \"$0\" \"$2\" \"$3\" \"$4\" 18; status=$?; cat; exit $status",
                            QUORVEL_BINARY, dir.path, input, output, day},
                           from_file);
    };
    for (const char* input : {"in.txt", "missing.txt", "-"}) {
        const RunResult result = in_dir(input, "-", "x");
        EXPECT_EQ(result.exit_status, 2) << input;
        EXPECT_EQ(result.err, refused) << input;
        EXPECT_TRUE(result.out == original) << input << ": standard input was read";
        EXPECT_FALSE(exists(dir.file("-"))) << input;
    }
    EXPECT_EQ(read_file(dir.file("in.txt")), original);

    const RunResult named = convert(dir.file("in.txt"), dir.file("named.zvo"), "3", "18");
    const RunResult dash_file = in_dir("in.txt", "./-", "3");
    EXPECT_EQ(dash_file.exit_status, 0);
    EXPECT_EQ(dash_file.err, "");
    EXPECT_EQ(dash_file.out, named.out + original);
    EXPECT_TRUE(read_file(dir.file("-")) == read_file(dir.file("named.zvo")));
}

// Buffers live in static storage: a small stack is enough.
TEST(Converter, RunsOnASmallStack) {
    TempDir dir;
    const RunResult plain = convert(data("flight.txt"), dir.file("plain.zvo"));
    const RunResult small = run_program({"/bin/sh", "-c", "ulimit -s 256 && exec \"$0\" \"$@\"", QUORVEL_BINARY,
                                         data("flight.txt"), dir.file("out.zvo"), "5", "2"});
    EXPECT_EQ(small.signal, 0);
    EXPECT_EQ(small.exit_status, 0);
    EXPECT_EQ(small.out, plain.out);
    EXPECT_TRUE(read_file(dir.file("out.zvo")) == read_file(dir.file("plain.zvo")));
}

TEST(Failures, PathsAreEscaped) {
    TempDir dir;
    const std::string name = dir.file("bad\nname\x7f.txt");
    expect_failure(convert(name, dir.file("out.zvo")),
                   "cannot open input file '" + dir.file("bad\\nname\\x7f.txt") + "': No such file or directory");
}

using test_support::deep_path;
using test_support::expect_shortened;
using test_support::long_name;
using test_support::LongName;

TEST(Failures, LongNamesAreShortenedInTheMiddle) {
    TempDir dir;
    // 5,000 control bytes: every one is a four-character escape.
    const LongName control = long_name(dir.file(std::string(5000, '\x01')));
    RunResult result = convert(control.name, dir.file("out.zvo"));
    EXPECT_EQ(result.exit_status, 2);
    expect_shortened(result.err, "quorvel: cannot open input file '", control, "': File name too long\n");

    // A real path of 2,049 bytes of UTF-8 text, each escaped.
    const LongName utf8 = long_name(deep_path(dir.path, "\xc3\xa9", 2049));
    result = convert(utf8.name + "/in.txt", dir.file("out.zvo"));
    EXPECT_EQ(result.exit_status, 2);
    expect_shortened(result.err, "quorvel: cannot open input file '", long_name(utf8.name + "/in.txt"),
                     "': No such file or directory\n");

    // The same path leads to a bad line: the message keeps its excerpt and count.
    ASSERT_EQ(std::system(("mkdir -p '" + utf8.name + "'").c_str()), 0);
    write_file(utf8.name + "/in.txt", "100 0.5 -0.5 2.5\nheader\n");
    result = convert(utf8.name + "/in.txt", dir.file("out.zvo"));
    EXPECT_EQ(result.exit_status, 3);
    expect_shortened(result.err, "quorvel: ", long_name(utf8.name + "/in.txt"),
                     ": line 2: number 1 is not a number: 'header'; stopped after 1 record\n");

    // An output name, and an argument in a warning.
    result = convert(data("worked.txt"), control.name, "5", std::string(3000, '\x02'));
    EXPECT_EQ(result.exit_status, 2);
    const std::size_t line_end = result.err.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    expect_shortened(result.err.substr(0, line_end + 1), "quorvel: warning: leapsec '",
                     long_name(std::string(3000, '\x02')), "' is not an integer; using 0\n");
    expect_shortened(result.err.substr(line_end + 1), "quorvel: cannot create output file '", control,
                     "': File name too long\n");
}

// A bad line stops the conversion; what came before stands and is summed up.
struct BadLineCase {
    const char* fixture;
    std::size_t records;
    const char* message;
};

TEST(BadLines, ReportedWithTheRecordsBeforeThem) {
    const BadLineCase cases[] = {
        {"bad_middle.txt", 10,
         "line 11: number 1 is not a number: '# sensor restart'; stopped after 10 records"},
        {"short_then_good.txt", 3,
         "line 4: the line ends after 3 of 4 numbers: '345600.040 0.1 0.2'; stopped after 3 records"},
        {"bom.txt", 0,
         "line 1: the line starts with a UTF-8 byte-order mark: '\\xef\\xbb\\xbf357912.500 1.2345678 "
         "-0.5432109 271.4...'; stopped after 0 records; output file left as it was"},
    };
    for (const BadLineCase& c : cases) {
        TempDir dir;
        const RunResult result = convert(data(c.fixture), dir.file("out.zvo"), "3", "18");
        EXPECT_EQ(result.exit_status, 3) << c.fixture;
        EXPECT_EQ(result.err, "quorvel: " + data(c.fixture) + ": " + c.message + "\n");
        const std::string bytes = read_file(dir.file("out.zvo"));
        EXPECT_EQ(bytes.size(), c.records * 60) << c.fixture;
        if (c.records == 0) {
            EXPECT_EQ(result.out, " 0 018_ 0 0-19\n");
        }
    }
}

TEST(BadLines, SummaryCoversTheRecordsWritten) {
    TempDir dir;
    const RunResult bad = convert(data("bad_middle.txt"), dir.file("bad.zvo"), "3", "18");
    // The first ten lines alone convert to the same bytes and summary.
    const std::string flight = read_file(data("flight.txt"));
    std::size_t end = 0;
    for (int i = 0; i < 10; ++i) {
        end = flight.find('\n', end) + 1;
    }
    write_file(dir.file("ten.txt"), flight.substr(0, end));
    const RunResult ten = convert(dir.file("ten.txt"), dir.file("ten.zvo"), "3", "18");
    EXPECT_EQ(ten.exit_status, 0);
    EXPECT_EQ(bad.out, ten.out);
    EXPECT_EQ(read_file(dir.file("bad.zvo")), read_file(dir.file("ten.zvo")));
}

// Inputs that must convert to exactly the same bytes as another.
TEST(TextMode, SameBytesAsThePlainFile) {
    struct Pair { const char* fixture; const char* same_as; };
    const Pair pairs[] = {
        {"flight_crlf.txt", "flight.txt"},
        {"flight_ctrlz.txt", "flight_prefix20.txt"},
    };
    for (const Pair& pair : pairs) {
        TempDir dir;
        const RunResult a = convert(data(pair.fixture), dir.file("a.zvo"));
        const RunResult b = convert(data(pair.same_as), dir.file("b.zvo"));
        EXPECT_EQ(a.exit_status, 0) << pair.fixture << a.err;
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(read_file(dir.file("a.zvo")), read_file(dir.file("b.zvo"))) << pair.fixture;
    }
}

TEST(TextMode, ExtraColumnsLongTailsAndBlankLines) {
    struct Case { const char* fixture; std::size_t records; };
    for (const Case c : {Case{"six_columns.txt", 5}, Case{"long_tail.txt", 2}, Case{"blank_lines.txt", 2}}) {
        TempDir dir;
        const RunResult result = convert(data(c.fixture), dir.file("out.zvo"));
        EXPECT_EQ(result.exit_status, 0) << c.fixture << result.err;
        EXPECT_EQ(read_file(dir.file("out.zvo")).size(), c.records * 60) << c.fixture;
    }
    // The second record is the line after the 10,000 characters (357912.51).
    TempDir dir;
    convert(data("long_tail.txt"), dir.file("out.zvo"));
    const std::string bytes = read_file(dir.file("out.zvo"));
    EXPECT_EQ(field(bytes, 1, 8), 510000);
}

}  // namespace
