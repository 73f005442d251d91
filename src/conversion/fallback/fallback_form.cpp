// The fallback form of the hot loop, which every host runs where no vector
// form is built for it: the layout checked eight bytes at a time in general
// registers, the numbers read as read_numbers reads them, and the fields by
// the arithmetic on the doubles, but for the scaled attitudes of numbers of
// at most seven decimals on a host that fuses a multiplication and an
// addition in hardware, which come from their units (digit_fields.h).
// Without it the exact residual, one operation after another, took fewer
// instructions than the exact steps but more time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "conversion/form.h"
#include "conversion/forms.h"
#include "numeric/eight_bytes.h"
#include "record/digit_fields.h"

namespace quorvel {

namespace {

// The layout as the words a line is checked against, made once a stretch:
// the layout's bytes; for each byte, 127 less the most its exclusive-or
// with the line's byte may be (9 where the layout has a digit, its '0'; 0
// elsewhere); and 0x80 in each byte of the line, for the words the line
// covers.
struct LayoutWords {
    std::array<std::uint64_t, window_size / 8> expected;
    std::array<std::uint64_t, window_size / 8> allowance;
    std::array<std::uint64_t, window_size / 8> in_line;
    std::size_t count;
};

LayoutWords layout_words(const LineLayout& layout, std::size_t length) {
    LayoutWords words{};
    words.count = (length + 7) / 8;
    for (std::size_t i = 0; i < words.count; ++i) {
        words.expected[i] = load_eight(layout.bytes.data() + 8 * i);
        const std::uint64_t digits = load_eight(reinterpret_cast<const char*>(layout.digits.data()) + 8 * i);
        words.allowance[i] = every_byte * 0x7F - (digits & every_byte * 9);
        const std::size_t bytes = std::min<std::size_t>(8, length - 8 * i);
        words.in_line[i] = (bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1) & every_byte * 0x80;
    }
    return words;
}

// Whether the line fits the layout, as fits_layout says, in fewer steps a
// word: x, the line's byte exclusive-or the layout's, must be 0 where the
// layout has no digit, and where it has one ('0') at most 9, which makes the
// byte a digit. A byte of x above its most gets its high bit from the
// addition of its allowance to its low seven bits, which carries into no
// other byte, or has it already (Hacker's Delight, 6-1).
bool line_fits(const char* line, const LayoutWords& words) {
    std::uint64_t misfit = 0;
    for (std::size_t i = 0; i < words.count; ++i) {
        const std::uint64_t x = load_eight(line + 8 * i) ^ words.expected[i];
        misfit |= (((x & every_byte * 0x7F) + words.allowance[i]) | x) & words.in_line[i];
    }
    return misfit == 0;
}

// whole less |value| * scale, exact and rounded once: one fused
// multiply-add, taken only where the host has it in hardware.
inline double residual(double magnitude, double scale, double whole) { return std::fma(-magnitude, scale, whole); }

// What the loop needs of a kept layout, made when a line first takes it.
struct LayoutSetup {
    const KeptLayout* kept;
    LayoutWords words;
    const NumberPlaces* numbers;
    std::size_t length;
    // Att1 and att2 of at most seven decimals: from their units where the
    // host fuses a multiplication and an addition in hardware; elsewhere by
    // the exact steps alone, as their double products are whole about as
    // often as not. With more decimals they are not, and trunc32_scaled's
    // look at the double product decides nearly all.
    bool seven_decimals;
    bool attitudes_in_units;
    // A layout fixes its numbers' signs: att1's and att2's are kept apart
    // from their magnitudes and units.
    std::array<bool, 2> negative;
};

#if defined(FP_FAST_FMA)
constexpr bool units_taken = true;
#else
constexpr bool units_taken = false;
#endif

LayoutSetup setup_of(const KeptLayout* kept) {
    LayoutSetup setup;
    setup.kept = kept;
    setup.words = layout_words(kept->layout, kept->length);
    setup.numbers = &kept->places;
    setup.length = kept->length;
    setup.seven_decimals = kept->places.decimals[1] <= 7 && kept->places.decimals[2] <= 7;
    setup.attitudes_in_units = units_taken && setup.seven_decimals;
    setup.negative = {kept->places.signs[1] != 0, kept->places.signs[2] != 0};
    return setup;
}

// Out of the loop, as most lines do not need it.
[[gnu::noinline]] const KeptLayout* layout_of_line(const KeptLayout* kept, const char* line) {
    return fitting_kept_layout(kept, line);
}

}  // namespace

StretchRecords put_stretch_records_from_doubles(const LayoutStretch& stretch, char* places,
                                                const RunParameters& parameters) {
    // A line that does not fit the layout before it goes on with the kept
    // layout it fits, found by its key, from the next batch on. No line is
    // longer than the window: so many lines all start where the fast path
    // may read them.
    LayoutSetup setup = setup_of(stretch.layout);
    const std::size_t most_lines = static_cast<std::size_t>(stretch.last_start - stretch.first) / window_size + 1;
    // The lines are read a batch at a time and then encoded: two short loops
    // keep more independent work in flight, and fewer values live at once,
    // than one long one (which took 3% more instructions a line).
    constexpr std::size_t batch_size = 64;
    struct LineValues {
        double time;
        double att3;
        std::array<double, 2> magnitudes;   // att1's and att2's
        std::array<double, 2> units;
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
        const NumberPlaces& numbers = *setup.numbers;
        const KeptLayout* next = nullptr;
        std::size_t count = 0;
        for (; count < most; ++count, line += setup.length) {
            if (!line_fits(line, setup.words)) {
                next = layout_of_line(stretch.kept, line);
                fitting = next != nullptr;
                break;
            }
            // read_numbers' reading.
            LineValues& read = batch[count];
            read.time = detail::with_sign(detail::exact_units(line, numbers, 0) / numbers.powers[0], numbers.signs[0]);
            read.att3 = detail::with_sign(detail::exact_units(line, numbers, 3) / numbers.powers[3], numbers.signs[3]);
            for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
                const double exact = detail::exact_units(line, numbers, k);
                read.magnitudes[k - 1] = exact / numbers.powers[k];
                if constexpr (units_taken) {
                    read.units[k - 1] = exact;
                }
            }
        }
        lines += count;
        for (std::size_t i = 0; i < count; ++i) {
            const LineValues& read = batch[i];
            if (read.time == 0.0) {
                continue;
            }
            lowest = read.time < lowest ? read.time : lowest;
            highest = read.time > highest ? read.time : highest;
            SampleFields fields;
            fields.second_of_day = second_of_day_field(read.time, parameters);
            fields.microsecond = microsecond_field(read.time);
            std::array<std::int32_t, 2> attitudes;
            for (std::size_t k = 0; k < 2; ++k) {
                const double magnitude = read.magnitudes[k];
                if (setup.attitudes_in_units) {
                    attitudes[k] = digit_fields::field_from_residual(
                        read.units[k], residual(magnitude, digit_fields::attitude_scale, read.units[k]),
                        setup.negative[k]);
                } else {
                    const double value = setup.negative[k] ? -magnitude : magnitude;
                    attitudes[k] =
                        setup.seven_decimals ? trunc32_scaled_exactly(value, 10'000'000) : attitude_field(value);
                }
            }
            fields.att1_scaled = attitudes[0];
            fields.att2_scaled = attitudes[1];
            fields.att3 = read.att3;
            put_fields(place, fields);
            place += record_size;
            --records_left;
        }
        if (next != nullptr) {
            setup = setup_of(next);
        }
    }
    StretchRecords taken;
    taken.lines = lines;
    taken.bytes = static_cast<std::size_t>(line - stretch.first);
    taken.layout = setup.kept;
    taken.records = static_cast<std::size_t>(place - places) / record_size;
    taken.extremes[0] = lowest;
    taken.extremes[1] = highest;
    return taken;
}

const Form fallback_form{"fallback", put_stretch_records_from_doubles, FormNeeds::baseline};

}  // namespace quorvel
