// Writes egi sample files full of values where a platform's arithmetic would
// show: attitude values whose decimal ends in 29 (the double lies just below
// the decimal), values at the trunc32 limits, -0.0, time tags next to day,
// hour and minute boundaries, tags at and past ±2^31, long and odd number
// spellings, large numbers in exponent form, CR LF line ends, and now and
// then a bad line at the end.
//
// Usage: make_inputs DIRECTORY COUNT
// writes DIRECTORY/generated-000.txt ... with the same contents on every run.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/random.h"
#include "support/sample_lines.h"

namespace {

using test_support::exponent_form;
using test_support::Random;

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// A decimal with the given number of fraction digits whose last two are 29,
// 99 or 01: the nearest double lies on one side of the decimal or the other.
std::string awkward_decimal(Random& random, int integer_limit) {
    static const char* const endings[] = {"29", "99", "01", "3", "7", "5"};
    const int digits = random.small(0, 7);
    std::string text = random.chance(50) ? "-" : "";
    text += std::to_string(random.small(0, integer_limit));
    text += '.';
    for (int i = 0; i < digits; ++i) {
        text += static_cast<char>('0' + random.small(0, 9));
    }
    text += random.pick(endings);
    return text;
}

std::string attitude(Random& random) {
    static const char* const fixed[] = {
        "0.29", "-0.29", "0.3", "2.675", "-0.0", "0", "+0.29", ".29", "-.29", "29e-2", "2.9E-1", "300", "-300",
        "214.7483647", "214.7483648", "214.7483649", "-214.7483648", "-214.7483649", "214.74836475",
        "1e-7", "9.9999999e-8", "0.1234567", "1e300", "-1e300", "0.28999999999999998002",
        "0.290000000000000022204", "1.00000000000000000000000000001", "1e", "7e+", "10375e22", "43683e21",
        "1.0375E+26", "6145299613574035e9",
    };
    if (random.chance(10)) {
        return exponent_form(random);
    }
    switch (random.small(0, 5)) {
    case 0: return format("%.7f", random.uniform(-214.75, 214.75));
    case 1: return awkward_decimal(random, random.chance(50) ? 3 : 214);
    case 2: return random.pick(fixed);
    case 3: return format("%.17g", random.uniform(-220.0, 220.0));
    case 4: return format("%.7f", random.uniform(-3.2, 3.2));
    default: return format("%.*e", random.small(0, 12), random.uniform(-1.0, 1.0) * 1e-3);
    }
}

// A time of week next to a day, hour or minute boundary, as the summary and
// the second of day turn on them.
double near_boundary(Random& random) {
    static const double units[] = {86400.0, 3600.0, 60.0};
    const double unit = random.pick(units);
    const double count = static_cast<double>(random.small(0, static_cast<int>(604800.0 / unit)));
    return count * unit + random.uniform(-40.0, 40.0);
}

struct TimeStyle {
    double start;
    double step;
    int decimals;
};

std::string time_tag(Random& random, const TimeStyle& style, int line) {
    static const char* const fixed[] = {
        "0", "-0", "0.000", "0.3", "100.3", "86400", "86401", "86399.999999", "604799.999999", "604836",
        "2147483647.5", "2147483648", "2147483648.25", "-2147483648", "-2147483648.5", "-2147483649.75",
        "-2147485000.3", "-2147485796", "4503599627370495.5", "9007199254740993", "1e15", "1e300", "-1e300",
        "-1", "-0.5", "1.5", "17.999", "4", "10375e22", "1.0375e26",
    };
    if (random.chance(5)) {
        return exponent_form(random);
    }
    switch (random.small(0, 9)) {
    case 0: return random.pick(fixed);
    case 1: return format("%.*f", random.small(0, 6), near_boundary(random));
    case 2: return awkward_decimal(random, 604800);
    default: return format("%.*f", style.decimals, style.start + style.step * line);
    }
}

std::string separator(Random& random) {
    static const char* const separators[] = {" ", " ", " ", "\t", "  ", " \t "};
    return random.pick(separators);
}

void write_file(const std::string& path, Random& random) {
    const TimeStyle styles[] = {
        {static_cast<double>(random.small(0, 6)) * 86400.0 - random.uniform(0.0, 3.0), 0.01, 3},
        {near_boundary(random), 0.1, 1},
        {random.uniform(0.0, 604800.0), 0.000001, 6},
        {random.uniform(-5.0, 20.0), 0.25, 2},
        {2147483648.0 - random.uniform(0.0, 2.0), 0.125, 3},
        {-2147483648.0 - random.uniform(0.0, 3.0), 0.2, 4},
    };
    const TimeStyle& style = random.pick(styles);
    // Most files end lines in LF; some in CR LF, some in a lone CR.
    const char* const line_end = random.chance(15) ? "\r\n" : random.chance(15) ? "\r" : "\n";
    const int lines = random.small(1, 400);
    std::string text;
    for (int line = 0; line < lines; ++line) {
        if (random.chance(2)) {
            text += random.chance(50) ? " \t" : "";
            text += line_end;
        }
        text += random.chance(5) ? " " : "";
        text += time_tag(random, style, line);
        for (int attitude_number = 0; attitude_number < 3; ++attitude_number) {
            text += separator(random);
            // att3 is kept bit for bit: a double a unit off shows in the record.
            text += attitude_number == 2 && random.chance(25) ? exponent_form(random) : attitude(random);
        }
        if (random.chance(5)) {
            text += separator(random) + "extra 1 2";
        }
        text += line_end;
    }
    static const char* const endings[] = {
        "", "", "", "", "", "# trailer\n", "1.0 2.0\n", "100 0,5 1 2\n", "100 0.5 -0.5", "100 1 2 1e999\n",
        "100 1 2 1e-310\n", "\xef\xbb\xbf" "100 1 2 3\n", "\x1a" "100 1 2 3\n",
    };
    text += random.pick(endings);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_inputs DIRECTORY COUNT\n", stderr);
        return 1;
    }
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        Random random{static_cast<std::uint64_t>(i) * 7919 + 1};
        write_file(format("%s/generated-%03d.txt", argv[1], i), random);
    }
    return 0;
}
