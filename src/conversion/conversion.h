// The conversion: samples from the reader into records, the time range
// widened by each. Stretches of lines of one layout go from the reader's buffer
// straight into the records' places, by the form given; every other line
// is read by the general scanner and its record encoded from its doubles.
#pragma once

#include <cstdint>

#include "conversion/form.h"
#include "reader/sample_reader.h"
#include "record/encoder.h"
#include "record/record_writer.h"
#include "record/time_range.h"

namespace quorvel {

// What ended a conversion: the reader's status (end_of_input, bad_line,
// read_error, or stopped when the run's before_read said to read no more),
// or a failed write, after which status is ok and nothing more is read; and
// the lines each path took, for the tests to see that a form keeps to its
// fast path.
struct ConversionEnd {
    ReadStatus status = ReadStatus::ok;
    bool written = true;
    std::uint64_t stretch_lines = 0;   // taken by stretches of the form
    std::uint64_t redone_lines = 0;    // of those, taken again by a stretch's second pass
    std::uint64_t scanned_lines = 0;   // samples read by the general scanner
};

// Converts first (a sample already read, or null), then the input from the
// reader's position to its end, a bad line, a read error or a failed write,
// with the form given for the stretches of lines. The writer's places must hold
// the constant fields for parameters.day (fill_constant_fields).
ConversionEnd convert(const Form& form, SampleReader& reader, RecordWriter& writer, TimeRange& range,
                      const RunParameters& parameters, const EgiSample* first);

}  // namespace quorvel
