/*
 * Runs SampleReader over in-memory files up to the first bad line, and checks describe_fault's
 * wording for each fault. read_to_bad_line counts good samples until next_sample stops, then
 * copies the reader's fault, line number, number count and excerpt. Every case runs at each block
 * size, from one byte up to the default, and must give the same result, so numbers and line ends
 * split across block boundaries are covered. The excerpt comes from bad_line_excerpt and is
 * compared as a message would show it.
 */
#include "programs/bad_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "reader/sample_reader.h"
#include "support/case_label.h"
#include "support/memory_file.h"

namespace {

using quorvel::LineFault;
using quorvel::ReadStatus;
using test_support::print_label;

// The reader over an in-memory file at a chosen block size, to its first bad
// line: where it stopped, and that line's excerpt as a message shows it.
struct ReadResult {
    ReadStatus end_status = ReadStatus::ok;
    std::size_t samples = 0;
    LineFault fault = LineFault::none;
    std::uint64_t line = 0;
    int numbers_read = 0;
    std::string excerpt;
};

// The reader stays attached to the descriptor until the call returns, and the descriptor is closed
// only after the excerpt is copied, because bad_line_excerpt reads through the reader.
ReadResult read_to_bad_line(const std::string& text, std::size_t block_size) {
    const int fd = test_support::memory_file(text);
    auto reader = std::make_unique<quorvel::SampleReader>();
    quorvel::attach(*reader, fd, block_size);
    ReadResult result;
    quorvel::EgiSample sample;
    // Each ok status is one good sample, and the loop leaves the first other status in end_status.
    // On clean input that is a status other than bad_line, and the fault fields keep their
    // defaults.
    while ((result.end_status = quorvel::next_sample(*reader, sample)) == ReadStatus::ok) {
        ++result.samples;
    }
    if (result.end_status == ReadStatus::bad_line) {
        result.fault = reader->fault;
        result.line = reader->line_number;
        result.numbers_read = reader->numbers_read;
        // The excerpt is assigned as a zero-terminated string. 256 bytes holds a 40-character
        // excerpt plus "..." even when every byte is escaped as four characters.
        char excerpt[256];
        quorvel::bad_line_excerpt(*reader, excerpt, sizeof excerpt);
        result.excerpt = excerpt;
    }
    ::close(fd);
    return result;
}

// Block sizes of 1, 2, 3 and 5 bytes put a block boundary inside every number, inside CR LF pairs
// and inside the byte-order-mark case's leading bytes.
const std::size_t block_sizes[] = {1, 2, 3, 5, 16, quorvel::SampleReader::default_block_size};

struct BadLineCase {
    const char* text;
    std::size_t samples_before;
    LineFault fault;
    std::uint64_t line;
    int numbers_read;
    const char* excerpt;
};

void PrintTo(const BadLineCase& c, std::ostream* out) { print_label(c.text, out); }

class BadLine : public testing::TestWithParam<BadLineCase> {};

TEST_P(BadLine, StopsAndSaysWhere) {
    const BadLineCase& c = GetParam();
    for (const std::size_t block : block_sizes) {
        const ReadResult r = read_to_bad_line(c.text, block);
        // ASSERT stops this block size at once. Without bad_line the remaining fields keep their
        // defaults, and comparing them would only add noise.
        ASSERT_EQ(r.end_status, ReadStatus::bad_line) << c.text << " block " << block;
        EXPECT_EQ(r.samples, c.samples_before);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.numbers_read, c.numbers_read);
        EXPECT_EQ(r.excerpt, c.excerpt) << "block " << block;
    }
}

// numbers_read counts the numbers taken before the fault. In "1 2x 3 4" it is 2, so describe_fault
// would name number 3. A line is cut to 40 characters plus "..." only when it is longer; 41
// characters before CR LF is cut, and 40 is not. Control bytes and lone CRs inside the excerpt
// show as \xNN and \r, while the line count still treats each lone CR as a line end. The leading
// tab in "\t\x01\x7f" is dropped from the excerpt.
INSTANTIATE_TEST_SUITE_P(Cases, BadLine, testing::Values(
    BadLineCase{"time roll pitch heading\n1 2 3 4\n", 0, LineFault::not_a_number, 1, 0, "time roll pitch heading"},
    // A short line does not borrow the next line's numbers.
    BadLineCase{"1 2 3 4\n5 6 7\n8 9 10 11\n", 1, LineFault::line_ended, 2, 3, "5 6 7"},
    BadLineCase{"1 2 3 4\n5 6 7\r\n8 9 10 11\n", 1, LineFault::line_ended, 2, 3, "5 6 7"},
    BadLineCase{"1 2 3 4\n\n\n5 6\n", 1, LineFault::line_ended, 4, 2, "5 6"},
    BadLineCase{"1 2 3 4\n5 6", 1, LineFault::input_ended, 2, 2, "5 6"},
    BadLineCase{"1 2 3 4\n5 6   ", 1, LineFault::input_ended, 2, 2, "5 6   "},
    BadLineCase{"1,5 2 3 4\n", 0, LineFault::not_a_number, 1, 1, "1,5 2 3 4"},
    BadLineCase{"1 2x 3 4\n", 0, LineFault::not_a_number, 1, 2, "1 2x 3 4"},
    BadLineCase{"1 2 3 4\n5 1e999 7 8\n", 1, LineFault::out_of_range, 2, 1, "5 1e999 7 8"},
    BadLineCase{"1 2 3 4\n5 6 7 1e-310\n", 1, LineFault::out_of_range, 2, 3, "5 6 7 1e-310"},
    BadLineCase{"\xef\xbb\xbf" "1 2 3 4\n", 0, LineFault::byte_order_mark, 1, 0, "\\xef\\xbb\\xbf1 2 3 4"},
    BadLineCase{"1 2 3 4\n\t\x01\x7f\n", 1, LineFault::not_a_number, 2, 0, "\\x01\\x7f"},
    BadLineCase{"1 2 3 4\nabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\n", 1, LineFault::not_a_number, 2, 0,
                "abcdefghijklmnopqrstuvwxyz0123456789ABCD..."},
    // A line of exactly the excerpt's length is shown whole, whatever its end.
    BadLineCase{"abcdefghijklmnopqrstuvwxyz0123456789ABCD\n", 0, LineFault::not_a_number, 1, 0,
                "abcdefghijklmnopqrstuvwxyz0123456789ABCD"},
    BadLineCase{"abcdefghijklmnopqrstuvwxyz0123456789ABCD\r\n", 0, LineFault::not_a_number, 1, 0,
                "abcdefghijklmnopqrstuvwxyz0123456789ABCD"},
    BadLineCase{"abcdefghijklmnopqrstuvwxyz0123456789ABCD", 0, LineFault::not_a_number, 1, 0,
                "abcdefghijklmnopqrstuvwxyz0123456789ABCD"},
    BadLineCase{"abcdefghijklmnopqrstuvwxyz0123456789ABCDE\r\n", 0, LineFault::not_a_number, 1, 0,
                "abcdefghijklmnopqrstuvwxyz0123456789ABCD..."},
    // A lone CR after the fourth number ends the line and counts as a line.
    BadLineCase{"1 2 3 4 tail\rmore\n", 1, LineFault::not_a_number, 2, 0, "more"},
    BadLineCase{"1 2 3 4\r\r5 6 x 8\r9 9 9 9\r", 1, LineFault::not_a_number, 3, 2, "5 6 x 8\\r9 9 9 9\\r"},
    BadLineCase{"1 2 3 4\r\n5 6 7 8\r\n\r\n9 x\r\n", 2, LineFault::not_a_number, 4, 1, "9 x"},
    BadLineCase{"1 2 3 4\r \r\n \r5 6\n", 1, LineFault::line_ended, 4, 2, "5 6"}));

struct FaultCase {
    LineFault fault;
    int numbers_read;
    const char* reason;
};

// Each reason names the number it is about, counted from 1 on the line.
TEST(DescribeFault, NamesTheNumber) {
    // Faults about one number name it as numbers_read + 1: not_a_number with 2 read becomes
    // "number 3". line_ended and input_ended quote numbers_read itself as the count found.
    // byte_order_mark ignores the count.
    const FaultCase cases[] = {
        {LineFault::line_ended, 2, "the line ends after 2 of 4 numbers"},
        {LineFault::input_ended, 3, "the input ends after 3 of 4 numbers"},
        {LineFault::not_a_number, 0, "number 1 is not a number"},
        {LineFault::not_a_number, 2, "number 3 is not a number"},
        {LineFault::out_of_range, 3, "number 4 is out of range"},
        {LineFault::number_too_long, 1, "number 2 is longer than 1048576 characters"},
        {LineFault::byte_order_mark, 0, "the line starts with a UTF-8 byte-order mark"},
    };
    for (const FaultCase& c : cases) {
        char text[128];
        quorvel::describe_fault(c.fault, c.numbers_read, text, sizeof text);
        EXPECT_STREQ(text, c.reason);
    }
}

}  // namespace
