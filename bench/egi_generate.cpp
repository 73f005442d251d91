// Writes deterministic, realistic egi sample text to standard output: 100 Hz
// time tags counted from a time of week, with three decimals, then roll, pitch
// and heading as slow random walks with seven decimals.
//
//   egi_generate [--lines N] [--bytes N] [--start SECONDS] [--extra N]
//                [--crlf] [--tail N] [--seed N]
//
// --lines N     sample lines to write (default 2000000, about 90 MB)
// --bytes N     write lines until at least N bytes are out (overrides --lines)
// --start S     time of week of the first sample, whole seconds (default 259200)
// --extra N     N further columns after the heading, as a logger writes them
// --crlf        end lines with CR LF
// --tail N      after the last line's numbers, N spaces before its line feed
// --seed N      seed of the random walks (default 1)
//
// Every value is formed from integers, so the same arguments give the same
// bytes on any machine.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Options {
    std::uint64_t lines = 2'000'000;
    std::uint64_t bytes = 0;
    std::uint64_t start_seconds = 259'200;
    int extra = 0;
    bool crlf = false;
    std::uint64_t tail = 0;
    std::uint64_t seed = 1;
};

[[noreturn]] void usage() {
    std::fputs("usage: egi_generate [--lines N] [--bytes N] [--start SECONDS] [--extra N] [--crlf]"
               " [--tail N] [--seed N]\n",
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

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (std::strcmp(name, "--crlf") == 0) {
            options.crlf = true;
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
            if (value > 64) {
                usage();
            }
            options.extra = static_cast<int>(value);
        } else if (std::strcmp(name, "--tail") == 0) {
            options.tail = value;
        } else if (std::strcmp(name, "--seed") == 0) {
            options.seed = value;
        } else {
            usage();
        }
    }
    return options;
}

// splitmix64: small, fast and fully specified.
struct Random {
    std::uint64_t state;
};

std::uint64_t next(Random& random) {
    std::uint64_t z = (random.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A step in [-limit, limit].
std::int64_t step(Random& random, std::int64_t limit) {
    const auto span = static_cast<std::uint64_t>(2 * limit + 1);
    return static_cast<std::int64_t>(next(random) % span) - limit;
}

// A value in units of 10^-7 that wanders and turns back at +-bound.
struct Walk {
    std::int64_t value;
    std::int64_t velocity;
    std::int64_t bound;
};

void advance(Walk& walk, Random& random) {
    walk.velocity += step(random, 40);
    if (walk.velocity > 4000) walk.velocity = 4000;
    if (walk.velocity < -4000) walk.velocity = -4000;
    walk.value += walk.velocity;
    if (walk.value > walk.bound || walk.value < -walk.bound) {
        walk.velocity = -walk.velocity;
        walk.value += 2 * walk.velocity;
    }
}

// Heading wraps round in [0, 360) degrees.
void advance_heading(Walk& walk, Random& random) {
    constexpr std::int64_t full_turn = 3'600'000'000;
    walk.velocity += step(random, 40);
    if (walk.velocity > 20000) walk.velocity = 20000;
    if (walk.velocity < -20000) walk.velocity = -20000;
    walk.value = ((walk.value + walk.velocity) % full_turn + full_turn) % full_turn;
}

char* put_unsigned(char* out, std::uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// value / 10^decimals with exactly that many decimals, e.g. -0.0123400.
char* put_fixed(char* out, std::int64_t value, int decimals) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
    }
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    out = put_unsigned(out, magnitude / scale);
    *out++ = '.';
    std::uint64_t fraction = magnitude % scale;
    for (int i = decimals - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + decimals;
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
    Random random{options.seed};

    Walk roll{12'345'678, 0, 300'000'000};      // within +-30 degrees
    Walk pitch{-3'456'789, 0, 150'000'000};     // within +-15 degrees
    Walk heading{1'234'567'890, 0, 0};          // 123.456789 degrees
    Walk extra[64];
    for (int i = 0; i < options.extra; ++i) {
        extra[i] = Walk{static_cast<std::int64_t>(next(random) % 2'000'000'000) - 1'000'000'000, 0,
                        1'000'000'000};
    }

    // Milliseconds of the week; 100 Hz is 10 ms a sample.
    std::uint64_t millis = options.start_seconds * 1000;
    constexpr std::uint64_t week_millis = 604'800'000;
    const char* const line_end = options.crlf ? "\r\n" : "\n";
    const std::size_t line_end_length = options.crlf ? 2 : 1;

    for (std::uint64_t line = 0;; ++line) {
        if (options.bytes != 0 ? output.total + output.used >= options.bytes : line >= options.lines) {
            break;
        }
        if (output.used > Output::size - 4096) {
            flush(output);
        }
        char* out = output.buffer + output.used;
        // Three decimals from whole milliseconds: 259200.010 and so on.
        const std::uint64_t time_of_week = millis % week_millis;
        out = put_fixed(out, static_cast<std::int64_t>(time_of_week), 3);
        *out++ = ' ';
        out = put_fixed(out, roll.value, 7);
        *out++ = ' ';
        out = put_fixed(out, pitch.value, 7);
        *out++ = ' ';
        out = put_fixed(out, heading.value, 7);
        for (int i = 0; i < options.extra; ++i) {
            *out++ = ' ';
            out = put_fixed(out, extra[i].value / 1000, 4);
            advance(extra[i], random);
        }
        const bool last = options.bytes == 0 && line + 1 == options.lines;
        output.used = static_cast<std::size_t>(out - output.buffer);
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

        millis += 10;
        advance(roll, random);
        advance(pitch, random);
        advance_heading(heading, random);
    }
    flush(output);
    return 0;
}
