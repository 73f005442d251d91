// Writes deterministic, realistic egi sample text to standard output: the
// recorder's lines of tests/support/sample_lines.h, 100 Hz time tags counted
// from a time of week, with three decimals, then roll, pitch and heading as
// slow random walks with seven decimals.
//
//   egi_generate [--lines N] [--bytes N] [--start SECONDS] [--extra N]
//                [--crlf] [--tail N] [--seed N] [layout options]
//
// --lines N     sample lines to write (default 2000000, about 90 MB)
// --bytes N     write lines until at least N bytes are out (overrides --lines)
// --start S     time of week of the first sample, whole seconds (default 259200)
// --extra N     N further columns after the heading, as a logger writes them
// --crlf        end lines with CR LF
// --tail N      after the last line's numbers, N spaces before its line feed
// --seed N      seed of the random walks (default 1)
//
// The layout options write the same recording in the layouts that other
// recorders and loggers use, for the benchmark's layouts part:
// --hover            roll and pitch hover around zero, so that a sign flips
//                    about once in 400 lines
// --flip             pitch is a rate near zero whose sign changes every line
// --status           a fifth and sixth column: a status word (four hex
//                    digits) and a quality figure (two decimals)
// --tabs             a tab between the numbers, not a space
// --width N          each number right-aligned in N columns, padded with
//                    blanks (one blank still between numbers that fill them)
// --time-decimals N  decimals of the time tag, 1 to 9 (default 3)
// --decimals N       decimals of the three attitudes, 1 to 9 (default 7);
//                    digits beyond the seventh are drawn at random
// --plus             a '+' before every number that is not negative
// --exponent         every number as %.7e writes the double nearest it
// --exact            every number as %.17g writes the double nearest it, so
//                    that it reads back exactly
//
// Every value is formed from integers, so the same arguments give the same
// bytes on any machine; --exponent and --exact rest on the C library's
// printf rounding a double correctly, as C recommends for up to DECIMAL_DIG
// digits and glibc does.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/sample_lines.h"

namespace {

enum class Style { fixed, exponent, exact };

struct Layout {
    bool hover = false;
    bool flip = false;
    bool status = false;
    char separator = ' ';
    int width = 0;
    int time_decimals = 3;
    int decimals = 7;
    bool plus = false;
    Style style = Style::fixed;
};

struct Options {
    std::uint64_t lines = 2'000'000;
    std::uint64_t bytes = 0;
    std::uint64_t start_seconds = 259'200;
    int extra = 0;
    bool crlf = false;
    std::uint64_t tail = 0;
    std::uint64_t seed = 1;
    // Set by any layout option: the lines are then written by write_line
    // below, and without one by the recorder's own next_line.
    bool laid_out = false;
    Layout layout;
};

// The widest number written: a sign, 17 digits, a point and an exponent, or a
// padded field.
constexpr int max_width = 32;

[[noreturn]] void usage() {
    std::fputs("usage: egi_generate [--lines N] [--bytes N] [--start SECONDS] [--extra N] [--crlf]"
               " [--tail N] [--seed N] [--hover] [--flip] [--status] [--tabs] [--width N]"
               " [--time-decimals N] [--decimals N] [--plus] [--exponent] [--exact]\n",
               stderr);
    std::exit(2);
}

std::uint64_t number_argument(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        usage();
    }
    return value;
}

int small_argument(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
    if (value < low || value > high) {
        usage();
    }
    return static_cast<int>(value);
}

// A layout option without an argument; false if name is none of them.
bool layout_flag(const char* name, Layout& layout) {
    if (std::strcmp(name, "--hover") == 0) {
        layout.hover = true;
    } else if (std::strcmp(name, "--flip") == 0) {
        layout.flip = true;
    } else if (std::strcmp(name, "--status") == 0) {
        layout.status = true;
    } else if (std::strcmp(name, "--tabs") == 0) {
        layout.separator = '\t';
    } else if (std::strcmp(name, "--plus") == 0) {
        layout.plus = true;
    } else if (std::strcmp(name, "--exponent") == 0) {
        layout.style = Style::exponent;
    } else if (std::strcmp(name, "--exact") == 0) {
        layout.style = Style::exact;
    } else {
        return false;
    }
    return true;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (std::strcmp(name, "--crlf") == 0) {
            options.crlf = true;
            continue;
        }
        if (layout_flag(name, options.layout)) {
            options.laid_out = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage();
        }
        const std::uint64_t value = number_argument(argv[++i]);
        if (std::strcmp(name, "--lines") == 0) {
            options.lines = value;
        } else if (std::strcmp(name, "--bytes") == 0) {
            options.bytes = value;
        } else if (std::strcmp(name, "--start") == 0) {
            options.start_seconds = value;
        } else if (std::strcmp(name, "--extra") == 0) {
            options.extra = small_argument(value, 0, test_support::RecorderLines::max_extra);
        } else if (std::strcmp(name, "--tail") == 0) {
            options.tail = value;
        } else if (std::strcmp(name, "--seed") == 0) {
            options.seed = value;
        } else if (std::strcmp(name, "--width") == 0) {
            options.layout.width = small_argument(value, 0, max_width);
            options.laid_out = true;
        } else if (std::strcmp(name, "--time-decimals") == 0) {
            options.layout.time_decimals = small_argument(value, 1, 9);
            options.laid_out = true;
        } else if (std::strcmp(name, "--decimals") == 0) {
            options.layout.decimals = small_argument(value, 1, 9);
            options.laid_out = true;
        } else {
            usage();
        }
    }
    return options;
}

std::int64_t power_of_ten(int exponent) {
    std::int64_t value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

// One number of a line in the layout's style, with its sign, padding and
// separator.
char* put_number(char* out, std::int64_t value, int decimals, const Layout& layout, bool first) {
    char text[max_width];
    char* end = text;
    if (layout.plus && value >= 0) {
        *end++ = '+';
    }
    switch (layout.style) {
        case Style::fixed:
            end = test_support::put_fixed(end, value, decimals);
            break;
        case Style::exponent:
        case Style::exact: {
            // Both operands are exact doubles, so the quotient is the double
            // nearest the value.
            const double number = static_cast<double>(value) / static_cast<double>(power_of_ten(decimals));
            const std::size_t room = sizeof text - static_cast<std::size_t>(end - text);
            end += layout.style == Style::exponent ? std::snprintf(end, room, "%.7e", number)
                                                   : std::snprintf(end, room, "%.17g", number);
            break;
        }
    }
    const auto length = static_cast<int>(end - text);
    if (!first && (layout.width == 0 || length >= layout.width)) {
        *out++ = layout.separator;
    }
    for (int pad = length; pad < layout.width; ++pad) {
        *out++ = ' ';
    }
    std::memcpy(out, text, static_cast<std::size_t>(length));
    return out + length;
}

// An attitude in units of 10^-7 with decimals decimals: cut short, or longer
// by digits drawn from draws, the sign kept.
std::int64_t with_decimals(std::int64_t value, int decimals, test_support::Random& draws) {
    if (decimals <= 7) {
        return value / power_of_ten(7 - decimals);
    }
    const std::int64_t scale = power_of_ten(decimals - 7);
    const auto more = static_cast<std::int64_t>(draws.below(static_cast<std::uint64_t>(scale)));
    return value < 0 ? value * scale - more : value * scale + more;
}

// What the layout options add to the recorder's walks: a draw of their own,
// so that the recording's values stay those of the default layout.
struct LayoutState {
    test_support::Random draws;
    std::uint64_t line = 0;
    std::uint64_t status_word = 0x00C4;
    std::int64_t quality = 97;  // hundredths
};

// The next line as the layout writes it, no line end, advancing the walks as
// RecorderLines::next_line does.
char* write_line(char* out, test_support::RecorderLines& lines, const Layout& layout, LayoutState& state) {
    constexpr std::uint64_t week_millis = 604'800'000;
    const auto millis = static_cast<std::int64_t>(lines.millis % week_millis);
    const std::int64_t time = layout.time_decimals >= 3 ? millis * power_of_ten(layout.time_decimals - 3)
                                                        : millis / power_of_ten(3 - layout.time_decimals);
    std::int64_t pitch = lines.pitch.value;
    if (layout.flip) {
        // A rate within +-0.02 that changes sign every line.
        const auto size = 1 + static_cast<std::int64_t>(state.draws.below(200'000));
        pitch = state.line % 2 == 0 ? size : -size;
    }
    out = put_number(out, time, layout.time_decimals, layout, true);
    out = put_number(out, with_decimals(lines.roll.value, layout.decimals, state.draws), layout.decimals, layout,
                     false);
    out = put_number(out, with_decimals(pitch, layout.decimals, state.draws), layout.decimals, layout, false);
    out = put_number(out, with_decimals(lines.heading.value, layout.decimals, state.draws), layout.decimals,
                     layout, false);
    for (int i = 0; i < lines.extra; ++i) {
        out = put_number(out, lines.extras[i].value / 1000, 4, layout, false);
        test_support::advance(lines.extras[i], lines.random);
    }
    if (layout.status) {
        // The status word changes a bit now and then; the quality wanders
        // between 0.80 and 1.00.
        if (state.draws.below(1000) == 0) {
            state.status_word ^= std::uint64_t{1} << state.draws.below(12);
        }
        state.quality += state.draws.between(-1, 1);
        state.quality = state.quality < 80 ? 80 : state.quality > 100 ? 100 : state.quality;
        static constexpr char hex[] = "0123456789ABCDEF";
        *out++ = layout.separator;
        for (int shift = 12; shift >= 0; shift -= 4) {
            *out++ = hex[(state.status_word >> shift) & 0xF];
        }
        *out++ = layout.separator;
        out = test_support::put_fixed(out, state.quality, 2);
    }
    lines.millis += 10;
    test_support::advance(lines.roll, lines.random);
    test_support::advance(lines.pitch, lines.random);
    test_support::advance_heading(lines.heading, lines.random);
    ++state.line;
    return out;
}

struct Output {
    static constexpr std::size_t size = std::size_t{1} << 16;
    char buffer[size];
    std::size_t used = 0;
    std::uint64_t total = 0;
};

void flush(Output& output) {
    std::size_t done = 0;
    while (done < output.used) {
        const ssize_t wrote = ::write(STDOUT_FILENO, output.buffer + done, output.used - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            std::exit(1);  // the reader went away
        }
        done += static_cast<std::size_t>(wrote);
    }
    output.total += output.used;
    output.used = 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    static Output output;
    test_support::RecorderLines lines(options.seed, options.start_seconds, options.extra);
    if (options.layout.hover) {
        // Within +-0.082 degree: one of the two signs flips about once in 400
        // lines.
        lines.roll = test_support::Walk{12'345, 0, 820'000};
        lines.pitch = test_support::Walk{-3'456, 0, 820'000};
    }
    LayoutState state{test_support::Random{options.seed ^ 0x6c61796f7574}};
    const char* const line_end = options.crlf ? "\r\n" : "\n";
    const std::size_t line_end_length = options.crlf ? 2 : 1;

    for (std::uint64_t line = 0;; ++line) {
        if (options.bytes != 0 ? output.total + output.used >= options.bytes : line >= options.lines) {
            break;
        }
        if (output.used > Output::size - 4096) {
            flush(output);
        }
        char* const start = output.buffer + output.used;
        char* const end =
            options.laid_out ? write_line(start, lines, options.layout, state) : lines.next_line(start);
        output.used = static_cast<std::size_t>(end - output.buffer);
        const bool last = options.bytes == 0 && line + 1 == options.lines;
        if (last && options.tail > 0) {
            std::uint64_t left = options.tail;
            while (left > 0) {
                if (output.used == Output::size) {
                    flush(output);
                }
                const std::size_t room = Output::size - output.used;
                const std::size_t chunk = left < room ? static_cast<std::size_t>(left) : room;
                std::memset(output.buffer + output.used, ' ', chunk);
                output.used += chunk;
                left -= chunk;
            }
            if (output.used > Output::size - 2) {
                flush(output);
            }
        }
        std::memcpy(output.buffer + output.used, line_end, line_end_length);
        output.used += line_end_length;
    }
    flush(output);
    return 0;
}
