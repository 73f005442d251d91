// The built program on pipes and FIFOs, and its memory on inputs far larger
// than its buffers: the input is generated as it streams through a pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record/record_writer.h"
#include "reference.h"
#include "reader/sample_reader.h"
#include "support/process.h"
#include "support/run_program.h"
#include "support/sample_lines.h"

namespace {

using test_support::TempDir;

struct Measured {
    int exit_status = -1;
    long max_rss_kib = 0;
    std::string err;
};

// Runs argv with the given descriptors as standard input and output, and
// reports the peak resident memory of the program itself.
Measured run_measured(const std::vector<std::string>& program, int stdin_fd, int stdout_fd, const TempDir& dir) {
    std::vector<std::string> argv = {RUSAGE_RUN, "--report", dir.file("peak")};
    argv.insert(argv.end(), program.begin(), program.end());
    const std::string err_path = dir.file("stderr");
    test_support::SpawnOptions options;
    options.in = test_support::Stream::descriptor(stdin_fd);
    options.out = test_support::Stream::descriptor(stdout_fd);
    options.err = test_support::Stream::file(err_path);
    Measured measured;
    const int status = test_support::wait_for(test_support::spawn(argv, options), 0);
    if (status < 0) {
        ADD_FAILURE() << "cannot wait for " << argv[0];
        return measured;
    }
    measured.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string report = test_support::read_file(dir.file("peak"));
    const std::size_t field = report.find("max_rss_kib=");
    EXPECT_NE(field, std::string::npos) << report;
    if (field != std::string::npos) {
        measured.max_rss_kib = std::strtol(report.c_str() + field + 12, nullptr, 10);
    }
    measured.err = test_support::read_file(err_path);
    return measured;
}

// Writes chunks from next() into fd until it returns an empty one, then closes fd.
void write_stream(int fd, const std::function<std::string_view()>& next) {
    for (std::string_view chunk = next(); !chunk.empty(); chunk = next()) {
        while (!chunk.empty()) {
            const ssize_t done = ::write(fd, chunk.data(), chunk.size());
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {   // the reader has gone
                ::close(fd);
                return;
            }
            chunk.remove_prefix(static_cast<std::size_t>(done));
        }
    }
    ::close(fd);
}

// Sample lines as a recorder writes them.
std::string realistic_lines(std::size_t size, std::uint64_t seed) {
    test_support::RecorderLines lines(seed, 259200, 0);
    std::string text;
    while (text.size() < size) {
        text += lines.next_line() + "\n";
    }
    return text;
}

class Streams : public ::testing::Test {
protected:
    TempDir dir;
    std::string text = realistic_lines(200000, 41);
    reference::Run expected = reference::convert(text, 5, 18);

    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(Streams, StandardInputRedirectedFromAFile) {
    test_support::write_file(dir.file("in.txt"), text);
    test_support::RunOptions options;
    options.stdin_path = dir.file("in.txt");
    const auto result =
        test_support::run_program({QUORVEL_BINARY, "/dev/stdin", dir.file("out.zvo"), "5", "18"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, expected.summary);
    EXPECT_TRUE(test_support::read_file(dir.file("out.zvo")) == expected.records);
}

TEST_F(Streams, StandardInputFromAPipe) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const int out = ::open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Small writes, so the reader meets many short reads.
    std::size_t offset = 0;
    std::thread writer(write_stream, pipe_fds[1], [&]() {
        const std::string_view chunk = std::string_view(text).substr(std::min(offset, text.size()), 999);
        offset += chunk.size();
        return chunk;
    });
    const Measured result =
        run_measured({QUORVEL_BINARY, "/dev/stdin", dir.file("out.zvo"), "5", "18"}, pipe_fds[0], out, dir);
    ::close(pipe_fds[0]);
    writer.join();
    ::close(out);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(test_support::read_file(dir.file("stdout")), expected.summary);
    EXPECT_TRUE(test_support::read_file(dir.file("out.zvo")) == expected.records);
}

// FIFOs at both ends: a thread feeds the input one and another drains the
// output one while the program runs.
TEST_F(Streams, FifoInputAndOutput) {
    const std::string in_fifo = dir.file("in.fifo");
    const std::string out_fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(in_fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(out_fifo.c_str(), 0600), 0);

    // Each thread counts itself out when it is done.
    std::mutex finished_mutex;
    std::condition_variable finished_changed;
    int finished = 0;
    const auto finish = [&] {
        const std::lock_guard<std::mutex> lock(finished_mutex);
        ++finished;
        finished_changed.notify_one();
    };
    std::thread feeder([&] {
        const int fd = ::open(in_fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            bool sent = false;
            write_stream(fd, [&]() -> std::string_view {
                if (sent) {
                    return {};
                }
                sent = true;
                return text;
            });
        }
        finish();
    });
    std::string records;
    std::thread drainer([&] {
        const int fd = ::open(out_fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char block[65536];
        ssize_t got = 0;
        while (fd >= 0 && (got = ::read(fd, block, sizeof block)) != 0) {
            if (got > 0) {
                records.append(block, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        finish();
    });

    const auto result = test_support::run_program({QUORVEL_BINARY, in_fifo, out_fifo, "5", "18"});
    // A program that opened both FIFOs has let both threads finish. One that
    // did not has left a thread waiting in open(): opening the other end
    // releases it, again after a while in case the thread had not got there.
    std::unique_lock<std::mutex> lock(finished_mutex);
    while (!finished_changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return finished == 2; })) {
        lock.unlock();
        for (const auto& [path, flags] : {std::pair{in_fifo, O_RDONLY}, std::pair{out_fifo, O_WRONLY}}) {
            const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        lock.lock();
    }
    lock.unlock();
    feeder.join();
    drainer.join();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, expected.summary);
    EXPECT_TRUE(records == expected.records);
}

// A FIFO named as the input is read whole whenever its writer comes: one
// that comes late, one that writes and is gone before the run reads, and
// one that writes nothing (an empty input, an empty output).
TEST_F(Streams, FifoInputWhoseWriterComesLateOrGoesEarly) {
    struct Case {
        const char* name;
        long delay_ms;       // before the writer opens the FIFO
        std::size_t lines;   // of text
    };
    const Case cases[] = {{"late", 150, 200}, {"at once, then gone", 0, 3}, {"with nothing", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run_dir;
        const std::string fifo = run_dir.file("in.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string lines;
        for (std::size_t start = 0, n = 0; n < c.lines; ++n) {
            const std::size_t end = text.find('\n', start) + 1;
            lines += text.substr(start, end - start);
            start = end;
        }
        const reference::Run want = reference::convert(lines, 5, 18);
        test_support::SpawnOptions options;
        options.out = test_support::Stream::file(run_dir.file("stdout"));
        options.err = test_support::Stream::file(run_dir.file("stderr"));
        const pid_t pid = test_support::spawn({QUORVEL_BINARY, fifo, run_dir.file("out.zvo"), "5", "18"}, options);
        test_support::sleep_ms(c.delay_ms);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        ::close(fd);
        const int status = test_support::wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_EQ(test_support::read_file(run_dir.file("stderr")), "");
        EXPECT_EQ(test_support::read_file(run_dir.file("stdout")), want.summary);
        EXPECT_TRUE(test_support::read_file(run_dir.file("out.zvo")) == want.records);
    }
}

// Peak memory must not grow with the input. The reader's and the writer's
// buffers are all a run may add to a tiny run's figure on the same machine,
// with some room for page rounding and the stack.
class ConstantMemory : public Streams {
protected:
    long tiny_run_kib = 0;

    void SetUp() override {
        const int in = ::open(dir.file("tiny.txt").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(in, "100 0.5 -0.5 2.5\n", 17), 17);
        ::lseek(in, 0, SEEK_SET);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        tiny_run_kib = run_measured({QUORVEL_BINARY, "/dev/stdin", "/dev/null", "5", "18"}, in, out, dir).max_rss_kib;
        ::close(in);
        ::close(out);
    }

    // Streams the chunks through a pipe into the program; returns its figures.
    Measured run_streamed(const std::function<std::string_view()>& next, const std::string& output,
                          std::string& summary) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return {};
        }
        const int out = ::open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::thread writer(write_stream, pipe_fds[1], next);
        const Measured result = run_measured({QUORVEL_BINARY, "/dev/stdin", output, "5", "18"}, pipe_fds[0], out, dir);
        ::close(pipe_fds[0]);
        writer.join();
        ::close(out);
        summary = test_support::read_file(dir.file("stdout"));
        return result;
    }

    void expect_constant(const Measured& result) {
        RecordProperty("peak_rss_kib", std::to_string(result.max_rss_kib));
        RecordProperty("tiny_run_rss_kib", std::to_string(tiny_run_kib));
        constexpr long buffers_kib =
            static_cast<long>((sizeof(quorvel::SampleReader::storage) + sizeof(quorvel::RecordWriter)) >> 10);
        constexpr long room_kib = 256;
        EXPECT_LE(result.max_rss_kib, tiny_run_kib + buffers_kib + room_kib)
            << "a tiny input peaks at " << tiny_run_kib << " KiB";
    }
};

std::size_t big_input_size() {
    const char* mib = std::getenv("PROOF_BIG_INPUT_MIB");   // 1024 for the gigabyte run by hand
    return static_cast<std::size_t>(mib != nullptr ? std::strtoul(mib, nullptr, 10) : 128) << 20;
}

TEST_F(ConstantMemory, LargeInput) {
    // Whole lines repeated: the summary is that of one copy.
    const std::string chunk = realistic_lines(1 << 20, 43);
    const std::size_t copies = big_input_size() / chunk.size() + 1;
    std::size_t sent = 0;
    std::string summary;
    const Measured result = run_streamed(
        [&]() -> std::string_view { return sent++ < copies ? std::string_view(chunk) : std::string_view(); },
        "/dev/null", summary);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(summary, reference::convert(chunk, 5, 18).summary);
    std::printf("%zu MiB through a pipe: peak %ld KiB (tiny input %ld KiB)\n", copies * chunk.size() >> 20,
                result.max_rss_kib, tiny_run_kib);
    expect_constant(result);
}

TEST_F(ConstantMemory, SingleLineWithAHundredMebibyteTail) {
    const std::string head = "100 0.5 -0.5 2.5 ";
    const std::string filler(1 << 20, 'x');
    const std::string end = "\n200 1.5 -1.5 3.5\n";
    int step = 0;
    std::string summary;
    const Measured result = run_streamed(
        [&]() -> std::string_view {
            const int at = step++;
            if (at == 0) {
                return head;
            }
            if (at <= 100) {
                return filler;
            }
            return at == 101 ? std::string_view(end) : std::string_view();
        },
        dir.file("out.zvo"), summary);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const reference::Run want = reference::convert(head + "tail\n" + end, 5, 18);
    EXPECT_EQ(summary, want.summary);
    EXPECT_TRUE(test_support::read_file(dir.file("out.zvo")) == want.records);
    std::printf("a 100 MiB tail: peak %ld KiB (tiny input %ld KiB)\n", result.max_rss_kib, tiny_run_kib);
    expect_constant(result);
}

}  // namespace
