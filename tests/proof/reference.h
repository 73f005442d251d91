// A slow reference converter for the proof suites and the fuzz targets: it
// reads the input one character at a time, converts numbers with strtod and
// computes the record fields and the summary straight from their formulas in
// long double. It shares no code with the converter; its only virtue is that
// it is plainly right.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct Sample {
    double time = 0.0;
    double att1 = 0.0;
    double att2 = 0.0;
    double att3 = 0.0;
};

enum class Fault { none, line_ended, input_ended, not_a_number, out_of_range, byte_order_mark };

struct Reading {
    std::vector<Sample> samples;   // every sample line before the first bad line
    Fault fault = Fault::none;
    std::uint64_t bad_line = 0;    // 1-based line number of the bad line
    int numbers_read = 0;          // numbers of the bad line read before the fault
    std::string excerpt;           // the bad line as the message shows it, escaped
};

Reading read_samples(std::string_view input);

enum class Scan { ok, no_number, out_of_range };

struct Number {
    Scan scan = Scan::no_number;
    double value = 0.0;
    std::size_t length = 0;   // characters consumed
};

// Scans one number at the start of text, which holds the rest of a line.
Number scan_number(std::string_view text);

using RecordBytes = std::array<unsigned char, 60>;
RecordBytes record_bytes(const Sample& sample, std::int32_t day, std::int32_t leapsec);

struct Range {
    double first = 604836.0;
    double last = -1.0;
};
void update(Range& range, double time);
std::string summary_line(const Range& range, std::int32_t leapsec);

// What the whole program writes for an input: the output file and the line on
// standard output (empty when the run fails).
struct Run {
    std::string records;
    std::string summary;
    Reading reading;
};
Run convert(std::string_view input, std::int32_t day, std::int32_t leapsec);

}  // namespace reference
