// The words for a line that is not a sample: its start as a message shows it,
// and the reason.
#pragma once

#include <cstddef>

#include "reader/sample_reader.h"

namespace quorvel {

// The start of a bad line, non-printable bytes escaped, cut to a readable
// length; written to out as a NUL-terminated string.
void bad_line_excerpt(const SampleReader& reader, char* out, std::size_t out_size);

// The reason for a bad line, as a NUL-terminated phrase.
void describe_fault(LineFault fault, int numbers_read, char* out, std::size_t out_size);

}  // namespace quorvel
