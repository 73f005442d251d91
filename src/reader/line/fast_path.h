// The reader's fast path for the lines a recorder writes: four decimals
// such as "224712.010 -1.0333432 0.5 87.6543210", separated by spaces or tabs
// (or only by the next number's sign), ending in LF, CR LF or CR. The line's
// 64-byte window is classified in four 16-byte steps (eight words in the
// fallback) and its numbers are converted from the bit masks, with no
// test per byte. The layout of a line taken is kept, and a next line of the
// same layout (a recorder changes it only when a value gains a digit or a
// sign) is checked against it with four 16-byte compares (eight word
// compares in the fallback) and converted straight away.
//
// A line is taken only when its reading is beyond doubt: each number is an
// optional '-', at most 8 digits, an optional '.' and at most 8 more digits,
// 15 digits at most in all. Anything else (a '+', an exponent, longer
// numbers, more or fewer than four numbers, other text after them, a line
// longer than the window) is declined, and the general scanner reads the line
// from its start; either way a line gives the same values.
//
// When the kept layout is checked, and when the fast path rests, is decided
// here alone: FastPathState and the transitions below it, read_fast_line for
// one line and read_layout_run for the reader's runs of lines.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "reader/egi_sample.h"
#include "numeric/eight_bytes.h"
#include "reader/line/byte_classes.h"
#include "reader/line/digit_conversion.h"
#include "reader/line/line_layout.h"
#include "numeric/powers_of_ten.h"
#include "platform/processor.h"

namespace quorvel {

// The bytes the fast path may read around a line's start: from field_lead
// bytes before it (a number's field) to fast_path_reach after it (the
// window, and the field of a number whose point is its last byte).
inline constexpr std::size_t fast_path_lead = field_lead;
inline constexpr std::size_t fast_path_reach = window_size + field_trail;

// The fast path's state: the layout of the last line it read whole, with
// that line's length and the places of its numbers, for the lines after it;
// and whether the fast path is resting.
struct FastPathState {
    std::size_t length = 0;    // bytes, the line end included; 0: none yet
    LineLayout layout;
    NumberFields fields;
    bool units_known = false;          // att1 and att2 have their units
    bool time_units_known = false;     // and the time tag

    // Learning a layout, and checking lines against it, costs more than the
    // general scanner's reading of a line when layouts change from line to
    // line: after unused_limit layouts in a row that no next line shared, the
    // fast path rests, and learns a layout (and checks the line after it) only
    // every rest_lines lines, until one is shared again.
    static constexpr int unused_limit = 2;
    static constexpr int rest_lines = 32;
    int unused = 0;       // attempts since a line last fitted a layout, up to unused_limit
    int resting = 0;      // lines since the last attempt, while resting
    bool fresh = false;   // learnt from the line before: the next is checked
};

// The transitions of the state, in the order a line meets them. The note_
// and count_ ones change it; the others only look.

// Whether the next line is checked against the kept layout: while not
// resting, and right after a layout was learnt.
[[gnu::always_inline]] inline bool checks_kept_layout(const FastPathState& state) {
    return state.unused < FastPathState::unused_limit || state.fresh;
}

// Notes that a line, or a run of lines, fitted the kept layout: the fast
// path does not rest.
[[gnu::always_inline]] inline void note_fit(FastPathState& state) { state.unused = 0; }

// Counts a line that did not fit, while resting: true when it is declined
// unread, all but every rest_lines-th line.
[[gnu::always_inline]] inline bool count_rest(FastPathState& state) {
    return state.unused >= FastPathState::unused_limit && ++state.resting < FastPathState::rest_lines;
}

// Notes an attempt to learn a layout from a line. Past the limit the count
// says no more, and it must not run on over a file whose layouts never repeat.
[[gnu::always_inline]] inline void note_attempt(FastPathState& state) {
    state.resting = 0;
    if (state.unused < FastPathState::unused_limit) {
        ++state.unused;
    }
}

// Notes the attempt's outcome: a layout learnt is checked on the next line.
[[gnu::always_inline]] inline void note_learnt(FastPathState& state) { state.fresh = state.length != 0; }

struct FastLine {
    std::size_t length;   // bytes taken, the line end included; 0: declined
    bool ends_in_cr;      // a lone CR ended it: an LF that follows belongs to it
};

namespace detail {

// The line's four numbers into the sample, and the units of those whose
// fields the record may take from them, with the vector code of the form V.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline void read_numbers(const char* line, const FastPathState& state, EgiSample& sample) {
    std::array<double, 4> numbers;
    std::array<double, 4> units;
#if defined(QUORVEL_AVX2)
    if constexpr (V == Vectors::avx2) {
        avx2::convert_numbers(line, state.fields, numbers, units);
    } else
#endif
    {
        convert_numbers(line, state.fields, numbers, units);
    }
    sample.time = numbers[0];
    sample.att1 = numbers[1];
    sample.att2 = numbers[2];
    sample.att3 = numbers[3];
    sample.units_known = state.units_known;
    sample.att1_units = units[1];
    sample.att2_units = units[2];
    sample.time_units_known = state.time_units_known;
    sample.time_units = units[0];
}

// 0x0F in each byte of a 16-byte field whose bit is set in bits.
inline void digit_bytes_of(std::array<unsigned char, field_size>& field, std::uint32_t bits) {
    char* const out = reinterpret_cast<char*>(field.data());
    for (std::size_t half = 0; half < 2; ++half) {
        // Each bit copied into every byte, then kept in its own byte alone:
        // a byte is nonzero where its bit is set (Hacker's Delight, 6-1).
        const std::uint64_t spread = every_byte * ((bits >> (8 * half)) & 0xFFU) & 0x8040201008040201U;
        store_eight(out + 8 * half, ((~zero_bytes(spread) & 0x8080808080808080U) >> 7) * 0x0F);
    }
}

// The line read from its masks; on success its layout becomes the kept one.
// The layout is built in the kept one itself, so that is given up first: a
// declined line leaves none.
[[gnu::noinline]] inline FastLine learn_layout(const char* line, FastPathState& state, EgiSample& sample) {
    FastLine result{0, false};
    state.length = 0;
    const WindowMasks masks = classify(line);
    const std::uint64_t others = ~masks.valid;
    if (others == 0) {
        return result;   // longer than the window
    }
    const int text_end = std::countr_zero(others);   // the first byte that is no number or blank
    const std::uint64_t inside = (std::uint64_t{1} << text_end) - 1;
    const std::uint64_t body = masks.number_body & inside;
    std::uint64_t starts = body & ~(body << 1);
    std::uint64_t lasts = body & ~(body >> 1);
    // A '-' stands only right before a number's body, as its sign.
    bool taken = (masks.minus & inside & ~(starts >> 1)) == 0;
    std::uint64_t beyond_third = starts & (starts - 1);
    beyond_third &= beyond_third - 1;
    beyond_third &= beyond_third - 1;
    taken = taken && beyond_third != 0 && (beyond_third & (beyond_third - 1)) == 0;   // four numbers

    NumberFields& fields = state.fields;
    state.units_known = fields_from_units;
    state.time_units_known = fields_from_units;
    const std::uint64_t signs = masks.minus << 1;   // a sign's bit moved onto its number's first body byte
    for (std::size_t index = 0; index < 4; ++index) {
        if (!taken) {
            return result;
        }
        const int first = std::countr_zero(starts);
        const int last = std::countr_zero(lasts);
        starts &= starts - 1;
        lasts &= lasts - 1;
        const std::uint64_t span = (std::uint64_t{2} << last) - (std::uint64_t{1} << first);
        const std::uint64_t dots = masks.dot & span;
        const int point = dots != 0 ? std::countr_zero(dots) : last + 1;
        const int whole_digits = point - first;
        const int fraction_digits = dots != 0 ? last - point : 0;
        // Up to 15 digits make units below 10^15 (fields in NumberFields).
        taken = (dots & (dots - 1)) == 0 && whole_digits <= 8 && fraction_digits <= 8 &&
                static_cast<unsigned>(whole_digits + fraction_digits - 1) < 15U;
        const bool eight_decimals = fraction_digits == 8;
        const int start = point - (eight_decimals ? 7 : 8);
        const std::uint64_t digits = span & ~dots;
        fields.starts[index] = start;
        digit_bytes_of(fields.digits[index],
                       static_cast<std::uint32_t>((start >= 0 ? digits >> start : digits << -start) & 0xFFFFU));
        fields.powers[index] = eight_decimals ? 1e8 : 1e7;
        fields.signs[index] = ((signs >> first) & 1U) << 63;
        // att1 and att2 have their units of 10^-7 with at most seven
        // decimals, the time tag its microseconds with at most six.
        if (index == 0) {
            state.time_units_known = state.time_units_known && fraction_digits <= time_unit_decimals;
        } else if (index <= 2) {
            state.units_known = state.units_known && fraction_digits <= attitude_unit_decimals;
        }
    }
    if (!taken) {
        return result;
    }

    const char end = line[text_end];
    if (end == '\n') {
        result.length = static_cast<std::size_t>(text_end) + 1;
    } else if (end == '\r') {
        const bool crlf = line[text_end + 1] == '\n';
        result.length = static_cast<std::size_t>(text_end) + (crlf ? 2 : 1);
        result.ends_in_cr = !crlf;
    } else {
        return result;
    }
    read_numbers(line, state, sample);   // reader path: a layout learnt
    // A lone CR's layout is not kept: whether an LF follows is part of the
    // line's end, not of its layout. Nor is that of a CR LF right at the
    // window's end, whose LF lies outside the layout.
    state.length = result.ends_in_cr || result.length > window_size ? 0 : result.length;
    if (state.length != 0) {
        make_layout(line, state.length, state.layout);
    }
    return result;
}

}  // namespace detail

// Whether the line at line[0] has the layout, under the conditions of
// read_fast_line, with the vector code of the form V.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline bool fits_layout_in(const char* line, const LineLayout& layout) {
#if defined(QUORVEL_AVX2)
    if constexpr (V == Vectors::avx2) {
        return avx2::fits_layout(line, layout);
    }
#endif
    return fits_layout(line, layout);
}

// Whether the line at line[0] has the kept layout.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline bool fits_kept_layout(const char* line, const FastPathState& state) {
    return state.length != 0 && fits_layout_in<V>(line, state.layout);
}

// The numbers of a line that fits the kept layout.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline void read_layout_line(const char* line, const FastPathState& state, EgiSample& sample) {
    detail::read_numbers<V>(line, state, sample);
}

// Reads the line at line[0] into sample, where line[0..fast_path_reach) is
// readable and the data ends in a byte that is neither a number body nor a
// blank (the reader's NUL sentinel), so that no stale byte after it can be
// taken. A declined line leaves sample as it was; so does a line the fast
// path rests on, which is declined unread.
[[gnu::always_inline]] inline FastLine read_fast_line(const char* line, FastPathState& state, EgiSample& sample) {
    const bool check = checks_kept_layout(state);
    state.fresh = false;
    if (check && fits_kept_layout(line, state)) {
        note_fit(state);
        read_layout_line(line, state, sample);   // reader path: the kept layout, one line
        return FastLine{state.length, false};
    }
    if (count_rest(state)) {
        return FastLine{0, false};
    }
    note_attempt(state);
    const FastLine result = detail::learn_layout(line, state, sample);
    note_learnt(state);
    return result;
}

// Whether the kept layout gives the units of the time tag, att1 and att2:
// all four fields of a record that change come from them.
[[gnu::always_inline]] inline bool has_field_units(const FastPathState& state) {
    return state.length != 0 && state.units_known && state.time_units_known;
}

// The run of lines of the kept layout at buffer[pos], each handed to take
// (its start), in order, for indexes count to capacity - 1, while each line
// starts at or before last_start; pos moves past them. Returns the count
// after the run: count itself when the line at pos is left to
// read_fast_line or the general scanner.
template <Vectors V = Vectors::baseline, typename Take>
[[gnu::always_inline]] inline std::size_t take_layout_run(const char* buffer, std::size_t& pos, std::size_t last_start,
                                                          FastPathState& state, std::size_t count, std::size_t capacity,
                                                          Take&& take) {
    const std::size_t run_start = count;
    // Locals, as take may store through a char pointer. Every line of the
    // run has the layout's length, so the lines that start at or before
    // last_start are counted in advance, and the loop runs to the last
    // one's end.
    const std::size_t length = state.length;
    if (checks_kept_layout(state) && length != 0 && pos <= last_start) {
        const char* const first = buffer + pos;
        const char* const end = first + std::min(capacity - count, (last_start - pos) / length + 1) * length;
        const char* line = first;
        while (line != end && fits_layout_in<V>(line, state.layout)) {
            take(line);
            line += length;
        }
        pos += static_cast<std::size_t>(line - first);
        count += static_cast<std::size_t>(line - first) / length;
    }
    if (count != run_start) {
        note_fit(state);
    }
    return count;
}

// take_layout_run reading the lines into samples from samples[count] on.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline std::size_t read_layout_run(const char* buffer, std::size_t& pos, std::size_t last_start,
                                                          FastPathState& state, EgiSample* samples, std::size_t count,
                                                          std::size_t capacity) {
    EgiSample* sample = samples + count;
    const auto read_line = [&](const char* line) {
        read_layout_line<V>(line, state, *sample++);   // reader path: the kept layout, in a run
    };
    return take_layout_run<V>(buffer, pos, last_start, state, count, capacity, read_line);
}

}  // namespace quorvel
