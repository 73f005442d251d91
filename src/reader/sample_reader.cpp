#include "reader/sample_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/platform.h"

namespace quorvel {

namespace {

constexpr std::array<bool, 256> byte_table(std::initializer_list<char> members) {
    std::array<bool, 256> table{};
    for (const char c : members) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}
constexpr std::array<bool, 256> space_table = byte_table({' ', '\t', '\n', '\v', '\f', '\r'});
// What stops the skip over the rest of a line: a line end, a NUL that may be
// the buffer's sentinel, or a Ctrl-Z that may end the input.
constexpr std::array<bool, 256> tail_stop_table = byte_table({'\n', '\r', '\0', '\x1a'});

inline bool is_space(char c) { return space_table[static_cast<unsigned char>(c)]; }
inline bool is_blank(char c) { return c != '\n' && is_space(c); }
inline bool stops_tail(char c) { return tail_stop_table[static_cast<unsigned char>(c)]; }

// Text mode: a Ctrl-Z byte ends the input wherever it stands. The blocks
// read are not searched for one: no stretch of lines takes one (it fits no
// layout), and every loop of the general scanner stops at one as at the
// sentinel, where ends_input_at cuts the data.
constexpr char ctrl_z = '\x1a';

// Ends the input at pos when a Ctrl-Z stands there: the data then ends
// before it, in the sentinel, and nothing more is read.
inline void ends_input_at(SampleReader& reader, std::size_t pos) {
    char* const buffer = buffer_data(reader);
    if (pos < reader.end && buffer[pos] == ctrl_z) {
        reader.end = pos;
        buffer[pos] = '\0';
        reader.input_done = true;
    }
}

enum class Refill { more, ended, full, stopped };

// Moves the unread data from pos on to the front of the buffer and reads one
// more block after it; pos follows the data. stopped, with nothing read,
// when before_read says so. The current line is kept from its
// start while it is short, so that a bad line can be shown; a longer line
// leaves its first bytes in head.
Refill refill(SampleReader& reader, std::size_t& pos) {
    if (reader.input_done) {
        return Refill::ended;
    }
    char* const buffer = buffer_data(reader);
    std::size_t keep_from = pos;
    if (reader.line_start != SampleReader::no_line && reader.line_start < keep_from) {
        if (reader.end - reader.line_start <= SampleReader::capacity / 2) {
            keep_from = reader.line_start;
        } else {
            // Everything from line_start to end belongs to the current line.
            const std::size_t kept = std::min(SampleReader::head_size, reader.end - reader.line_start);
            std::memcpy(reader.head.data(), buffer + reader.line_start, kept);
            reader.head_length = kept;
            reader.line_start = SampleReader::no_line;
        }
    }
    if (reader.line_start != SampleReader::no_line) {
        reader.line_start -= keep_from;
    }
    const std::size_t kept = reader.end - keep_from;
    std::memmove(buffer, buffer + keep_from, kept);
    pos -= keep_from;
    reader.begin = 0;
    reader.end = kept;
    buffer[kept] = '\0';
    if (kept == SampleReader::capacity) {
        return Refill::full;
    }

    // At full speed the next block is there already: only a read that
    // finds none may wait.
    const bool waits = reader.may_wait && !platform::input_ready(reader.fd);
    if (reader.before_read != nullptr && !reader.before_read(reader.before_read_context, waits)) {
        return Refill::stopped;
    }
    const std::size_t request = std::min(reader.block_size, SampleReader::capacity - kept);
    const long long got = waits ? platform::read_waiting(reader.fd, buffer + kept, request)
                                : platform::read_some(reader.fd, buffer + kept, request);
    if (got <= 0) {
        reader.input_done = true;
        reader.read_errno = got < 0 ? errno : 0;
        return Refill::ended;
    }
    reader.end = kept + static_cast<std::size_t>(got);
    buffer[reader.end] = '\0';
    return Refill::more;
}

// What the buffer still holds of the current line, from its start: the line
// itself while it is there, else the head kept of it.
std::string_view line_text(const SampleReader& reader) {
    if (reader.line_start != SampleReader::no_line) {
        return {buffer_data(reader) + reader.line_start, reader.end - reader.line_start};
    }
    return {reader.head.data(), reader.head_length};
}

// Ends the input at the first Ctrl-Z of the current line that the scanner
// has not met, for the report to show no byte after it.
void end_line_at_ctrl_z(SampleReader& reader) {
    if (reader.line_start != SampleReader::no_line) {
        const char* const start = buffer_data(reader) + reader.line_start;
        if (const void* stop = std::memchr(start, ctrl_z, reader.end - reader.line_start)) {
            ends_input_at(reader, reader.line_start + static_cast<std::size_t>(static_cast<const char*>(stop) - start));
        }
    }
}

ReadStatus bad_line(SampleReader& reader, LineFault fault, int numbers_read) {
    // Read on until the excerpt's bytes are all in the buffer, and the two
    // after them that tell whether the line goes on.
    end_line_at_ctrl_z(reader);
    while (reader.line_start != SampleReader::no_line && reader.end - reader.line_start < SampleReader::excerpt_length + 2 &&
           std::memchr(buffer_data(reader) + reader.line_start, '\n', reader.end - reader.line_start) == nullptr) {
        std::size_t pos = reader.end;
        if (refill(reader, pos) != Refill::more) {
            break;
        }
        end_line_at_ctrl_z(reader);
    }
    if (reader.read_errno != 0) {
        return ReadStatus::read_error;
    }
    reader.fault = line_text(reader).starts_with("\xef\xbb\xbf") ? LineFault::byte_order_mark : fault;
    reader.numbers_read = numbers_read;
    return ReadStatus::bad_line;
}

// A blank line, the LF of a CR LF still to come, or the end of the data
// read so far is the general scanner's to skip or read on: no stretch starts
// there, and the fast path's state stays as it is, as for the blank lines
// the scanner skips before a line.
bool starts_no_line(const SampleReader& reader) {
    const char first = buffer_data(reader)[reader.begin];
    return reader.begin >= reader.end || first == '\n' || first == '\r' || first == ctrl_z;
}

// The four numbers of the line at p, when each of the first three is
// followed by blanks (spaces or tabs) and the fourth by the line's end, LF or
// CR LF, or by a blank and further columns up to that end: then every byte
// they take, and the line end, is data (the data ends in a NUL, which is
// neither), so that none of next_sample's checks for the end of the data, a
// refill or a Ctrl-Z between the numbers is needed.
// Returns where the next line starts; nullptr for any other line (a fault
// included), which next_sample reads again from its start, step by step, to
// the same values or to its fault.
[[gnu::always_inline]] inline const char* whole_line_numbers(const char* p, const char* readable_end,
                                                            double (&values)[4]) {
    for (int index = 0; index < 4; ++index) {
        const NumberScan number = detail::scan(p, readable_end);
        if (number.status != NumberStatus::ok) {
            return nullptr;
        }
        values[index] = number.value;
        p = number.stop;
        if (index < 3) {
            if (*p != ' ' && *p != '\t') {
                return nullptr;
            }
            do {
                ++p;
            } while (*p == ' ' || *p == '\t');
        }
    }
    if (*p == ' ' || *p == '\t') {
        // The rest of the line, as skip_tail skips it; a NUL, a Ctrl-Z or a
        // lone CR in it is left to the steps.
        while (!stops_tail(*p)) {
            ++p;
        }
    }
    if (*p == '\n') {
        return p + 1;
    }
    return *p == '\r' && p[1] == '\n' ? p + 2 : nullptr;
}

ReadStatus input_failure(const SampleReader& reader) {
    return reader.read_errno != 0 ? ReadStatus::read_error : ReadStatus::end_of_input;
}

enum class Tail { skipped, waits, stopped, read_error };

// Skips the rest of a line whose four numbers are read, up to its end;
// the sample stands however the reading stops. Where the next read would
// wait, the sample is given first, its record out before the wait, and the
// rest of the line is left to the next call (in_tail), which reads on.
Tail skip_tail(SampleReader& reader, std::size_t& pos, bool may_leave) {
    const char* const buffer = buffer_data(reader);
    for (;;) {
        const char* p = buffer + pos;
        while (!stops_tail(*p)) {
            ++p;
        }
        pos = static_cast<std::size_t>(p - buffer);
        ends_input_at(reader, pos);
        if (pos < reader.end) {
            ++pos;
            if (*p == '\0') {
                continue;   // a NUL byte of the input
            }
            ++reader.lines_completed;
            reader.after_cr = *p == '\r';
            reader.in_tail = false;
            return Tail::skipped;
        }
        if (may_leave && reader.may_wait && !reader.input_done && !platform::input_ready(reader.fd)) {
            reader.in_tail = true;
            return Tail::waits;
        }
        if (const Refill refilled = refill(reader, pos); refilled != Refill::more) {
            reader.in_tail = false;
            return reader.read_errno != 0 ? Tail::read_error : refilled == Refill::stopped ? Tail::stopped : Tail::skipped;
        }
    }
}

}  // namespace

void attach(SampleReader& reader, int fd, std::size_t block_size) {
    reader.fd = fd;
    reader.block_size = std::clamp<std::size_t>(block_size, 1, SampleReader::capacity);
    reader.before_read = nullptr;
    reader.before_read_context = nullptr;
    reader.may_wait = false;
    reader.in_tail = false;
    reader.begin = 0;
    reader.end = 0;
    buffer_data(reader)[0] = '\0';
    reader.input_done = false;
    reader.after_cr = false;
    reader.read_errno = 0;
    reader.lines_completed = 0;
    reader.line_number = 0;
    reader.line_start = SampleReader::no_line;
    reader.head_length = 0;
    reader.fault = LineFault::none;
    reader.numbers_read = 0;
    reader.fast_path = FastPathState{};
}

ReadStatus next_sample(SampleReader& reader, EgiSample& sample) {
    const char* const buffer = buffer_data(reader);
    const char* const readable_end = buffer + SampleReader::buffer_size;
    std::size_t pos = reader.begin;
    if (reader.in_tail) {
        if (const Tail tail = skip_tail(reader, pos, false); tail != Tail::skipped) {
            return tail == Tail::stopped ? ReadStatus::stopped : ReadStatus::read_error;
        }
    }

    // Blank lines and leading white space. Each LF and each CR ends a line,
    // but an LF right after a CR belongs to it.
    for (;;) {
        const char* p = buffer + pos;
        std::uint64_t line_ends = 0;
        bool after_cr = reader.after_cr;
        while (is_space(*p)) {
            const bool cr = *p == '\r';
            line_ends += cr || (*p == '\n' && !after_cr) ? 1 : 0;
            after_cr = cr;
            ++p;
        }
        reader.lines_completed += line_ends;
        reader.after_cr = after_cr;
        pos = static_cast<std::size_t>(p - buffer);
        ends_input_at(reader, pos);
        if (pos < reader.end) {
            break;
        }
        if (const Refill refilled = refill(reader, pos); refilled != Refill::more) {
            return refilled == Refill::stopped ? ReadStatus::stopped : input_failure(reader);
        }
    }
    reader.after_cr = false;
    reader.line_number = reader.lines_completed + 1;

    double values[4];
    if (const char* const line_end = whole_line_numbers(buffer + pos, readable_end, values)) {
        reader.begin = static_cast<std::size_t>(line_end - buffer);
        ++reader.lines_completed;
        sample = EgiSample{values[0], values[1], values[2], values[3]};   // reader path: the general scanner
        return ReadStatus::ok;
    }

    reader.line_start = pos;
    reader.head_length = 0;
    for (int index = 0; index < 4; ++index) {
        if (index > 0) {
            for (;;) {
                const char* p = buffer + pos;
                while (is_blank(*p)) {
                    ++p;
                }
                pos = static_cast<std::size_t>(p - buffer);
                ends_input_at(reader, pos);
                if (pos < reader.end) {
                    break;
                }
                if (const Refill refilled = refill(reader, pos); refilled != Refill::more) {
                    if (refilled == Refill::stopped) {
                        return ReadStatus::stopped;
                    }
                    if (reader.read_errno != 0) {
                        return ReadStatus::read_error;
                    }
                    return bad_line(reader, LineFault::input_ended, index);
                }
            }
            if (buffer[pos] == '\n') {
                return bad_line(reader, LineFault::line_ended, index);
            }
        }
        for (;;) {
            const NumberScan number = detail::scan(buffer + pos, readable_end);
            if (number.stop < buffer + reader.end || reader.input_done) {
                if (number.status != NumberStatus::ok) {
                    const LineFault fault = number.status == NumberStatus::out_of_range ? LineFault::out_of_range
                                                                                      : LineFault::not_a_number;
                    return bad_line(reader, fault, index);
                }
                values[index] = number.value;
                pos = static_cast<std::size_t>(number.stop - buffer);
                break;
            }
            // The number may go on in the next block: keep it and read more.
            const Refill refilled = refill(reader, pos);
            if (refilled == Refill::full) {
                return bad_line(reader, LineFault::number_too_long, index);
            }
            if (refilled == Refill::stopped) {
                return ReadStatus::stopped;
            }
            if (reader.read_errno != 0) {
                return ReadStatus::read_error;
            }
        }
    }

    // The rest of the line is skipped, however long it is, up to an LF or a
    // CR; the LF of a CR LF is left to the next call, which knows it belongs
    // to this line end.
    reader.line_start = SampleReader::no_line;
    if (skip_tail(reader, pos, true) == Tail::read_error) {
        return ReadStatus::read_error;
    }
    reader.begin = pos;
    sample = EgiSample{values[0], values[1], values[2], values[3]};   // reader path: the general scanner
    return ReadStatus::ok;
}

LayoutStretch layout_stretch(SampleReader& reader) {
    char* const buffer = buffer_data(reader);
    if (reader.after_cr && reader.begin < reader.end && buffer[reader.begin] == '\n') {
        ++reader.begin;
        reader.after_cr = false;
    }
    const std::size_t pos = reader.begin;
    if (pos > SampleReader::last_fast_line_start || starts_no_line(reader)) {
        return {};
    }
    return {buffer + pos, buffer + SampleReader::last_fast_line_start, 0, reader.fast_path.kept.data(),
            reader.fast_path.current};   // reader path: a stretch
}

bool choose_layout(SampleReader& reader, const LineKey& key) {
    if (spares_line(reader.fast_path)) {
        return false;
    }
    const char* const line = buffer_data(reader) + reader.begin;
    const std::size_t data = std::min(reader.end - reader.begin, window_size);
    return kept_layout_for(reader.fast_path, line, key, std::memchr(line, '\n', data) != nullptr) != nullptr;
}

BadLineText bad_line_text(const SampleReader& reader) {
    // A head was cut from a longer line; a line still in the buffer may go on
    // past what has been read.
    return {line_text(reader), reader.line_start == SampleReader::no_line || !reader.input_done};
}

}  // namespace quorvel
