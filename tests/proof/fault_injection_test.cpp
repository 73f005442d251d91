// The built program with read, write and close calls made to fail by a
// preload library: every failure must end the run with status 2 and its one
// message, and no summary line may claim a conversion that did not happen; an
// output file is left holding whole records only. Transient faults (EINTR,
// one-byte transfers) must not change a byte of the result.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "generator.h"
#include "record/record_writer.h"
#include "reference.h"
#include "reader/sample_reader.h"
#include "support/run_program.h"

namespace {

using test_support::RunResult;

// Good sample lines only, about size bytes of them.
std::string realistic_input(std::size_t size) {
    proof::TextGenerator generator(31);
    std::string text;
    while (text.size() < size) {
        text += generator.realistic_number() + " " + generator.realistic_number() + "\t" +
                generator.realistic_number() + " " + generator.realistic_number() + "\n";
    }
    return text;
}

std::size_t blocks(std::size_t bytes, std::size_t block) { return (bytes + block - 1) / block; }

class FaultInjection : public ::testing::Test {
protected:
    test_support::TempDir dir;
    std::string input = dir.file("in.txt");
    std::string output = dir.file("out.zvo");
    std::string text;
    reference::Run expected;

    void SetUp() override {
        // Several input blocks and several output blocks.
        text = realistic_input(quorvel::SampleReader::default_block_size * 9 / 2);
        test_support::write_file(input, text);
        expected = reference::convert(text, 5, 18);
        ASSERT_EQ(expected.reading.fault, reference::Fault::none);
        ASSERT_GT(expected.records.size(), 3 * quorvel::records_per_block * quorvel::record_size);
    }

    RunResult run(std::vector<std::string> environment, const std::string& in = "", const std::string& stdin_path = "/dev/null") {
        environment.push_back("LD_PRELOAD=" FAULT_SHIM);
        test_support::RunOptions options;
        options.environment = environment;
        options.stdin_path = stdin_path;
        return test_support::run_program({QUORVEL_BINARY, in.empty() ? input : in, output, "5", "18"}, options);
    }

    // Number of read calls on the input: its blocks and the one that finds the end.
    std::size_t input_reads() const { return blocks(text.size(), quorvel::SampleReader::default_block_size) + 1; }
    std::size_t output_writes() const {
        return blocks(expected.records.size(), quorvel::records_per_block * quorvel::record_size);
    }
};

TEST_F(FaultInjection, WithoutAFaultTheShimChangesNothing) {
    const RunResult result = run({"FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=100000"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected.summary);
    EXPECT_TRUE(test_support::read_file(output) == expected.records);
}

TEST_F(FaultInjection, FailedReadOfTheInputFile) {
    const std::size_t last = input_reads();
    for (const std::size_t nth : {std::size_t{1}, std::size_t{2}, std::size_t{3}, last - 1, last}) {
        SCOPED_TRACE("read " + std::to_string(nth) + " of " + std::to_string(last));
        const RunResult result = run({"FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=" + std::to_string(nth)});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, "quorvel: cannot read input file '" + input + "': Input/output error\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(FaultInjection, FailedReadOfStandardInput) {
    const RunResult result =
        run({"FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=2"}, "/dev/stdin", input);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "quorvel: cannot read input file '/dev/stdin': Input/output error\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(FaultInjection, FailedWriteOfTheOutputFile) {
    const std::size_t last = output_writes();
    for (const char* error : {"ENOSPC", "EIO"}) {
        const std::string reason = std::string(error) == "EIO" ? "Input/output error" : "No space left on device";
        for (const std::size_t nth : {std::size_t{1}, std::size_t{2}, last - 1, last}) {
            SCOPED_TRACE(std::string(error) + " on write " + std::to_string(nth) + " of " + std::to_string(last));
            const RunResult result = run({"FAULT_CALL=write", "FAULT_FD=files", "FAULT_NTH=" + std::to_string(nth),
                                          std::string("FAULT_ERRNO=") + error});
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.err, "quorvel: cannot write output file '" + output + "': " + reason + "\n");
            EXPECT_EQ(result.out, "");
            // Nothing is written after the failed block.
            const std::string written = test_support::read_file(output);
            EXPECT_LT(written.size(), expected.records.size());
            EXPECT_TRUE(expected.records.compare(0, written.size(), written) == 0);
        }
    }
}

// A disk that fills up part of the way through a write: the records that
// reached it whole stay, the start of the next one is cut away.
TEST_F(FaultInjection, PartWrittenRecordIsCutAway) {
    struct Case {
        std::size_t room;
        const char* error;
        const char* reason;
    };
    const std::size_t block = quorvel::records_per_block * quorvel::record_size;
    for (const Case c : {Case{16, "ENOSPC", "No space left on device"},
                         Case{1000, "ENOSPC", "No space left on device"},
                         Case{block + 59, "EFBIG", "File too large"},
                         Case{2 * block + 60, "EIO", "Input/output error"}}) {
        SCOPED_TRACE(std::to_string(c.room) + " bytes free, then " + c.error);
        test_support::write_file(output, "an older file in the way");
        const RunResult result = run({"FAULT_CALL=write", "FAULT_FD=files", "FAULT_ROOM=" + std::to_string(c.room),
                                      std::string("FAULT_ERRNO=") + c.error});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, "quorvel: cannot write output file '" + output + "': " + c.reason + "\n");
        EXPECT_EQ(result.out, "");
        const std::size_t whole = c.room / quorvel::record_size * quorvel::record_size;
        EXPECT_TRUE(test_support::read_file(output) == expected.records.substr(0, whole));
    }
}

// Nothing has been read yet: an existing output stays as it was. Once the
// input has given bytes, the output is the new one, as far as it got.
TEST_F(FaultInjection, FailedFirstReadLeavesTheOutputAlone) {
    test_support::write_file(output, "precious");
    const RunResult first = run({"FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=1"});
    EXPECT_EQ(first.exit_status, 2);
    EXPECT_EQ(first.err, "quorvel: cannot read input file '" + input + "': Input/output error\n");
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(test_support::read_file(output), "precious");

    const RunResult second = run({"FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=2"});
    EXPECT_EQ(second.exit_status, 2);
    const std::string written = test_support::read_file(output);
    EXPECT_EQ(written.size() % quorvel::record_size, 0U);
    EXPECT_LT(written.size(), expected.records.size());
    EXPECT_TRUE(expected.records.compare(0, written.size(), written) == 0);
}

// A delayed write error, reported only when the output is closed.
TEST_F(FaultInjection, FailedCloseOfTheOutputFile) {
    for (const char* error : {"EIO", "ENOSPC"}) {
        const std::string reason = std::string(error) == "EIO" ? "Input/output error" : "No space left on device";
        const RunResult result = run({"FAULT_CALL=close", "FAULT_FD=files", "FAULT_NTH=1",
                                      std::string("FAULT_ERRNO=") + error});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, "quorvel: cannot write output file '" + output + "': " + reason + "\n");
        EXPECT_EQ(result.out, "");
    }
}

// Standard output closed at the end of every run, its delayed write error
// reported as a failed write of it; the input, only read and every read
// checked, loses nothing by a failed close, which is not reported.
TEST_F(FaultInjection, FailedCloseOfStandardOutputOrOfTheInput) {
    for (const char* error : {"EIO", "ENOSPC"}) {
        SCOPED_TRACE(error);
        const std::string reason = std::string(error) == "EIO" ? "Input/output error" : "No space left on device";
        const RunResult closed = run({"FAULT_CALL=close", "FAULT_FD=1", std::string("FAULT_ERRNO=") + error});
        EXPECT_EQ(closed.exit_status, 2);
        EXPECT_EQ(closed.err, "quorvel: cannot write standard output: " + reason + "\n");
        EXPECT_EQ(closed.out, expected.summary);
        EXPECT_TRUE(test_support::read_file(output) == expected.records);

        // The output is closed first, the input second.
        const RunResult input_closed =
            run({"FAULT_CALL=close", "FAULT_FD=files", "FAULT_NTH=2", std::string("FAULT_ERRNO=") + error});
        EXPECT_EQ(input_closed.exit_status, 0);
        EXPECT_EQ(input_closed.err, "");
        EXPECT_EQ(input_closed.out, expected.summary);
        EXPECT_TRUE(test_support::read_file(output) == expected.records);
    }
    test_support::RunOptions options;
    options.environment = {"LD_PRELOAD=" FAULT_SHIM, "FAULT_CALL=close", "FAULT_FD=1"};
    for (const char* requested : {"--help", "--version"}) {
        const RunResult result = test_support::run_program({QUORVEL_BINARY, requested}, options);
        EXPECT_EQ(result.exit_status, 2) << requested;
        EXPECT_EQ(result.err, "quorvel: cannot write standard output: Input/output error\n") << requested;
    }
    // A bad line's message, then the close's: the first failure of standard output.
    test_support::write_file(input, "100 1 2 3\nnot a sample\n");
    const RunResult bad = run({"FAULT_CALL=close", "FAULT_FD=1"});
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.err.substr(bad.err.find('\n') + 1), "quorvel: cannot write standard output: Input/output error\n");
}

// A write that fails and then a close that fails too: the message is the
// write's, the first failure, as the README gives it for the file-size
// limit (ulimit -f 100), and the file keeps whole records.
TEST_F(FaultInjection, AFailedCloseAfterAFailedWriteReportsTheWrite) {
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const RunResult result = run({"FAULT_CALL=close", "FAULT_FD=files", "FAULT_NTH=1", "FAULT_ERRNO=EIO"});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "quorvel: cannot write output file '" + output + "': File too large\n");
    EXPECT_EQ(result.out, "");
    const std::string written = test_support::read_file(output);
    EXPECT_EQ(written.size(), 100 * 1024 / 60 * 60);
    EXPECT_TRUE(expected.records.compare(0, written.size(), written) == 0);
}

TEST_F(FaultInjection, FailedWriteOfTheSummaryLine) {
    for (const char* error : {"ENOSPC", "EIO"}) {
        const std::string reason = std::string(error) == "EIO" ? "Input/output error" : "No space left on device";
        const RunResult result = run({"FAULT_CALL=write", "FAULT_FD=1", std::string("FAULT_ERRNO=") + error});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, "quorvel: cannot write standard output: " + reason + "\n");
        EXPECT_EQ(result.out, "");
    }
}

// Interrupted calls and one-byte transfers are retried until all is done.
TEST_F(FaultInjection, TransientFaultsChangeNothing) {
    const std::vector<std::vector<std::string>> plans = {
        {"FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=2", "FAULT_COUNT=3", "FAULT_ERRNO=EINTR"},
        {"FAULT_CALL=write", "FAULT_FD=files", "FAULT_NTH=1", "FAULT_COUNT=3", "FAULT_ERRNO=EINTR"},
        {"FAULT_CALL=write", "FAULT_FD=1", "FAULT_NTH=1", "FAULT_COUNT=2", "FAULT_ERRNO=EINTR"},
        {"FAULT_CALL=read", "FAULT_FD=files", "FAULT_NTH=1", "FAULT_COUNT=5000", "FAULT_ERRNO=SHORT"},
        {"FAULT_CALL=write", "FAULT_FD=files", "FAULT_NTH=1", "FAULT_COUNT=5000", "FAULT_ERRNO=SHORT"},
        {"FAULT_CALL=write", "FAULT_FD=1", "FAULT_NTH=1", "FAULT_COUNT=100", "FAULT_ERRNO=SHORT"},
    };
    for (const std::vector<std::string>& plan : plans) {
        SCOPED_TRACE(plan[0] + " " + plan[1] + " " + plan[4]);
        const RunResult result = run(plan);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, expected.summary);
        EXPECT_TRUE(test_support::read_file(output) == expected.records);
    }
}

}  // namespace
