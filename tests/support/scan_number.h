// The general scanner's reading of one number (detail::scan, which the
// reader inlines into its loop) on its own, for the tests and the benchmark.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "reader/number_scanner.h"

namespace quorvel {

// Scans one number at the start of the NUL-terminated text, as the reader
// does in its buffer: the text is read from a copy followed by zero bytes,
// so that the scan may take eight bytes at a time, and the stop is given in
// the text.
inline NumberScan scan_number(const char* text) {
    std::string padded(text);
    padded.append(32, '\0');
    NumberScan scan = detail::scan(padded.data(), padded.data() + padded.size());
    scan.stop = text + (scan.stop - padded.data());
    return scan;
}

// The same where only the bytes before readable_end may be read, such as a
// number at the end of a buffer's data.
inline NumberScan scan_number(const char* text, const char* readable_end) { return detail::scan(text, readable_end); }

}  // namespace quorvel
