// The interface every form of the hot loop implements: the same job, the
// records of a stretch of lines, in the code of one processor family
// (fallback/ in portable C++, sse2/ and avx2/ in vector code, each a file of
// its own built with its own flags). forms.cpp chooses the one a run takes.
#pragma once

#include <cstddef>
#include <string_view>

#include "reader/line/fast_path.h"
#include "record/encoder.h"

namespace quorvel {

// What a form did with a stretch: the lines it took and their bytes, and the
// records it wrote for them (a line whose time tag is zero makes none), with
// the least and the greatest time tag among those records, in either order,
// when it wrote any; the layout it leaves for the next line (the last one
// taken's, or the one the next line was found to fit); and, when it stopped
// at a line that fits none it found, that line's key if it computed it.
struct StretchRecords {
    std::size_t lines = 0;
    std::size_t bytes = 0;
    std::size_t records = 0;
    double extremes[2] = {0.0, 0.0};
    const KeptLayout* layout = nullptr;
    LineKey key;
    bool redone = false;   // taken a second time, the first pass's assumptions not holding
};

// Takes the lines of stretch in order while they fit a kept layout, the
// first stretch.layout, and writes the record of each whose time tag is not
// zero into places, one after the other, at most stretch.most_records of
// them. The places hold the records' constant fields already
// (fill_constant_fields); each form writes the fields that change, the same
// bytes in every form, and may write other bytes of a record's place only
// with the values they hold.
using PutStretchRecords = StretchRecords (*)(const LayoutStretch& stretch, char* places,
                                             const RunParameters& parameters);

// The instructions a form is built for beyond the build's own baseline, which
// forms.cpp tests the processor for.
enum class FormNeeds {
    baseline,   // what every processor of the build's target runs (SSE2 on x86-64)
    avx2_fma,   // AVX2 and FMA, with the system saving the wide registers
};

// A form: its name, its stretch of records, and the processor it needs.
struct Form {
    std::string_view name;
    PutStretchRecords put_stretch_records;
    FormNeeds needs = FormNeeds::baseline;
};

// The stretch's records by the reading every form must match and the
// arithmetic on the doubles, one layout a stretch: the fallback form
// itself, and what the vector forms do for a layout whose numbers have more
// decimals than their rules take.
StretchRecords put_stretch_records_from_doubles(const LayoutStretch& stretch, char* places,
                                                const RunParameters& parameters);

}  // namespace quorvel
