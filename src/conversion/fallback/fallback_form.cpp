// The fallback form of the hot loop, which every host runs where no vector
// form is built for it: the layout checked eight bytes at a time in general
// registers, the numbers read by read_numbers, and the fields by the
// arithmetic on the doubles; on a host that fuses a multiplication and an
// addition in hardware (aarch64, s390x), the scaled attitudes from their
// units instead. Elsewhere the exact residual without it, one operation
// after another, took 31% more user time a line than the arithmetic it
// would replace.
#include <algorithm>
#include <array>
#include <cmath>

#include "conversion/form.h"
#include "conversion/forms.h"
#include "record/digit_fields.h"

namespace quorvel {

namespace {

// Out of the loop, as most lines do not need it.
[[gnu::noinline]] const KeptLayout* layout_of_line(const KeptLayout* kept, const char* line) {
    return fitting_kept_layout(kept, line);
}

}  // namespace

StretchRecords put_stretch_records_from_doubles(const LayoutStretch& stretch, char* places,
                                                const RunParameters& parameters) {
    // A line that does not fit the layout before it goes on with the kept
    // layout it fits, found by its key. No line is longer than the window:
    // so many lines all start where the fast path may read them.
    const KeptLayout* kept = stretch.layout;
    const LineLayout* layout = &kept->layout;
    const NumberPlaces* numbers = &kept->places;
    std::size_t length = kept->length;
#if defined(FP_FAST_FMA)
    bool attitudes_in_units = numbers->decimals[1] <= 7 && numbers->decimals[2] <= 7;
#endif
    const std::size_t most_lines = static_cast<std::size_t>(stretch.last_start - stretch.first) / window_size + 1;
    // The lines are read a batch at a time and then encoded: two short loops
    // keep more independent work in flight, and fewer values live at once,
    // than one long one (which took 3% more instructions a line).
    constexpr std::size_t batch_size = 64;
    struct LineValues {
        std::array<double, 4> values;
#if defined(FP_FAST_FMA)
        std::array<double, 4> units;
        bool attitudes_in_units;
#endif
    };
    // In static storage, as every buffer this size: the program has one
    // thread, and a form is not entered twice at once.
    static LineValues batch[batch_size];
    double lowest = HUGE_VAL;
    double highest = -HUGE_VAL;
    char* place = places;
    const char* line = stretch.first;
    std::size_t lines = 0;
    std::size_t records_left = stretch.most_records;
    for (bool fitting = true; fitting && lines < most_lines && records_left != 0;) {
        // A batch takes no more lines than there are places left, as each
        // may make a record.
        const std::size_t most = std::min({batch_size, most_lines - lines, records_left});
        std::size_t count = 0;
        for (; count < most; ++count, line += length) {
            if (!fits_layout(line, *layout)) {
                const KeptLayout* const found = layout_of_line(stretch.kept, line);
                if (found == nullptr) {
                    fitting = false;
                    break;
                }
                kept = found;
                layout = &kept->layout;
                numbers = &kept->places;
                length = kept->length;
#if defined(FP_FAST_FMA)
                attitudes_in_units = numbers->decimals[1] <= 7 && numbers->decimals[2] <= 7;
#endif
            }
#if defined(FP_FAST_FMA)
            read_numbers(line, *numbers, batch[count].values, batch[count].units);
            batch[count].attitudes_in_units = attitudes_in_units;
#else
            read_numbers(line, *numbers, batch[count].values);
#endif
        }
        lines += count;
        for (std::size_t i = 0; i < count; ++i) {
            const std::array<double, 4>& values = batch[i].values;
            if (values[0] == 0.0) {
                continue;
            }
            lowest = values[0] < lowest ? values[0] : lowest;
            highest = values[0] > highest ? values[0] : highest;
            SampleFields fields = encode_fields(EgiSample{values[0], values[1], values[2], values[3]}, parameters);
#if defined(FP_FAST_FMA)
            if (batch[i].attitudes_in_units) {
                const std::array<double, 4>& units = batch[i].units;
                for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
                    const double whole = std::fabs(units[k]);
                    const double residual = std::fma(-std::fabs(values[k]), digit_fields::attitude_scale, whole);
                    (k == 1 ? fields.att1_scaled : fields.att2_scaled) =
                        digit_fields::field_from_residual(whole, residual, std::signbit(units[k]));
                }
            }
#endif
            put_fields(place, fields);
            place += record_size;
            --records_left;
        }
    }
    StretchRecords taken;
    taken.lines = lines;
    taken.bytes = static_cast<std::size_t>(line - stretch.first);
    taken.layout = kept;
    taken.records = static_cast<std::size_t>(place - places) / record_size;
    taken.extremes[0] = lowest;
    taken.extremes[1] = highest;
    return taken;
}

const Form fallback_form{"fallback", put_stretch_records_from_doubles, FormNeeds::baseline};

}  // namespace quorvel
