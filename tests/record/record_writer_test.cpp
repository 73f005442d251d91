// The record writer: records written whole, by either way of appending,
// across block boundaries.
#include "record/record_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "record/encoder.h"
#include "support/memory_file.h"

namespace {

std::string file_bytes(int fd) {
    std::string bytes;
    char block[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Fields appended after lay_out give the bytes of the whole record that
// encode makes, in every place of the buffer and after it has been written
// out and reused; records appended whole in between (of the same day) leave
// the laid-out bytes as they were.
TEST(RecordWriter, AppendedFieldsGiveTheRecordsThatEncodeMakes) {
    const quorvel::RunParameters parameters{2207, 18};
    const int fd = test_support::memory_file("");
    auto writer = std::make_unique<quorvel::RecordWriter>();
    quorvel::attach(*writer, fd);
    quorvel::lay_out(*writer, parameters.day);
    std::string expected;
    const std::size_t count = 3 * quorvel::records_per_block + 17;
    for (std::size_t i = 0; i < count; ++i) {
        const quorvel::EgiSample sample{259200.0 + 0.01 * static_cast<double>(i), -1.5 + 1e-7 * static_cast<double>(i),
                                        0.25, -static_cast<double>(i)};
        const quorvel::AttitudeRecord record = quorvel::encode(sample, parameters);
        quorvel::RecordBytes bytes{};
        quorvel::serialize(record, bytes.data());
        expected.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        ASSERT_TRUE(i % 5 == 3 ? quorvel::append(*writer, record)
                               : quorvel::append_fields(*writer, quorvel::encode_fields(sample, parameters)));
    }
    ASSERT_TRUE(quorvel::flush(*writer));
    EXPECT_EQ(writer->records, count);
    EXPECT_TRUE(file_bytes(fd) == expected);
    ::close(fd);
}

}  // namespace
