// The record writer as the conversion fills it: the day and the zeros laid
// into every place of the buffer once, and then only the fields that change
// written into a place, so that each place holds the whole record.
#include "record/record_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "record/attitude_record.h"
#include "support/memory_file.h"
#include "support/record_bytes.h"

namespace {

std::string place_bytes(const quorvel::RecordWriter& writer, std::size_t index) {
    return std::string(writer.output.buffer.data() + index * quorvel::record_size, quorvel::record_size);
}

// Every place of the buffer, the spare one after the block included, holds
// the day and zeros: each record written into it is then whole, however
// often it is reused.
TEST(RecordWriter, ConstantFieldsFillEveryPlace) {
    const auto writer = std::make_unique<quorvel::RecordWriter>();
    std::memset(writer->output.buffer.data(), 0x5A, writer->output.buffer.size());
    quorvel::fill_constant_fields(*writer, -2207);
    ASSERT_EQ(writer->output.buffer.size(), (quorvel::records_per_block + 1) * quorvel::record_size);
    const std::string laid_out = test_support::record(-2207, 0, 0, 0, 0, 0.0);
    for (std::size_t index = 0; index <= quorvel::records_per_block; ++index) {
        ASSERT_EQ(place_bytes(*writer, index), laid_out) << index;
    }
}

// The changing fields go to their places in the record, big-endian, and
// nothing else of the record changes: a place written twice holds the
// second record alone.
TEST(RecordWriter, ChangingFieldsGoToTheirPlaces) {
    const auto writer = std::make_unique<quorvel::RecordWriter>();
    quorvel::fill_constant_fields(*writer, 7);
    char* const place = writer->output.buffer.data() + 5 * quorvel::record_size;
    quorvel::put_fields(place, quorvel::SampleFields{-1, 2147483647, INT32_MIN, 0x01020304, -0.0});
    EXPECT_EQ(place_bytes(*writer, 5), test_support::record(7, -1, 2147483647, INT32_MIN, 0x01020304, -0.0));
    quorvel::put_fields(place, quorvel::SampleFields{86399, 999999, -5, 5, 87.6543210});
    EXPECT_EQ(place_bytes(*writer, 5), test_support::record(7, 86399, 999999, -5, 5, 87.6543210));
    EXPECT_EQ(place_bytes(*writer, 4), test_support::record(7, 0, 0, 0, 0, 0.0));
    EXPECT_EQ(place_bytes(*writer, 6), test_support::record(7, 0, 0, 0, 0, 0.0));
}

// Written out, the buffer's records reach the file as they are, block after
// block, and the file's whole records are all of it.
TEST(RecordWriter, FlushWritesTheRecordsInOrder) {
    const int output = test_support::memory_file("");
    const auto writer = std::make_unique<quorvel::RecordWriter>();
    quorvel::attach(*writer, output);
    quorvel::fill_constant_fields(*writer, 11);
    std::string expected;
    for (int block = 0; block < 3; ++block) {
        for (std::int32_t i = 0; i < 3; ++i) {
            quorvel::put_fields(writer->output.buffer.data() + writer->output.used,
                                quorvel::SampleFields{block, i, -i, i * 7, 0.5 * i});
            writer->output.used += quorvel::record_size;
            expected += test_support::record(11, block, i, -i, i * 7, 0.5 * i);
        }
        ASSERT_TRUE(quorvel::flush(*writer));
        EXPECT_EQ(writer->output.used, 0U);
    }
    EXPECT_EQ(quorvel::whole_records_length(*writer), expected.size());
    std::string bytes(expected.size() + 1, '\0');
    ASSERT_EQ(::pread(output, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(expected.size()));
    bytes.resize(expected.size());
    EXPECT_EQ(bytes, expected);
    ::close(output);
}

}  // namespace
