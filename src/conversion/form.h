// The interface every form of the hot loop implements: the same job, the
// records of a stretch of lines of one layout, in the vector code of one
// processor family (fallback/, sse2/, avx2/, each a file of its own built
// with its own flags). forms.cpp chooses the one a run takes.
#pragma once

#include <cstddef>
#include <string_view>

#include "reader/line/fast_path.h"
#include "record/encoder.h"

namespace quorvel {

// What a form did with a stretch: the lines it took, and the records it wrote
// for them (a line whose time tag is zero makes none), with the least and
// the greatest time tag among those records, in either order, when it wrote
// any.
struct StretchRecords {
    std::size_t lines = 0;
    std::size_t records = 0;
    double extremes[2] = {0.0, 0.0};
};

// Takes the lines of stretch in order while they fit its layout, at most
// stretch.most_lines of them, and writes the record of each whose time tag is
// not zero into places, one after the other. The places hold the records'
// constant fields already (fill_constant_fields); each form writes only the
// fields that change, the same bytes in every form.
using PutStretchRecords = StretchRecords (*)(const LayoutStretch& stretch, char* places,
                                             const RunParameters& parameters);

struct Form {
    std::string_view name;
    PutStretchRecords put_stretch_records;
};

// The stretch's records by the reading every form must match and the
// arithmetic on the doubles: the fallback form itself, and what the vector
// forms do for a layout whose numbers have more decimals than their rules
// take.
StretchRecords put_stretch_records_from_doubles(const LayoutStretch& stretch, char* places,
                                                const RunParameters& parameters);

}  // namespace quorvel
