#include "sample_reader.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "diagnostics.h"
#include "platform.h"

namespace quorvel {

namespace {

constexpr std::array<bool, 256> make_space_table() {
    std::array<bool, 256> table{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}
constexpr std::array<bool, 256> space_table = make_space_table();

inline bool is_space(char c) { return space_table[static_cast<unsigned char>(c)]; }
inline bool is_blank(char c) { return c != '\n' && is_space(c); }
inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10U; }

constexpr char ctrl_z = '\x1a';
constexpr std::size_t excerpt_limit = 40;

enum class Refill { more, ended, full };

// Moves the unread data from pos on to the front of the buffer and reads one
// more block after it; pos follows the data. The current line is kept from its
// start while it is short, so that a bad line can be shown; a longer line
// leaves its first bytes in head.
Refill refill(SampleReader& reader, std::size_t& pos) {
    if (reader.input_done) {
        return Refill::ended;
    }
    char* const buffer = reader.buffer.data();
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

    const std::size_t request = std::min(reader.block_size, SampleReader::capacity - kept);
    const long long got = platform::read_some(reader.fd, buffer + kept, request);
    if (got <= 0) {
        reader.input_done = true;
        reader.read_errno = got < 0 ? errno : 0;
        return Refill::ended;
    }
    auto fresh = static_cast<std::size_t>(got);
    // Text mode: a Ctrl-Z byte ends the input wherever it stands.
    if (const void* stop = std::memchr(buffer + kept, ctrl_z, fresh)) {
        fresh = static_cast<std::size_t>(static_cast<const char*>(stop) - (buffer + kept));
        reader.input_done = true;
    }
    reader.end = kept + fresh;
    buffer[reader.end] = '\0';
    return fresh > 0 ? Refill::more : Refill::ended;
}

// What the buffer still holds of the current line, from its start: the line
// itself while it is there, else the head kept of it.
std::string_view line_text(const SampleReader& reader) {
    if (reader.line_start != SampleReader::no_line) {
        return {reader.buffer.data() + reader.line_start, reader.end - reader.line_start};
    }
    return {reader.head.data(), reader.head_length};
}

ReadStatus bad_line(SampleReader& reader, LineFault fault, int numbers_read) {
    // Read on until the excerpt's bytes are all in the buffer.
    while (reader.line_start != SampleReader::no_line && reader.end - reader.line_start <= excerpt_limit &&
           std::memchr(reader.buffer.data() + reader.line_start, '\n', reader.end - reader.line_start) == nullptr) {
        std::size_t pos = reader.end;
        if (refill(reader, pos) != Refill::more) {
            break;
        }
    }
    if (reader.read_errno != 0) {
        return ReadStatus::read_error;
    }
    reader.fault = line_text(reader).starts_with("\xef\xbb\xbf") ? LineFault::byte_order_mark : fault;
    reader.numbers_read = numbers_read;
    return ReadStatus::bad_line;
}

ReadStatus input_failure(const SampleReader& reader) {
    return reader.read_errno != 0 ? ReadStatus::read_error : ReadStatus::end_of_input;
}

// The general conversion, for numbers the fast path cannot take: kept out of
// line so that the reader's loop stays small.
[[gnu::noinline]] NumberScan convert(const char* digits, const char* convert_end, const char* stop, bool negative) {
    const char* const p = stop;
    // from_chars takes no sign; the text between digits and convert_end is
    // always in its grammar, so anything but a range error cannot happen.
    double value = 0.0;
    const auto result = std::from_chars(digits, convert_end, value);
    if (result.ec == std::errc::result_out_of_range) {
        return {p, NumberStatus::out_of_range, 0.0};
    }
    if (result.ec != std::errc{} || result.ptr != convert_end) {
        return {p, NumberStatus::no_number, 0.0};
    }
    // As the C library's strtod reports it: a nonzero subnormal is a range error.
    if (std::fpclassify(value) == FP_SUBNORMAL) {
        return {p, NumberStatus::out_of_range, 0.0};
    }
    // So is a text just below the smallest normal double that rounds up to
    // it (2.2250738585072012e-308): from_chars returns that double without a
    // word, strtod reports the underflow. Only strtod draws that line, so it
    // decides here; it reads the same text, in the "C" locale of a program
    // that never sets one, and stops where the scan stopped.
    if (value == std::numeric_limits<double>::min()) {
        errno = 0;
        static_cast<void>(std::strtod(digits, nullptr));
        if (errno == ERANGE) {
            return {p, NumberStatus::out_of_range, 0.0};
        }
    }
    return {p, NumberStatus::ok, negative ? -value : value};
}

// The scanner proper, inlined into the reader's loop; scan_number is its
// public face.
[[gnu::always_inline]] inline NumberScan scan(const char* text) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // The digits are gathered while they are scanned; the sum wraps harmlessly
    // when there are too many of them, and is then not used.
    std::uint64_t mantissa = 0;
    const char* const digits = p;
    while (is_digit(*p)) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    auto digit_count = static_cast<std::size_t>(p - digits);
    std::size_t fraction_digits = 0;
    if (*p == '.') {
        const char* const fraction = ++p;
        while (is_digit(*p)) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        fraction_digits = static_cast<std::size_t>(p - fraction);
        digit_count += fraction_digits;
    }
    if (digit_count == 0) {
        return {p, NumberStatus::no_number, 0.0};
    }
    const char* convert_end = p;
    std::int64_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool exponent_negative = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
        }
        const char* const exponent_digits = p;
        while (is_digit(*p)) {
            if (exponent < 100000) {  // far beyond any double; only the fast path reads it
                exponent = exponent * 10 + (*p - '0');
            }
            ++p;
        }
        if (p != exponent_digits) {
            convert_end = p;
            exponent = exponent_negative ? -exponent : exponent;
        }
    }

    // Clinger's fast path: a mantissa below 2^53 and a power of ten up to
    // 10^22 are both exact doubles, so one multiplication or division, which
    // IEEE arithmetic rounds correctly, gives the nearest double. Nearly every
    // number in an egi file takes it.
    if constexpr (FLT_EVAL_METHOD == 0) {
        static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const std::int64_t power = exponent - static_cast<std::int64_t>(fraction_digits);
        if (digit_count <= 19 && mantissa <= (std::uint64_t{1} << 53) && power >= -22 && power <= 22) {
            const auto exact = static_cast<double>(mantissa);
            const double value = power < 0 ? exact / powers_of_ten[-power] : exact * powers_of_ten[power];
            return {p, NumberStatus::ok, negative ? -value : value};
        }
    }

    return convert(digits, convert_end, p, negative);
}

}  // namespace

NumberScan scan_number(const char* text) { return scan(text); }

void attach(SampleReader& reader, int fd, std::size_t block_size) {
    reader.fd = fd;
    reader.block_size = std::clamp<std::size_t>(block_size, 1, SampleReader::capacity);
    reader.begin = 0;
    reader.end = 0;
    reader.buffer[0] = '\0';
    reader.input_done = false;
    reader.read_errno = 0;
    reader.lines_completed = 0;
    reader.line_number = 0;
    reader.line_start = SampleReader::no_line;
    reader.head_length = 0;
    reader.fault = LineFault::none;
    reader.numbers_read = 0;
}

ReadStatus next_sample(SampleReader& reader, EgiSample& sample) {
    const char* const buffer = reader.buffer.data();
    std::size_t pos = reader.begin;

    // Blank lines and leading white space.
    for (;;) {
        const char* p = buffer + pos;
        std::uint64_t line_feeds = 0;
        while (is_space(*p)) {
            line_feeds += *p == '\n';
            ++p;
        }
        reader.lines_completed += line_feeds;
        pos = static_cast<std::size_t>(p - buffer);
        if (pos < reader.end) {
            break;
        }
        if (refill(reader, pos) != Refill::more) {
            return input_failure(reader);
        }
    }

    reader.line_number = reader.lines_completed + 1;
    reader.line_start = pos;
    reader.head_length = 0;

    double values[4];
    for (int index = 0; index < 4; ++index) {
        if (index > 0) {
            for (;;) {
                const char* p = buffer + pos;
                while (is_blank(*p)) {
                    ++p;
                }
                pos = static_cast<std::size_t>(p - buffer);
                if (pos < reader.end) {
                    break;
                }
                if (refill(reader, pos) != Refill::more) {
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
            const NumberScan number = scan(buffer + pos);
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
            if (refill(reader, pos) == Refill::full) {
                return bad_line(reader, LineFault::number_too_long, index);
            }
            if (reader.read_errno != 0) {
                return ReadStatus::read_error;
            }
        }
    }

    // The rest of the line is skipped, however long it is.
    reader.line_start = SampleReader::no_line;
    for (;;) {
        const void* line_feed = std::memchr(buffer + pos, '\n', reader.end - pos);
        if (line_feed != nullptr) {
            pos = static_cast<std::size_t>(static_cast<const char*>(line_feed) - buffer) + 1;
            ++reader.lines_completed;
            break;
        }
        pos = reader.end;
        if (refill(reader, pos) != Refill::more) {
            if (reader.read_errno != 0) {
                return ReadStatus::read_error;
            }
            break;
        }
    }
    reader.begin = pos;
    sample = EgiSample{values[0], values[1], values[2], values[3]};
    return ReadStatus::sample;
}

void bad_line_excerpt(const SampleReader& reader, char* out, std::size_t out_size) {
    const std::string_view text = line_text(reader);
    // A head was cut from a longer line; a line still in the buffer may go on
    // past what has been read.
    bool more_follows = reader.line_start == SampleReader::no_line || !reader.input_done;
    std::size_t length = 0;
    while (length < text.size() && length < excerpt_limit && text[length] != '\n') {
        ++length;
    }
    if (length < text.size()) {
        more_follows = text[length] != '\n';
        if (!more_follows && length > 0 && text[length - 1] == '\r') {
            --length;   // CR LF ends the line like LF
        }
    }
    const std::size_t written = escape(text.substr(0, length), out, out_size);
    if (more_follows && written + 4 <= out_size) {
        std::memcpy(out + written, "...", 4);
    }
}

void describe_fault(LineFault fault, int numbers_read, char* out, std::size_t out_size) {
    switch (fault) {
        case LineFault::none:
            std::snprintf(out, out_size, "no fault");
            return;
        case LineFault::line_ended:
            std::snprintf(out, out_size, "the line ends after %d of 4 numbers", numbers_read);
            return;
        case LineFault::input_ended:
            std::snprintf(out, out_size, "the input ends after %d of 4 numbers", numbers_read);
            return;
        case LineFault::not_a_number:
            std::snprintf(out, out_size, "field %d is not a number", numbers_read + 1);
            return;
        case LineFault::out_of_range:
            std::snprintf(out, out_size, "number %d is out of range", numbers_read + 1);
            return;
        case LineFault::number_too_long:
            std::snprintf(out, out_size, "number %d is longer than %zu characters", numbers_read + 1,
                          SampleReader::capacity);
            return;
        case LineFault::byte_order_mark:
            std::snprintf(out, out_size, "the line starts with a UTF-8 byte-order mark");
            return;
    }
}

}  // namespace quorvel
