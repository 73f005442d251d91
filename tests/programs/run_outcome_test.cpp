// What a run that does not end as planned leaves behind, tried on the built
// converter: an input that is not egi text, a signal, an output pipe whose
// reader quits, one FIFO on both sides, two runs onto one output.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using test_support::Pipe;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::sleep_ms;
using test_support::Stream;
using test_support::TempDir;
using test_support::wait_for;
using test_support::write_file;

const std::string data_dir = QUORVEL_TEST_DATA;
std::string data(const std::string& name) { return data_dir + "/" + name; }

RunResult convert(const std::string& input, const std::string& output, const RunOptions& options = {}) {
    return run_program({QUORVEL_BINARY, input, output, "3", "18"}, options);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The summary line of a run that wrote no record (day 3, leapsec 18).
const std::string no_records_summary = " 0 018_ 0 0-19\n";

// The message of a bad line that came before any sample.
std::string first_line_message(const std::string& input, const std::string& fault) {
    return "quorvel: " + input + ": " + fault + "; stopped after 0 records; output file left as it was\n";
}

// An input whose first line is not a sample leaves the output as it found
// it: an existing file byte for byte, and none where there was none.
TEST(FirstLine, NotASampleLeavesTheOutputAsItWas) {
    TempDir dir;
    const std::string egi = read_file(data("flight.txt"));
    write_file(dir.file("flight.txt"), egi);
    ASSERT_EQ(convert(dir.file("flight.txt"), dir.file("flight.zvo")).exit_status, 0);
    write_file(dir.file("heading.txt"), "\n  \r\n# sensor log\n345600.0 1 2 3\n");
    struct Case {
        std::string input;
        std::string fault;   // empty: only the end of the message is known
    };
    const Case cases[] = {
        // The two names swapped: the records are read as text.
        {dir.file("flight.zvo"), ""},
        {dir.file("heading.txt"), "line 3: number 1 is not a number: '# sensor log'"},
        {data("bom.txt"), "line 1: the line starts with a UTF-8 byte-order mark: '\\xef\\xbb\\xbf357912.500 "
                          "1.2345678 -0.5432109 271.4...'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string records = read_file(dir.file("flight.zvo"));
        for (const bool existing : {true, false}) {
            const std::string output = existing ? dir.file("flight.txt") : dir.file("new.zvo");
            const RunResult result = convert(c.input, output);
            EXPECT_EQ(result.exit_status, 3);
            EXPECT_EQ(result.out, no_records_summary);
            if (c.fault.empty()) {
                const std::string end = "; stopped after 0 records; output file left as it was\n";
                EXPECT_EQ(result.err.rfind("quorvel: " + c.input + ": line 1: ", 0), 0U) << result.err;
                ASSERT_GT(result.err.size(), end.size());
                EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
            } else {
                EXPECT_EQ(result.err, first_line_message(c.input, c.fault));
            }
            if (existing) {
                EXPECT_TRUE(read_file(output) == egi);
            } else {
                EXPECT_FALSE(exists(output));
            }
        }
        EXPECT_TRUE(read_file(dir.file("flight.zvo")) == records);
    }
}

// Once the first line is a sample (a zero time tag too), or the input has
// ended without one, the output is emptied as before.
TEST(FirstLine, ASampleOrTheEndEmptiesTheOutput) {
    struct Case {
        const char* text;
        int status;
        std::size_t records;
        const char* message;
    };
    const Case cases[] = {
        {"0 1 2 3\n# sensor log\n", 3, 0, "line 2: number 1 is not a number: '# sensor log'; stopped after 0 records"},
        {"345600.5 1 2 3\n# sensor log\n", 3, 1,
         "line 2: number 1 is not a number: '# sensor log'; stopped after 1 record"},
        {"\n \r\n\t\n", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        write_file(dir.file("in.txt"), c.text);
        write_file(dir.file("out.zvo"), "an earlier file");
        const RunResult result = convert(dir.file("in.txt"), dir.file("out.zvo"));
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.err, c.message == nullptr ? "" : "quorvel: " + dir.file("in.txt") + ": " + c.message + "\n");
        EXPECT_EQ(read_file(dir.file("out.zvo")).size(), c.records * 60);
    }
}

// An input that opens but cannot be read: an output this run would have
// created is not left behind, an existing one is left as it was.
TEST(FirstLine, AnInputThatCannotBeReadLeavesNoOutput) {
    TempDir dir;
    write_file(dir.file("old.zvo"), "precious");
    for (const std::string& output : {dir.file("new.zvo"), dir.file("old.zvo")}) {
        const RunResult result = convert("/proc/self/mem", output);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, "quorvel: cannot read input file '/proc/self/mem': Input/output error\n");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(exists(dir.file("new.zvo")));
    EXPECT_EQ(read_file(dir.file("old.zvo")), "precious");
}

// A program started in the background, so that a test can act on it while it
// runs. Standard input is the descriptor given (-1: /dev/null); standard
// output and standard error go to files in the test's folder.
struct Started {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
};

Started start(const std::vector<std::string>& argv, const TempDir& dir, int stdin_fd = -1,
              const std::vector<int>& ignored = {}) {
    static int runs = 0;
    Started started;
    started.out_path = dir.file("stdout-" + std::to_string(++runs));
    started.err_path = started.out_path + ".err";
    test_support::SpawnOptions options;
    if (stdin_fd >= 0) {
        options.in = Stream::descriptor(stdin_fd);
    }
    options.out = Stream::file(started.out_path);
    options.err = Stream::file(started.err_path);
    options.ignored = ignored;
    started.pid = test_support::spawn(argv, options);
    return started;
}

// Waits until a process other than this one holds a write lock on path.
bool wait_until_locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    bool locked = false;
    for (int tries = 0; fd >= 0 && !locked && tries < 4000; ++tries) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        if (!locked) {
            sleep_ms(5);
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return locked;
}

// Waits until pid holds path open: the program has opened its output.
bool wait_until_open(pid_t pid, const std::string& path) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (int tries = 0; tries < 4000; ++tries) {
        if (DIR* fds = ::opendir(folder.c_str())) {
            bool found = false;
            while (const dirent* entry = ::readdir(fds)) {
                char target[4096];
                const ssize_t length =
                    ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
                found = found || (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path);
            }
            ::closedir(fds);
            if (found) {
                return true;
            }
        }
        sleep_ms(5);
    }
    return false;
}

const int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};
const std::string sample_line = "345600.25 0.1234567 -1.2345678 87.6543210";

std::string link_text(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// Through a symbolic link to a missing file, the run makes the link's
// target, and a run that stops before its first sample removes that file
// again and leaves the link as it was: for a first line that is no sample,
// an input that cannot be read, and a signal. A run that converts writes
// its records there.
TEST(FirstLine, ADanglingLinkAsTheOutputIsLeftAsItWas) {
    enum class Stop { not_a_sample, unreadable, signal, none };
    struct Case {
        const char* name;
        Stop stop;
    };
    const Case stops[] = {
        {"first line no sample", Stop::not_a_sample},
        {"input that cannot be read", Stop::unreadable},
        {"a signal before the first line", Stop::signal},
        {"a converted sample", Stop::none},
    };
    for (const Case& c : stops) {
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
        write_file(dir.file("heading.txt"), "# sensor log\n");
        write_file(dir.file("one.txt"), sample_line + "\n");
        // The links: to a name beside it, to a full path, through another link.
        struct Link {
            std::string name;
            std::string target;   // as the link says it
            std::string made;     // the file it leads to
        };
        const Link links[] = {
            {dir.file("near.zvo"), "near-target.zvo", dir.file("near-target.zvo")},
            {dir.file("sub/full.zvo"), dir.file("full-target.zvo"), dir.file("full-target.zvo")},
            {dir.file("chain.zvo"), "sub/step.zvo", dir.file("sub/chain-target.zvo")},
        };
        ASSERT_EQ(::symlink("chain-target.zvo", dir.file("sub/step.zvo").c_str()), 0);
        for (const Link& link : links) {
            SCOPED_TRACE(std::string(c.name) + ", " + link.name + " -> " + link.target);
            ASSERT_EQ(::symlink(link.target.c_str(), link.name.c_str()), 0);
            int status = 0;
            if (c.stop == Stop::signal) {
                Pipe feed;
                const Started run = start({QUORVEL_BINARY, "/dev/stdin", link.name, "3", "18"}, dir, feed.read);
                feed.close_read();
                ASSERT_TRUE(wait_until_open(run.pid, link.made));
                ::kill(run.pid, SIGTERM);
                status = wait_for(run.pid);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
            } else {
                const std::string input = c.stop == Stop::not_a_sample ? dir.file("heading.txt")
                                          : c.stop == Stop::unreadable ? "/proc/self/mem"
                                                                       : dir.file("one.txt");
                const RunResult result = convert(input, link.name);
                EXPECT_EQ(result.exit_status, c.stop == Stop::not_a_sample ? 3 : c.stop == Stop::unreadable ? 2 : 0)
                    << result.err;
            }
            EXPECT_EQ(link_text(link.name), link.target);
            if (c.stop == Stop::none) {
                EXPECT_EQ(read_file(link.made).size(), 60U);
            } else {
                EXPECT_FALSE(exists(link.made));
            }
        }
    }
}

// Interrupt, terminate or hang-up in the middle of a long conversion (an
// endless input): the program ends by that signal, as a shell expects, and
// the output holds whole records only, whatever the moment.
TEST(Signals, EndTheRunByTheSameSignalLeavingWholeRecords) {
    TempDir dir;
    write_file(dir.file("one.txt"), sample_line + "\n");
    ASSERT_EQ(convert(dir.file("one.txt"), dir.file("one.zvo")).exit_status, 0);
    const std::string record = read_file(dir.file("one.zvo"));
    ASSERT_EQ(record.size(), 60U);
    for (const int signal : termination_signals) {
        for (const long moment : {15L, 40L, 90L, 160L}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(moment) + " ms");
            const std::string output = dir.file("out.zvo");
            ::unlink(output.c_str());
            // yes writes the line for ever into the pipe the run reads.
            Pipe feed;
            test_support::SpawnOptions feeding;
            feeding.out = Stream::descriptor(feed.write);
            const pid_t feeder = test_support::spawn({"/usr/bin/yes", sample_line}, feeding);
            feed.close_write();
            const Started run = start({QUORVEL_BINARY, "/dev/stdin", output, "3", "18"}, dir, feed.read);
            feed.close_read();
            sleep_ms(moment);
            ::kill(run.pid, signal);
            const int status = wait_for(run.pid);
            ::kill(feeder, SIGKILL);
            ::waitpid(feeder, nullptr, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
            EXPECT_EQ(read_file(run.err_path), "");
            const std::string written = read_file(output);
            EXPECT_EQ(written.size() % 60, 0U) << written.size() << " bytes";
            if (written.size() >= 120) {
                EXPECT_TRUE(written.compare(0, 60, record) == 0);
                EXPECT_TRUE(written.compare(written.size() - 60, 60, record) == 0);
            }
        }
    }
}

// An output this run created holds nothing of its own before the first
// sample: once another program has written in it (another run that opened
// it before this one locked it, an editor), it is that program's file, and
// a first line that is no sample, or a signal, leaves it as it is.
TEST(FirstLine, ACreatedOutputWrittenByAnotherIsNotRemoved) {
    TempDir dir;
    const std::string output = dir.file("new.zvo");
    for (const int signal : {0, SIGTERM}) {
        SCOPED_TRACE(signal == 0 ? "first line no sample" : strsignal(signal));
        ::unlink(output.c_str());
        Pipe feed;
        const Started run = start({QUORVEL_BINARY, "/dev/stdin", output, "3", "18"}, dir, feed.read);
        feed.close_read();
        ASSERT_TRUE(wait_until_open(run.pid, output));
        write_file(output, "another program's bytes");
        if (signal == 0) {
            const std::string line = "# sensor log\n";
            ASSERT_EQ(::write(feed.write, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            feed.close_write();
            const int status = wait_for(run.pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "wait status " << status;
        } else {
            ::kill(run.pid, signal);
            const int status = wait_for(run.pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        }
        EXPECT_EQ(read_file(output), "another program's bytes");
    }
}

// A signal while the run still waits for its first line: an output it
// created is removed again, an existing one is left as it was.
TEST(Signals, BeforeTheFirstLineTheOutputIsLeftAsItWas) {
    TempDir dir;
    for (const int signal : termination_signals) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (existing ? ", existing output" : ", new output"));
            const std::string output = dir.file(existing ? "old.zvo" : "new.zvo");
            if (existing) {
                write_file(output, "precious");
            }
            Pipe feed;
            const Started run = start({QUORVEL_BINARY, "/dev/stdin", output, "3", "18"}, dir, feed.read);
            feed.close_read();
            ASSERT_TRUE(wait_until_open(run.pid, output));
            ::kill(run.pid, signal);
            const int status = wait_for(run.pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
            if (existing) {
                EXPECT_EQ(read_file(output), "precious");
            } else {
                EXPECT_FALSE(exists(output));
            }
        }
    }
}

// Signals ignored when the program starts (nohup, a script's background
// job) stay ignored: the run goes on to its end.
TEST(Signals, IgnoredAtStartStayIgnored) {
    TempDir dir;
    const std::string output = dir.file("out.zvo");
    Pipe feed;
    const std::vector<int> all(std::begin(termination_signals), std::end(termination_signals));
    const Started run = start({QUORVEL_BINARY, "/dev/stdin", output, "3", "18"}, dir, feed.read, all);
    feed.close_read();
    const std::string line = sample_line + "\n";
    ASSERT_EQ(::write(feed.write, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_TRUE(wait_until_open(run.pid, output));
    sleep_ms(20);
    for (const int signal : termination_signals) {
        ::kill(run.pid, signal);
    }
    sleep_ms(20);
    ASSERT_EQ(::write(feed.write, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    feed.close_write();
    const int status = wait_for(run.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(read_file(run.err_path), "");
    EXPECT_EQ(read_file(output).size(), 120U);
}

// An output FIFO whose reader quits is a failed write like any other: one
// message and status 2, not a silent death by SIGPIPE.
TEST(BrokenPipe, OutputFifoWithoutItsReaderIsAWriteFailure) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += sample_line + "\n";   // 1.2 MB of records, far more than a pipe holds
    }
    write_file(dir.file("in.txt"), text);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    const Started run = start({QUORVEL_BINARY, dir.file("in.txt"), fifo, "3", "18"}, dir);
    // Until the run opens the FIFO, a read finds no writer and returns 0.
    char head[600];
    std::size_t got = 0;
    for (int tries = 0; got < sizeof head && tries < 4000; ++tries) {
        const ssize_t n = ::read(reader, head + got, sizeof head - got);
        if (n < 0) {
            break;
        }
        if (n == 0) {
            sleep_ms(5);
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(reader);
    EXPECT_EQ(got, sizeof head);
    const int status = wait_for(run.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
    EXPECT_EQ(read_file(run.err_path), "quorvel: cannot write output file '" + fifo + "': Broken pipe\n");
    EXPECT_EQ(read_file(run.out_path), "");
}

// Standard output keeps the manners of a pipeline: a reader gone ends the
// program by SIGPIPE without a word, unless that signal was ignored from the
// start, when the failed write is reported.
TEST(BrokenPipe, StandardOutputWithoutItsReader) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as it comes");
        TempDir dir;
        Pipe out;
        out.close_read();
        const std::string err_path = dir.file("stderr");
        const std::string input = data("flight.txt");
        const std::string output = dir.file("out.zvo");
        test_support::SpawnOptions options;
        options.out = Stream::descriptor(out.write);
        options.err = Stream::file(err_path);
        (ignored ? options.ignored : options.defaulted).push_back(SIGPIPE);
        const pid_t pid = test_support::spawn({QUORVEL_BINARY, input, output, "3", "18"}, options);
        const int status = wait_for(pid);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
            EXPECT_EQ(read_file(err_path), "quorvel: cannot write standard output: Broken pipe\n");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "wait status " << status;
            EXPECT_EQ(read_file(err_path), "");
        }
        // The records were all written before the summary line.
        EXPECT_EQ(read_file(output).size() % 60, 0U);
        EXPECT_GT(read_file(output).size(), 0U);
    }
}

// One FIFO as input and output would wait for ever for an end that the run
// itself holds off: it is refused at once, as the same file is, whoever
// else holds the FIFO open, and whether or not anyone does.
TEST(SameFile, OneFifoOnBothSides) {
    struct Case {
        const char* held_by;
        int flags;   // how the test holds it open, -1 for not at all
    };
    const Case cases[] = {
        {"nobody", -1},
        {"a writer", O_WRONLY},
        {"a reader", O_RDONLY},
        {"a reader and a writer", O_RDWR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("held open by ") + c.held_by);
        TempDir dir;
        const std::string fifo = dir.file("p");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opened without waiting: a writer alone is let in once a reader
        // holds the FIFO.
        const int reader = c.flags == O_WRONLY ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        const int held = c.flags < 0 ? -1 : ::open(fifo.c_str(), c.flags | O_NONBLOCK | O_CLOEXEC);
        ASSERT_TRUE(c.flags < 0 || held >= 0);
        if (reader >= 0) {
            ::close(reader);
        }
        const Started run = start({QUORVEL_BINARY, fifo, fifo, "3", "18"}, dir);
        const int status = wait_for(run.pid, 5);
        if (held >= 0) {
            ::close(held);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
        EXPECT_EQ(read_file(run.err_path), "quorvel: input file and output file are the same file '" + fifo + "'\n");
        EXPECT_EQ(read_file(run.out_path), "");
    }
}

// A run onto an output that another run is writing is refused before it
// touches the file; the run that holds it goes on undisturbed. Devices are
// shared freely.
TEST(OneWriter, SecondRunOntoTheSameOutputIsRefused) {
    TempDir dir;
    const std::string output = dir.file("out.zvo");
    const std::string busy = "quorvel: output file '" + output + "' is being written by another run\n";

    // A lock held the way a run holds it.
    write_file(output, "precious");
    const int held = ::open(output.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
    const RunResult refused = convert(data("worked.txt"), output);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err, busy);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(read_file(output), "precious");
    ::close(held);

    // A run that waits for its input holds its output for its whole length.
    write_file(dir.file("one.txt"), sample_line + "\n");
    for (const std::string& target : {output, std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        Pipe feed;
        const Started first = start({QUORVEL_BINARY, "/dev/stdin", target, "3", "18"}, dir, feed.read);
        feed.close_read();
        const std::string lines = sample_line + "\n" + sample_line + "\n";
        ASSERT_EQ(::write(feed.write, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        ASSERT_TRUE(wait_until_open(first.pid, target));
        if (target == output) {
            ASSERT_TRUE(wait_until_locked(output));
        }
        const RunResult second = convert(dir.file("one.txt"), target);
        feed.close_write();
        const int status = wait_for(first.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        if (target == output) {
            EXPECT_EQ(second.exit_status, 2);
            EXPECT_EQ(second.err, busy);
            EXPECT_EQ(read_file(output).size(), 120U);
        } else {
            EXPECT_EQ(second.exit_status, 0) << second.err;
        }
    }
}

// A run that made the output removes it again, holding its lock, when its
// first line is no sample and the file is still empty. A run that opened the
// file just before that must not get the lock afterwards and write its
// records into a file that no name reaches any more, then report success.
// Here a child makes and removes the file as such runs do, over and over,
// while the run converts: each run either writes the named file whole or is
// refused.
TEST(OneWriter, AFileRemovedByTheRunThatMadeItIsNotWrittenNameless) {
    TempDir dir;
    write_file(dir.file("two.txt"), sample_line + "\n" + sample_line + "\n");
    const std::string output = dir.file("out.zvo");
    const std::string busy = "quorvel: output file '" + output + "' is being written by another run\n";
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ::unlink(output.c_str());
        const pid_t maker = ::fork();
        ASSERT_GE(maker, 0);
        if (maker == 0) {
            for (;;) {
                const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0) {
                    continue;
                }
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                struct stat status {};
                if (::fcntl(fd, F_SETLK, &lock) == 0 && ::fstat(fd, &status) == 0 && status.st_size == 0) {
                    ::unlink(output.c_str());
                }
                ::close(fd);
            }
        }
        const RunResult result = convert(dir.file("two.txt"), output);
        ::kill(maker, SIGKILL);
        ::waitpid(maker, nullptr, 0);
        if (result.exit_status == 0) {
            ASSERT_TRUE(exists(output)) << "the records went to a removed file";
            EXPECT_EQ(read_file(output).size(), 120U);
        } else {
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.err, busy);
        }
    }
}

}  // namespace
