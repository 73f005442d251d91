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
#include "conversion/form.h"
#include "reader/sample_reader.h"
#include "record/attitude_record.h"
#include "record/record_writer.h"

namespace proof {

// Where the writer's first flush falls: a conversion starts with room for
// room records before its buffer is written (the program's own start has
// room for a whole block), so that a stretch ends where the buffer is
// full and the lines after it go on from there. first_alone: the first line
// is read by the general scanner and handed over, as the program does;
// otherwise the conversion reads it too, and a stretch may start with it.
struct WriterStart {
    std::size_t room = quorvel::records_per_block;
    bool first_alone = true;
};

// The program's start, the first line in a stretch, and stretches cut by a
// full buffer after one record and after three.
inline constexpr WriterStart writer_starts[] = {
    {quorvel::records_per_block, true}, {quorvel::records_per_block, false}, {1, true}, {3, false}};

// Reads the file fd (holding input) with the converter's general scanner at
// the given block size, line by line, and compares the samples, the bad
// line, the record bytes and the summary line with what the reference made
// of the same bytes.
std::string compare_reader(quorvel::SampleReader& reader, int fd, std::size_t block_size,
                           const reference::Reading& expected, std::int32_t day, std::int32_t leapsec);

// The forms of the hot loop this build has that this processor runs.
std::vector<const quorvel::Form*> runnable_forms();

// Converts the file input_fd (holding the input of expected) as the program
// does, in the form given, with the reader at the given block size and the
// writer started as start says, into the empty file output_fd, and compares
// the records, the count of records, the summary line, what ended the
// conversion and the bad line with the reference's run.
std::string compare_conversion(const quorvel::Form& form, quorvel::SampleReader& reader, quorvel::RecordWriter& writer,
                               int input_fd, int output_fd, std::size_t block_size, WriterStart start,
                               const reference::Run& expected, std::int32_t day, std::int32_t leapsec);

std::string compare_record(const reference::Sample& sample, std::int32_t day, std::int32_t leapsec);

// Compares the summary line of a range set directly, and of the range that
// the times update from the initial bounds.
std::string compare_summary(double first, double last, std::int32_t leapsec);

std::string describe(double value);

}  // namespace proof
