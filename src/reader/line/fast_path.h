// The reader's fast path for the lines a recorder writes: four decimals
// such as "224712.010 -1.0333432 0.5 87.6543210", separated by spaces or tabs
// (or only by the next number's sign), ending in LF or CR LF. The line's
// 64-byte window is classified eight bytes at a time and its numbers are
// found from the bit masks, with no test per byte. The layout of a line
// learnt is kept, and the lines after it of the same layout (a recorder
// changes it only when a value gains a digit or a sign) make a stretch, which
// the hot loop checks line by line against the layout and converts straight
// from the buffer.
//
// A layout is learnt only when its reading is beyond doubt: each number is
// an optional '-', at most 8 digits, an optional '.' and at most 8 more
// digits, 15 digits at most in all. Anything else (a '+', an exponent,
// longer numbers, more or fewer than four numbers, other text after them, a
// line longer than the window, a lone CR as its end) is declined, and the
// general scanner reads the line from its start; either way a line gives
// the same values.
//
// When the kept layout is tried, and when the fast path rests, is decided
// here alone: FastPathState and the transitions below it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "numeric/eight_bytes.h"
#include "reader/line/byte_classes.h"
#include "reader/line/line_layout.h"
#include "reader/line/number_places.h"

namespace quorvel {

// The bytes the fast path may read around a line's start: from digit_lead
// bytes before it (a number's digit window) to fast_path_reach after it (the
// line's window, and the digit window of a number whose point is its last
// byte).
inline constexpr std::size_t fast_path_lead = digit_lead;
inline constexpr std::size_t fast_path_reach = window_size + digit_trail;

// The fast path's state: the layout of the last line it learnt, with that
// line's length and the places of its numbers, for the lines after it; and
// whether the fast path is resting.
struct FastPathState {
    std::size_t length = 0;    // bytes, the line end included; 0: no layout kept
    LineLayout layout;
    NumberPlaces places;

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
inline bool checks_kept_layout(const FastPathState& state) {
    return state.unused < FastPathState::unused_limit || state.fresh;
}

// Notes that a line, or a stretch of lines, fitted the kept layout: the fast
// path does not rest.
inline void note_fit(FastPathState& state) { state.unused = 0; }

// Counts a line that did not fit, while resting: true when it is declined
// unread, all but every rest_lines-th line.
inline bool count_rest(FastPathState& state) {
    return state.unused >= FastPathState::unused_limit && ++state.resting < FastPathState::rest_lines;
}

// Notes an attempt to learn a layout from a line. Past the limit the count
// says no more, and it must not run on over a file whose layouts never repeat.
inline void note_attempt(FastPathState& state) {
    state.resting = 0;
    if (state.unused < FastPathState::unused_limit) {
        ++state.unused;
    }
}

// Notes the attempt's outcome: a layout learnt is checked on the next line.
inline void note_learnt(FastPathState& state) { state.fresh = state.length != 0; }

namespace detail {

// 0x0F in each byte of a digit window whose bit is set in bits.
inline void digit_bytes_of(std::array<unsigned char, digit_window_size>& window, std::uint32_t bits) {
    char* const out = reinterpret_cast<char*>(window.data());
    for (std::size_t half = 0; half < 2; ++half) {
        // Each bit copied into every byte, then kept in its own byte alone:
        // a byte is nonzero where its bit is set (Hacker's Delight, 6-1).
        const std::uint64_t spread = every_byte * ((bits >> (8 * half)) & 0xFFU) & 0x8040201008040201U;
        store_eight(out + 8 * half, ((~zero_bytes(spread) & 0x8080808080808080U) >> 7) * 0x0F);
    }
}

}  // namespace detail

// Learns the layout of the line at line[0], where line[-fast_path_lead ..
// fast_path_reach) is readable and the data ends in a byte that is neither
// a number body nor a blank (the reader's NUL sentinel), so that no stale
// byte after it can be taken. On success the layout is kept, with the line's
// length; a declined line leaves none (state.length is 0). The layout is
// built in the kept one itself, so that is given up first.
inline void learn_layout(const char* line, FastPathState& state) {
    state.length = 0;
    const WindowMasks masks = classify(line);
    const std::uint64_t others = ~masks.valid;
    if (others == 0) {
        return;   // longer than the window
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

    NumberPlaces& places = state.places;
    const std::uint64_t signs = masks.minus << 1;   // a sign's bit moved onto its number's first body byte
    for (std::size_t index = 0; index < 4; ++index) {
        if (!taken) {
            return;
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
        // Up to 15 digits make units below 10^15 (NumberPlaces).
        taken = (dots & (dots - 1)) == 0 && whole_digits <= 8 && fraction_digits <= max_decimals &&
                static_cast<unsigned>(whole_digits + fraction_digits - 1) < 15U;
        const bool eight_decimals = fraction_digits == 8;
        const int start = point - (eight_decimals ? 7 : 8);
        const std::uint64_t digits = span & ~dots;
        places.starts[index] = start;
        detail::digit_bytes_of(places.digits[index],
                               static_cast<std::uint32_t>((start >= 0 ? digits >> start : digits << -start) & 0xFFFFU));
        places.powers[index] = eight_decimals ? 1e8 : 1e7;
        places.signs[index] = ((signs >> first) & 1U) << 63;
        places.decimals[index] = fraction_digits;
    }
    if (!taken) {
        return;
    }
    // A lone CR's layout is not kept: whether an LF follows is part of the
    // line's end, not of its layout. Nor is that of a CR LF right at the
    // window's end, whose LF lies outside the layout.
    const char end = line[text_end];
    std::size_t length = 0;
    if (end == '\n') {
        length = static_cast<std::size_t>(text_end) + 1;
    } else if (end == '\r' && line[text_end + 1] == '\n') {
        length = static_cast<std::size_t>(text_end) + 2;
    }
    if (length != 0 && length <= window_size) {
        make_layout(line, length, state.layout);
        state.length = length;
    }
}

// The lines at the reader's position that may share the kept layout: every
// line of a stretch has the layout's length, so they follow each other at that
// stride. A form of the hot loop takes, in order, those that fit the layout
// (it checks each), and the reader is then moved past them
// (take_stretch_lines).
struct LayoutStretch {
    const char* first = nullptr;            // the first line's start
    std::size_t length = 0;                 // every line's length, its line end included
    std::size_t most_lines = 0;             // lines that start where the fast path may read them; 0: no stretch
    const LineLayout* layout = nullptr;
    const NumberPlaces* places = nullptr;
};

}  // namespace quorvel
