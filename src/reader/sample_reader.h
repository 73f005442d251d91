// Reads egi sample lines from a file descriptor in large blocks into one fixed
// buffer: one sample per line, four numbers each, the rest of a line skipped.
//
// Line ends: LF, CR LF, and a lone CR where it follows a line's fourth number
// or stands between lines. Before a line's fourth number a CR is white space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/buffered_output.h"
#include "reader/egi_sample.h"
#include "reader/number_scanner.h"
#include "reader/line/fast_path.h"

namespace quorvel {

// What a read met: ok when it met neither the end of the input nor a fault
// (next_sample read a sample); stopped when before_read said to read no
// more, the line in progress left unread.
enum class ReadStatus { ok, end_of_input, bad_line, read_error, stopped };

// Called before each read of the input with its context, and whether that
// read may wait for data to come; false stops the reading there.
using BeforeRead = bool (*)(void* context, bool may_wait);

enum class LineFault {
    none,
    line_ended,         // the line ended before its fourth number
    input_ended,        // the input ended before the line's fourth number
    not_a_number,
    out_of_range,
    number_too_long,    // a number longer than max_number_length
    byte_order_mark,
};

struct SampleReader {
    // The longest number converted; the buffer holds one more character, so
    // that a number of exactly this length can be seen to end.
    static constexpr std::size_t max_number_length = std::size_t{1} << 20;
    static constexpr std::size_t capacity = max_number_length + 1;
    static constexpr std::size_t default_block_size = platform::text_block_size;
    static constexpr std::size_t head_size = 64;
    // A bad line is read on until this much of it, and the two bytes after
    // it, are in the buffer (or the line or the input ends), so that a report
    // can show its start and tell whether it goes on.
    static constexpr std::size_t excerpt_length = 40;

    int fd = -1;
    std::size_t block_size = default_block_size;

    // Unread data is buffer[begin, end); see storage.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool input_done = false;   // end of file, a Ctrl-Z byte, or a read error
    bool after_cr = false;     // the last line end was a CR: an LF next belongs to it
    int read_errno = 0;

    std::uint64_t lines_completed = 0;
    std::uint64_t line_number = 0;   // line of the bad line, once next_sample reports one

    // Where the current line's text starts, for the report of a bad line.
    // When a refill drops it from the buffer, its first bytes move to head.
    static constexpr std::size_t no_line = static_cast<std::size_t>(-1);
    std::size_t line_start = no_line;
    std::size_t head_length = 0;
    std::array<char, head_size> head{};

    FastPathState fast_path;   // what the fast path keeps from line to line

    LineFault fault = LineFault::none;
    int numbers_read = 0;   // numbers of the bad line read before the fault

    // The sentinel, and room for the scanner to read a word from it.
    static constexpr std::size_t padding = 8;
    static constexpr std::size_t buffer_size = capacity + padding;
    // The last line start from which the fast path may read its reach.
    static constexpr std::size_t last_fast_line_start = buffer_size - fast_path_reach;
    static_assert(padding >= 1, "a full buffer has its sentinel");
    static_assert(buffer_size >= fast_path_reach, "the fast path's reach fits in the buffer");

    // The buffer (buffer_data) starts lead bytes into the storage: the fast
    // path reads from fast_path_lead bytes before a line's start, which may
    // be the buffer's start. buffer[end] is a NUL that stops every scan
    // without a bounds test, so that no byte after the data is taken, though
    // the scanner reads words and the fast path fast_path_reach bytes from a
    // line's start, past end (it declines a line that starts after
    // last_fast_line_start). Those bytes, and the lead, must hold values: a
    // reader lives in static storage or is value-initialised (make_unique,
    // new SampleReader()), which zeroes them. No initialiser here: it would
    // write the whole megabyte at every start.
    static constexpr std::size_t lead = fast_path_lead;
    std::array<char, lead + buffer_size> storage;

    // Set by the run: an input that can wait (may_wait) is read through
    // platform::read_waiting when no data is ready, and before_read, once
    // the records have begun, is asked before each read. After storage, so
    // that the buffer keeps its place in the reader.
    BeforeRead before_read = nullptr;
    void* before_read_context = nullptr;
    bool may_wait = false;
    // The last sample's line goes on past the data read: the rest of it is
    // skipped at the next call. A line whose four numbers are read gives its
    // sample before the run waits for the rest of it.
    bool in_tail = false;
};

inline char* buffer_data(SampleReader& reader) { return reader.storage.data() + SampleReader::lead; }
inline const char* buffer_data(const SampleReader& reader) { return reader.storage.data() + SampleReader::lead; }

// Binds the reader to an open descriptor. block_size is the largest read
// request; tests set it to a few bytes.
void attach(SampleReader& reader, int fd, std::size_t block_size = SampleReader::default_block_size);

// Reads the next sample line with the general scanner, skipping blank
// lines: the lines no stretch took.
ReadStatus next_sample(SampleReader& reader, EgiSample& sample);

// The stretch of lines at the reader's position, its first line to be tried
// with the current layout (none when no line has been taken yet); first is
// null where no stretch can start: at a blank line, at the end of the data
// read, or too near the buffer's end for the line to be read whole. The LF
// of a CR LF whose CR ended the line before is passed over first: it is
// part of that line's end.
LayoutStretch layout_stretch(SampleReader& reader);

// Makes a layout of the line at the reader's position, the start of the
// stretch just given, the current one: one kept with its key (key may be
// the line's own, or empty), or one learnt from it. False when the line is
// declined: the general scanner reads it.
bool choose_layout(SampleReader& reader, const LineKey& key);

// Moves the reader past the first lines of the stretch just given, which a
// form took (bytes long in all): each fitted a layout, so each ended in LF.
// current is the layout the form leaves for the next line.
inline void take_stretch_lines(SampleReader& reader, std::size_t lines, std::size_t bytes, const KeptLayout* current) {
    if (lines != 0) {
        reader.begin += bytes;
        reader.lines_completed += lines;
        reader.after_cr = false;
    }
    note_taken(reader.fast_path, lines, current);
}

// What the reader still holds of the bad line, from its start: the whole line
// while it is in the buffer, else the head kept of it; and whether more of
// the line may follow what it holds.
struct BadLineText {
    std::string_view text;
    bool may_go_on = false;
};
BadLineText bad_line_text(const SampleReader& reader);

}  // namespace quorvel
