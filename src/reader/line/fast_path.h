// The reader's fast path for the lines a recorder writes: four decimals
// such as "224712.010 -1.0333432 0.5 87.6543210", separated by spaces or tabs
// (or only by the next number's sign), with blanks before the first or any
// further columns after the fourth (skipped to the line end, as the general
// scanner skips them), ending in LF or CR LF. The line's 64-byte window is
// classified eight bytes at a time and its numbers are found from the bit
// masks, with no test per byte. The layouts of the lines learnt are kept, a
// few side by side (a recorder changes one only when a value gains a digit or
// a sign, and often changes it back), and the lines that fit them make a
// stretch, which the hot loop checks line by line against a layout, finds
// the layout of a line that does not fit the one before by the line's key,
// and converts straight from the buffer.
//
// A layout is learnt only when its reading is beyond doubt: each number is
// an optional '-', at most 8 digits, an optional '.' and at most 8 more
// digits, 15 digits at most in all. Anything else (a '+', an exponent,
// longer numbers, fewer than four numbers, other text before the fourth's
// end, a NUL or Ctrl-Z in the tail, a line longer than the window, a lone CR
// as its end) is declined, and the general scanner reads the line from its
// start; either way a line gives the same values. Where learning does not
// pay (layouts that no later line shares, lines declined), it is spared for
// a while: FastPathState::waste.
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

// A line's key: bit i of nondigits set where its byte i is no digit, and of
// minus where it is a '-', for its bytes up to its first LF (the whole window
// when it has none). Lines of one layout share their key, and a key names at
// most a few layouts (those that differ in a blank, a point or a tab at the
// same place), so that a line finds its layout among those kept by its key.
// Every form computes it in its own code, these same bits.
struct LineKey {
    std::uint64_t nondigits = 0;   // 0 for no line: every line has its LF, or no digit
    std::uint64_t minus = 0;
};

inline bool operator==(const LineKey& a, const LineKey& b) {
    return a.nondigits == b.nondigits && a.minus == b.minus;
}

// The key of the line at line[0], where line[0, window_size) is readable.
inline LineKey line_key(const char* line) {
    std::uint64_t nondigits = 0;
    std::uint64_t minus = 0;
    std::uint64_t feeds = 0;
    for (int part = 0; part < 8; ++part) {
        const std::uint64_t word = load_eight(line + 8 * part);
        const int shift = 8 * part;
        nondigits |= std::uint64_t{byte_bits(~digit_flags(word) & 0x8080808080808080U)} << shift;
        minus |= std::uint64_t{byte_bits(byte_flags(word, '-'))} << shift;
        feeds |= std::uint64_t{byte_bits(byte_flags(word, '\n'))} << shift;
    }
    const std::uint64_t through_feed = feeds ^ (feeds - 1);   // up to the first LF, all when none
    return {nondigits & through_feed, minus & through_feed};
}

// A layout the fast path keeps: learnt from a line, with that line's length,
// the places of its numbers and its key.
struct KeptLayout {
    LineLayout layout;
    NumberPlaces places;
    LineKey key;
    std::size_t length = 0;     // bytes, the line end included; 0: nothing kept
    bool field_units = false;   // has_field_units(places): the vector forms' rules take it
};

// The fast path's state: the layouts of recent lines, found by their key in
// a small set-associative table (a recorder's file has a handful: one value's
// sign or width changes, and the file goes back and forth between them), the
// one the last line fitted, and the keys of lines that were declined.
//
// The state changes only through the transitions below (kept_layout_for,
// note_taken, note_waste, spares_line); the forms read it.
struct FastPathState {
    static constexpr std::size_t sets = 16;
    static constexpr std::size_t ways = 4;
    std::array<KeptLayout, sets * ways> kept;
    std::array<std::uint8_t, sets> next_way{};   // the way learnt into next, in turn
    const KeptLayout* current = nullptr;          // the layout of the last line taken

    // A line declined is read by the general scanner; another line of its key
    // is not learnt again, as learning costs more than that reading, but for
    // every retry_lines-th, in case it differs from the one declined in a
    // byte the key does not show.
    static constexpr std::uint32_t retry_lines = 64;
    struct Declined {
        LineKey key;
        std::uint32_t lines = 0;
    };
    std::array<Declined, sets> declined{};

    // Learning pays only while what is learnt is shared. A tail whose text
    // changes on every line (a status word in hex) makes a layout of nearly
    // every line, each taking its own line alone, and numbers beyond the
    // digit rules whose signs and widths change make a new key to decline at
    // nearly every line. waste counts two for each such layout or line
    // declined and takes one off for each stretch of more than one line:
    // once it reaches waste_limit, a line that fits no kept layout is learnt
    // only every retry_lines-th time, the others read by the general
    // scanner, until stretches bring it back to zero. A recorder's layouts
    // each take many lines, and keep it at zero.
    static constexpr std::uint32_t waste_limit = 32;
    std::uint32_t waste = 0;
    bool sparing = false;               // waste reached the limit and is not back to zero
    std::uint32_t spared = 0;           // lines not learnt while sparing
    bool learnt_last = false;           // the current layout was learnt for the stretch just given
};

// The set a key's layouts are kept in: the product's top bits mix every bit
// of both masks (Fibonacci hashing).
[[gnu::always_inline]] inline std::size_t key_set(const LineKey& key) {
    const std::uint64_t mixed = (key.nondigits ^ (key.minus * 0xC2B2AE3D27D4EB4FU)) * 0x9E3779B97F4A7C15U;
    return static_cast<std::size_t>(mixed >> 60);
}

// The first layout kept with the key after the way given (from -1), or
// null: a form checks the line against each in turn.
[[gnu::always_inline]] inline const KeptLayout* find_kept_layout(const KeptLayout* kept, const LineKey& key,
                                                                 const KeptLayout* after = nullptr) {
    const KeptLayout* const set = kept + key_set(key) * FastPathState::ways;
    for (const KeptLayout* way = after != nullptr ? after + 1 : set; way != set + FastPathState::ways; ++way) {
        if (way->key == key && way->length != 0) {
            return way;
        }
    }
    return nullptr;
}

// The kept layout the line at line[0] fits, looked up by its key, or null.
inline const KeptLayout* fitting_kept_layout(const KeptLayout* kept, const char* line) {
    const LineKey key = line_key(line);
    for (const KeptLayout* found = find_kept_layout(kept, key); found != nullptr;
         found = find_kept_layout(kept, key, found)) {
        if (fits_layout(line, found->layout)) {
            return found;
        }
    }
    return nullptr;
}

// Counts a learning that did not pay: a layout that took its own line alone,
// or a line declined.
inline void note_waste(FastPathState& state) {
    state.waste = state.waste + 2 < FastPathState::waste_limit ? state.waste + 2 : FastPathState::waste_limit;
    state.sparing = state.sparing || state.waste == FastPathState::waste_limit;
}

// Whether a line that does not fit the layout before it is to go to the
// general scanner unlooked-at, while learning does not pay: all but every
// retry_lines-th. A form has looked its key up among the kept layouts
// already.
inline bool spares_line(FastPathState& state) {
    return state.sparing && ++state.spared % FastPathState::retry_lines != 0;
}

// Notes what a stretch took: its lines, and the layout the next line fits.
inline void note_taken(FastPathState& state, std::size_t lines, const KeptLayout* layout) {
    state.current = layout;
    if (state.learnt_last && lines <= 1) {
        note_waste(state);
    } else if (lines > 1 && state.waste != 0) {
        --state.waste;
        state.sparing = state.sparing && state.waste != 0;
    }
    state.learnt_last = false;
}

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

// Learns the layout of the line at line[0] into kept, where line[-fast_path_lead
// .. fast_path_reach) is readable and the data ends in a byte that is no
// number body, blank or tail byte (the reader's NUL sentinel), so that no
// stale byte after it can be taken. On success kept holds the layout, the
// line's length and key; a declined line leaves kept empty (length 0).
inline void learn_layout(const char* line, KeptLayout& kept) {
    kept.length = 0;
    kept.key = {};
    const WindowMasks masks = classify(line);
    const std::uint64_t body = masks.number_body;
    std::uint64_t starts = body & ~(body << 1);
    std::uint64_t lasts = body & ~(body >> 1);
    if (std::popcount(starts) < 4) {
        return;
    }
    // The four numbers are the first four bodies; what follows the fourth is
    // the line's tail, which the general scanner skips to the line end.
    std::uint64_t fourth_last = lasts;
    for (int i = 0; i < 3; ++i) {
        fourth_last &= fourth_last - 1;
    }
    const int numbers_end = std::countr_zero(fourth_last) + 1;   // the byte after the fourth number
    if (numbers_end >= static_cast<int>(window_size)) {
        return;
    }
    const std::uint64_t inside = (std::uint64_t{1} << numbers_end) - 1;
    // Up to the fourth number, only numbers and blanks, and a '-' only right
    // before a number's body, as its sign.
    bool taken = (~masks.valid & inside) == 0 && (masks.minus & inside & ~(starts >> 1)) == 0;
    // An exponent would go on the fourth number.
    const char after = line[numbers_end];
    taken = taken && after != 'e' && after != 'E';

    NumberPlaces& places = kept.places;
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
    // The tail ends at the first LF or CR, as the general scanner's skip
    // does. A NUL or a Ctrl-Z in it is declined (the skip reads past a NUL of
    // the input, and the data may end at either); so is a lone CR, whether an
    // LF follows being part of the line's end, not of its layout, and a CR LF
    // right at the window's end, whose LF lies outside the layout.
    std::size_t end = static_cast<std::size_t>(numbers_end);
    while (end < window_size && line[end] != '\n' && line[end] != '\r' && line[end] != '\0' && line[end] != '\x1a') {
        ++end;
    }
    std::size_t length = 0;
    if (end < window_size && line[end] == '\n') {
        length = end + 1;
    } else if (end + 1 < window_size && line[end] == '\r' && line[end + 1] == '\n') {
        length = end + 2;
    }
    if (length != 0) {
        make_layout(line, length, kept.layout);
        kept.length = length;
        kept.key = line_key(line);
        kept.field_units = has_field_units(places);
    }
}

// Makes the layout of the line at line[0] the current one (line as for
// learn_layout): the first kept layout of its key that it fits, else one
// learnt from it into its set, in place of the set's oldest (layouts that
// differ only in a blank, tab or point at the same place share a key, and
// are kept side by side). Returns null, the state's layouts unchanged, when no layout
// is kept for the line and it is declined; complete says whether the line
// ends within the data, so that its key is noted as declined.
inline const KeptLayout* kept_layout_for(FastPathState& state, const char* line, LineKey key, bool complete) {
    if (key.nondigits == 0) {
        key = line_key(line);
    }
    const std::size_t set = key_set(key);
    KeptLayout* const ways = state.kept.data() + set * FastPathState::ways;
    for (std::size_t way = 0; way < FastPathState::ways; ++way) {
        if (ways[way].length != 0 && ways[way].key == key && fits_layout(line, ways[way].layout)) {
            state.current = ways + way;
            return ways + way;
        }
    }
    FastPathState::Declined& declined = state.declined[set];
    if (declined.key == key && ++declined.lines % FastPathState::retry_lines != 0) {
        note_waste(state);
        return nullptr;
    }
    std::size_t victim = state.next_way[set];
    if (ways + victim == state.current) {
        victim = (victim + 1) % FastPathState::ways;
    }
    state.next_way[set] = static_cast<std::uint8_t>((victim + 1) % FastPathState::ways);
    KeptLayout& learnt = ways[victim];
    if (state.current == &learnt) {
        state.current = nullptr;
    }
    learn_layout(line, learnt);
    if (learnt.length == 0) {
        note_waste(state);
        if (complete && declined.key != key) {
            declined = {key, 0};
        }
        return nullptr;
    }
    state.current = &learnt;
    state.learnt_last = true;
    return &learnt;
}

// The lines at the reader's position that the fast path may take: each fits
// one of the kept layouts, and follows the one before at that layout's
// length. A form of the hot loop takes, in order, those that fit (it checks
// each, and finds a line's layout among the kept ones by its key), as long as
// they start at most at last_start and it has places for their records; the
// reader is then moved past them (take_stretch_lines).
struct LayoutStretch {
    const char* first = nullptr;              // the first line's start; null: no stretch
    const char* last_start = nullptr;         // the last line start from which the fast path may read
    std::size_t most_records = 0;             // the places left for records
    const KeptLayout* kept = nullptr;         // FastPathState::kept
    const KeptLayout* layout = nullptr;       // the layout the first line fits
};

}  // namespace quorvel
