// The record writer as the conversion loop fills it: each record's changing
// fields written into a place laid out with the day and the zeros, in every
// place of the buffer and after it has been written out and reused.
#include "record/record_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/processor.h"
#include "reader/sample_reader.h"
#include "record/conversion.h"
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

// Samples handed to the conversion loop as already read (the input is
// empty), more than three buffers' worth, a zero time tag among them: the
// file holds each record as encode makes it whole, in every form.
TEST(RecordWriter, RecordsInTheirLaidOutPlacesAreTheWholeRecords) {
    const quorvel::RunParameters parameters{2207, 18};
    const std::size_t count = 3 * quorvel::records_per_block + 17;
    std::vector<quorvel::EgiSample> samples(count);
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
        const double time = i == 100 ? 0.0 : 259200.0 + 0.01 * static_cast<double>(i);
        samples[i] = quorvel::EgiSample{time, -1.5 + 1e-7 * static_cast<double>(i), 0.25, -static_cast<double>(i)};
        if (time != 0.0) {
            quorvel::RecordBytes bytes{};
            quorvel::serialize(quorvel::encode(samples[i], parameters), bytes.data());
            expected.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
    std::vector<quorvel::Vectors> forms{quorvel::Vectors::baseline};
    if (quorvel::processor_has_avx2()) {
        forms.push_back(quorvel::Vectors::avx2);
    }
    const int input = test_support::memory_file("");
    auto reader = std::make_unique<quorvel::SampleReader>();
    auto writer = std::make_unique<quorvel::RecordWriter>();
    for (const quorvel::Vectors vectors : forms) {
        SCOPED_TRACE(std::string(quorvel::vectors_name(vectors)));
        const int output = test_support::memory_file("");
        quorvel::attach(*reader, input);
        quorvel::attach(*writer, output);
        quorvel::lay_out(*writer, parameters.day);
        quorvel::TimeRange range;
        std::vector<quorvel::EgiSample> batch = samples;
        const quorvel::ConversionEnd end =
            quorvel::convert(vectors, *reader, *writer, range, parameters, batch.data(), batch.size(), count);
        EXPECT_EQ(end.status, quorvel::ReadStatus::end_of_input);
        ASSERT_TRUE(end.written && quorvel::flush(*writer));
        EXPECT_EQ(writer->records, count - 1);
        EXPECT_TRUE(file_bytes(output) == expected);
        EXPECT_EQ(range.first, 259200.0);
        ::close(output);
    }
    ::close(input);
}

}  // namespace
