// Runs the converter's reader, encoder and summary on the same data as the
// reference and describes every difference. An empty result means that the
// two agree bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reference.h"
#include "platform/processor.h"
#include "reader/sample_reader.h"
#include "record/record_writer.h"

namespace proof {

// The batch sizes a reading is compared at: one line, a few, and the
// program's own.
inline constexpr std::size_t batch_sizes[] = {1, 3, 64};

// Reads the file fd (holding input) with the converter's reader at the given
// block size, batch_size samples per call as the program reads, and compares
// the samples, the bad line, the record bytes and the summary line with what
// the reference made of the same bytes.
std::string compare_reader(quorvel::SampleReader& reader, int fd, std::size_t block_size, std::size_t batch_size,
                           const reference::Reading& expected, std::int32_t day, std::int32_t leapsec);

// The forms of the conversion loop this processor runs: the baseline, and
// AVX2 where it is built and the processor has it.
std::vector<quorvel::Vectors> runnable_vectors();

// Converts the file input_fd (holding the input of expected) as the program
// does after its first line, in the form vectors, with the reader at the
// given block size and batch_size samples a batch, into the empty file
// output_fd, and compares the records, the summary line and what ended the
// conversion with the reference's run.
std::string compare_conversion(quorvel::Vectors vectors, quorvel::SampleReader& reader, quorvel::RecordWriter& writer,
                               int input_fd, int output_fd, std::size_t block_size, std::size_t batch_size,
                               const reference::Run& expected, std::int32_t day, std::int32_t leapsec);

std::string compare_record(const reference::Sample& sample, std::int32_t day, std::int32_t leapsec);

// Compares the summary line of a range set directly, and of the range that
// the times update from the initial bounds.
std::string compare_summary(double first, double last, std::int32_t leapsec);

std::string describe(double value);

}  // namespace proof
