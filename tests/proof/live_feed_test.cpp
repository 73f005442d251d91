// The built program on a feed that comes as it is recorded: the records of
// every line read are in the output before the program waits for more, and
// a signal ends it with every line read kept, whole.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/buffered_output.h"
#include "reference.h"
#include "support/process.h"
#include "support/random.h"
#include "support/run_program.h"
#include "support/sample_lines.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

const int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The records of the lines of text that have ended: a line still open may go on.
std::string records_of_ended_lines(const std::string& text) {
    const std::size_t last_end = text.find_last_of('\n');
    return last_end == std::string::npos ? std::string() : reference::convert(text.substr(0, last_end + 1), 5, 18).records;
}

// Waits until the file at path holds want, for a few seconds at most; returns what it holds.
std::string wait_for_contents(const std::string& path, const std::string& want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string held = read_file(path);
    while (held != want && std::chrono::steady_clock::now() < deadline) {
        test_support::sleep_ms(5);
        held = read_file(path);
    }
    return held;
}

void write_whole(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

enum class Feed { pipe, fifo, terminal };

// The program's end of a feed, and the test's.
struct FeedEnds {
    std::string input_name = "-";   // the program's input argument
    int program_end = -1;           // its standard input, or -1 for /dev/null
    int test_end = -1;
    ~FeedEnds() {
        for (const int fd : {program_end, test_end}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

struct Burst {
    const char* name;
    std::vector<std::string> bursts;   // written one after the other, the output checked after each
};

// Before each wait for input (a pipe, a FIFO, a terminal) the output holds
// the records of every line that has ended, and a signal while the program
// waits leaves exactly those: a line not yet ended makes no record.
TEST(LiveFeed, RecordsOfEveryLineReadAreOutBeforeEachWait) {
    test_support::RecorderLines recorder(7, 259200, 0);
    std::string recorded;
    for (int i = 0; i < 40; ++i) {
        recorded += recorder.next_line() + "\n";
    }
    const Burst cases[] = {
        {"a recorder's lines", {recorded, recorded}},
        {"lines of many forms",
         {"345600.5 1 2 3\n345600.75\t-0.5e1 +2.25 1e2\n0 1 2 3\n",
          "345601 0.1234567 -1.2345678 87.6543210  with words after\n  \n345601.25 0.5 0.25 0.125\n"}},
        {"a line ended by the next burst", {"345602.5 0.25 -0.5 1", "25\n345603 1 2 3\n345603.5 1 2 3"}},
    };
    const Feed feeds[] = {Feed::pipe, Feed::fifo, Feed::terminal};
    int round = 0;
    for (const Feed feed : feeds) {
        for (const Burst& c : cases) {
            const int signal = termination_signals[round++ % 3];
            const char* feed_name = feed == Feed::pipe ? "pipe" : feed == Feed::fifo ? "FIFO" : "terminal";
            SCOPED_TRACE(std::string(c.name) + " from a " + feed_name + ", then " + strsignal(signal));
            TempDir dir;
            FeedEnds ends;
            if (feed == Feed::pipe) {
                int fds[2];
                ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
                ends.program_end = fds[0];
                ends.test_end = fds[1];
            } else if (feed == Feed::fifo) {
                ends.input_name = dir.file("feed");
                ASSERT_EQ(::mkfifo(ends.input_name.c_str(), 0600), 0);
            } else {
                ends.test_end = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(ends.test_end, 0);
                ASSERT_EQ(::grantpt(ends.test_end), 0);
                ASSERT_EQ(::unlockpt(ends.test_end), 0);
                ends.program_end = ::open(::ptsname(ends.test_end), O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(ends.program_end, 0);
            }
            const std::string output = dir.file("out.zvo");
            test_support::SpawnOptions options;
            if (ends.program_end >= 0) {
                options.in = test_support::Stream::descriptor(ends.program_end);
            }
            options.err = test_support::Stream::file(dir.file("stderr"));
            const pid_t pid = test_support::spawn({QUORVEL_BINARY, ends.input_name, output, "5", "18"}, options);
            if (feed == Feed::fifo) {
                ends.test_end = ::open(ends.input_name.c_str(), O_WRONLY | O_CLOEXEC);
                ASSERT_GE(ends.test_end, 0);
            }
            std::string sent;
            for (const std::string& burst : c.bursts) {
                write_whole(ends.test_end, burst);
                sent += burst;
                const std::string want = records_of_ended_lines(sent);
                EXPECT_TRUE(wait_for_contents(output, want) == want)
                    << read_file(output).size() << " bytes, not " << want.size();
            }
            ::kill(pid, signal);
            const int status = test_support::wait_for(pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
            EXPECT_TRUE(read_file(output) == records_of_ended_lines(sent));
            EXPECT_EQ(read_file(dir.file("stderr")), "");
        }
    }
}

// Lines of recorded samples, about size bytes of them.
std::string recorded_lines(std::size_t size) {
    test_support::RecorderLines recorder(11, 259200, 0);
    std::string text;
    while (text.size() < size) {
        text += recorder.next_line() + "\n";
    }
    return text;
}

// Waits until pid has read path, open in it, up to offset.
bool wait_until_read(pid_t pid, const std::string& path, std::size_t offset) {
    const std::string folder = "/proc/" + std::to_string(pid);
    for (int tries = 0; tries < 4000; ++tries) {
        if (DIR* fds = ::opendir((folder + "/fd").c_str())) {
            while (const dirent* entry = ::readdir(fds)) {
                char target[4096];
                const ssize_t length =
                    ::readlink((folder + "/fd/" + entry->d_name).c_str(), target, sizeof target - 1);
                if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != path) {
                    continue;
                }
                const std::string info = read_file(folder + "/fdinfo/" + entry->d_name);
                if (info.rfind("pos:", 0) == 0 && std::strtoull(info.c_str() + 4, nullptr, 10) >= offset) {
                    ::closedir(fds);
                    return true;
                }
            }
            ::closedir(fds);
        }
        test_support::sleep_ms(5);
    }
    return false;
}

// A signal while a regular input is read (here while the first block is
// converted, or the second, made slow, is read): the program ends by it once
// it has written the records of every line read, whole. Those are at least
// the lines of the first block, and none after the block being read. A
// signal ignored from the start stays ignored.
TEST(LiveFeed, ASignalDuringTheReadOfAFileKeepsEveryLineRead) {
    constexpr std::size_t block = quorvel::platform::text_block_size;
    const std::string text = recorded_lines(block * 7 / 2);
    const reference::Run whole = reference::convert(text, 5, 18);
    const std::string first_block = records_of_ended_lines(text.substr(0, block));
    const std::string two_blocks = records_of_ended_lines(text.substr(0, 2 * block));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, 0}) {
        SCOPED_TRACE(signal == 0 ? "the signals ignored" : strsignal(signal));
        TempDir dir;
        test_support::write_file(dir.file("in.txt"), text);
        const std::string output = dir.file("out.zvo");
        test_support::SpawnOptions options;
        options.out = test_support::Stream::file(dir.file("stdout"));
        options.err = test_support::Stream::file(dir.file("stderr"));
        options.environment = {"LD_PRELOAD=" FAULT_SHIM, "FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=2",
                               "FAULT_ERRNO=PAUSE", "FAULT_PAUSE_MS=700"};
        if (signal == 0) {
            options.ignored.assign(std::begin(termination_signals), std::end(termination_signals));
        }
        const pid_t pid = test_support::spawn({QUORVEL_BINARY, dir.file("in.txt"), output, "5", "18"}, options);
        // The signal once the first block is read: the program converts it,
        // or waits in the read of the second.
        EXPECT_TRUE(wait_until_read(pid, dir.file("in.txt"), block));
        for (const int sent : termination_signals) {
            if (signal == 0 || sent == signal) {
                ::kill(pid, sent);
            }
        }
        const int status = test_support::wait_for(pid);
        const std::string written = read_file(output);
        if (signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
            EXPECT_EQ(read_file(dir.file("stdout")), whole.summary);
            EXPECT_TRUE(written == whole.records);
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        EXPECT_EQ(read_file(dir.file("stderr")), "");
        EXPECT_EQ(written.size() % 60, 0U);
        EXPECT_GE(written.size(), first_block.size());
        EXPECT_LE(written.size(), two_blocks.size());
        EXPECT_TRUE(whole.records.compare(0, written.size(), written) == 0);
    }
}

// An output FIFO whose reader takes what it can in pieces of any size, while
// the run is signalled at a random point: the reader finds whole records,
// each the reference's, however the program was cut short. A pipe takes a
// write of more than PIPE_BUF bytes as room comes, so a signal in such a
// write would leave the start of a record behind.
TEST(LiveFeed, AnOutputFifoHoldsWholeRecordsWhereverASignalComes) {
    const std::string text = recorded_lines(320000);
    const std::string records = reference::convert(text, 5, 18).records;
    ASSERT_GT(records.size(), std::size_t{4} << 16);   // several pipes full
    TempDir dir;
    test_support::write_file(dir.file("in.txt"), text);
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test_support::Random random{37};
    std::string got;
    for (int round = 0; round < 200; ++round) {
        const int signal = random.pick(termination_signals);
        // Read before the signal: the program is still writing then, a pipe
        // full of records ahead of the reader at most.
        const std::size_t before = random.below(records.size() - (std::size_t{1} << 17));
        SCOPED_TRACE("round " + std::to_string(round) + ": " + strsignal(signal) + " after " +
                     std::to_string(before) + " bytes read");
        const pid_t pid = test_support::spawn({QUORVEL_BINARY, dir.file("in.txt"), fifo, "5", "18"});
        // Waits for the program's open as the program's waits for this one.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        got.clear();
        bool signalled = false;
        char chunk[6000];
        for (;;) {
            if (!signalled && got.size() >= before) {
                ::kill(pid, signal);
                signalled = true;
            }
            const std::size_t want = signalled ? sizeof chunk : static_cast<std::size_t>(random.between(1, 5000));
            const ssize_t n = ::read(reader, chunk, want);
            if (n <= 0) {
                break;
            }
            got.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(reader);
        const int status = test_support::wait_for(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        EXPECT_EQ(got.size() % 60, 0U) << got.size() << " bytes";
        EXPECT_TRUE(records.compare(0, got.size(), got) == 0) << "other records than the reference's";
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

// A line not yet ended whose fourth number has ended (a blank, or any byte
// that cannot go on a number, after it) is whole: its record is out before
// the program waits for the rest of the line, and a signal keeps it. One
// whose last number may still go on makes none.
TEST(LiveFeed, AnOpenLineWhoseFourthNumberHasEndedKeepsItsRecord) {
    struct Case { const char* open_line; bool kept; };
    const Case cases[] = {
        {"101 1 2 3 ", true},
        {"101 1 2 3\t", true},
        {"101 1 2 3 and words that may go on", true},
        {"101 1 2 3,", true},
        {"101 1 2 3", false},
        {"101 1 2 3.", false},
        {"101 1 2 3e", false},
        {"101 1 2 ", false},
    };
    const std::string before = "100 0.5 -0.5 2.5\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.open_line + "'");
        TempDir dir;
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const std::string output = dir.file("out.zvo");
        test_support::SpawnOptions options;
        options.in = test_support::Stream::descriptor(fds[0]);
        const pid_t pid = test_support::spawn({QUORVEL_BINARY, "-", output, "5", "18"}, options);
        ::close(fds[0]);
        write_whole(fds[1], before + c.open_line);
        const std::string want = reference::convert(before + (c.kept ? std::string(c.open_line) + "\n" : ""), 5, 18).records;
        EXPECT_TRUE(wait_for_contents(output, want) == want) << read_file(output).size() << " bytes";
        test_support::sleep_ms(50);   // time to write what it should not
        ::kill(pid, SIGINT);
        const int status = test_support::wait_for(pid);
        ::close(fds[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
        EXPECT_TRUE(read_file(output) == want) << read_file(output).size() << " bytes, not " << want.size();
    }
    // The rest of such a line, once it comes, is skipped as any line's tail:
    // its CR LF is one line end, and the lines after it are counted on.
    TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    test_support::SpawnOptions options;
    options.in = test_support::Stream::descriptor(fds[0]);
    options.err = test_support::Stream::file(dir.file("stderr"));
    const pid_t pid = test_support::spawn({QUORVEL_BINARY, "-", dir.file("out.zvo"), "5", "18"}, options);
    ::close(fds[0]);
    const std::string open = before + "101 1 2 3 ";
    write_whole(fds[1], open);
    const std::string want = reference::convert(open + "\n", 5, 18).records;
    EXPECT_TRUE(wait_for_contents(dir.file("out.zvo"), want) == want);
    write_whole(fds[1], "tail\r\n102 4 5 6\nnot a sample\n");
    ::close(fds[1]);
    const int status = test_support::wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "wait status " << status;
    EXPECT_TRUE(read_file(dir.file("out.zvo")) == reference::convert(open + "\n102 4 5 6\n", 5, 18).records);
    EXPECT_EQ(read_file(dir.file("stderr")).rfind("quorvel: standard input: line 4: ", 0), 0U) << read_file(dir.file("stderr"));
}

}  // namespace
