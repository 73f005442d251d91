// Random egi input text for the proof suites: realistic sample lines mixed
// with odd number shapes, CR LF and lone CR line ends, blank lines, long tails,
// Ctrl-Z and bad lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/random.h"
#include "support/sample_lines.h"

namespace proof {

// Every draw goes through the one random member, so the text it makes depends only on the seed
// given here and the order of the calls.
struct TextGenerator {
    test_support::Random random;

    explicit TextGenerator(std::uint64_t seed) : random{seed} {}

    std::uint64_t below(std::uint64_t n) { return random.below(n); }
    bool chance(int percent) { return random.chance(percent); }
    double uniform(double low, double high) { return random.uniform(low, high); }

    // Each digit is drawn evenly from 0 to 9; a count of zero gives an empty string.
    std::string digits(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += static_cast<char>('0' + below(10));
        }
        return text;
    }

    // snprintf cuts anything longer than 63 characters. The formats used below stay well under
    // that for the ranges they are given.
    std::string formatted(const char* format, double value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }

    // A number as a recorder writes one.
    std::string realistic_number() {
        // The five shapes are equally likely: three fixed decimals up to 604800, seven decimals in
        // the ±180 and ±1 ranges, 17 significant digits, and scientific form with nine decimals.
        switch (below(5)) {
            case 0: return formatted("%.3f", uniform(0.0, 604800.0));
            case 1: return formatted("%.7f", uniform(-180.0, 180.0));
            case 2: return formatted("%.7f", uniform(-1.0, 1.0));
            case 3: return formatted("%.17g", uniform(-400.0, 400.0));
            default: return formatted("%.9e", uniform(-1e6, 1e6));
        }
    }

    // Any text the number grammar can meet: signs, leading zeros, lone
    // points, exponents with and without digits, huge and tiny magnitudes.
    std::string odd_number() {
        static const char* const specials[] = {
            "0",    "-0",     "+0.",   ".5",     "5.",       "-.5e-3", "1e",     "1E+",     "1.5e-",  "00000012.5",
            "1e308", "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "1e-307",
            "2.2250738585072014e-308", "2.2250738585072011e-308", "2.2250738585072012e-308", "4.9e-324",
            "1e-400", "0e-999", "0.0000e+99999", "9007199254740993", "0.29", "0.3", "2147483647.9999999",
            "-2147483648.5", "214.7483648", "86400", "86399.9999995", "604836", "1.5e+0002", "100.0e",
        };
        // One draw in five takes a fixed special. The others build a number from an optional sign,
        // optional leading zeros, digits, an optional point with digits, and an optional exponent.
        if (chance(20)) {
            return specials[below(std::size(specials))];
        }
        std::string text;
        switch (below(4)) {
            case 0: text += '-'; break;
            case 1: text += '+'; break;
            default: break;
        }
        if (chance(20)) {
            text += std::string(below(30), '0');
        }
        // The digit count is below 400 in 5% of draws and below 20 otherwise. It can be zero, so
        // the result may be only a sign, a lone point or a bare exponent.
        text += digits(below(chance(5) ? 400 : 20));
        if (chance(60)) {
            text += '.';
            text += digits(below(chance(5) ? 400 : 20));
        }
        if (chance(40)) {
            text += chance(50) ? 'e' : 'E';
            switch (below(3)) {
                case 0: text += '-'; break;
                case 1: text += '+'; break;
                default: break;
            }
            // Zero to four exponent digits, so an 'e' or 'E' with nothing after it also occurs.
            text += digits(below(5));
        }
        return text;
    }

    std::string number() {
        // A draw below 0.87 gives a realistic number (87%), one from 0.87 to 0.92 gives the
        // exponent form (5%), and the rest give an odd number (8%).
        const double kind = uniform(0.0, 1.0);
        return kind < 0.87 ? realistic_number() : kind < 0.92 ? test_support::exponent_form(random) : odd_number();
    }

    std::string blanks() {
        // The single space is listed twice, so it is drawn twice as often as each other choice.
        static const char* const choices[] = {" ", " ", "  ", "\t", " \t ", "\r", "\v", "\f", "   "};
        return choices[below(std::size(choices))];
    }

    std::string junk() {
        static const char* const choices[] = {
            "x", "abc", ",", "1,5", "nan", "inf", "0x1p3", "--1", "+-1", ".", "-", "e5", "\xef\xbb\xbf", "\x80",
            "\xff\xfe", "#", "1.2.3", "1e5e5", "'", "\\",
        };
        // One draw in ten gives a single NUL byte. It is built as a one-character string because a
        // literal would end at the NUL.
        if (chance(10)) {
            return std::string(1, '\0');
        }
        return choices[below(std::size(choices))];
    }

    std::string tail() {
        switch (below(6)) {
            case 0: return blanks() + number() + blanks() + number();
            case 1: return blanks() + junk() + " trailing words";
            // A run of 'x' that is under 3000 long in 10% of draws and under 100 otherwise.
            case 2: return std::string(below(chance(10) ? 3000 : 100), 'x');
            case 3: return blanks();
            default: return "";
        }
    }

    std::string line_end() {
        switch (below(7)) {
            // Four of the seven cases give a plain LF; the others give CR LF, a blank before CR
            // LF, CR CR LF or a lone CR.
            case 0: return "\r\n";
            case 1: return " \r\n";
            case 2: return "\r\r\n";
            case 3: return "\r";
            default: return "\n";
        }
    }

    std::string sample_line() {
        std::string line = chance(10) ? blanks() : "";
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                line += blanks();
            }
            line += number();
        }
        if (chance(40)) {
            // In 30% of these the tail follows the fourth number with no blank, so it may run into
            // that number.
            line += chance(30) ? tail() : blanks() + tail();
        }
        return line;
    }

    // A line that does not begin with four numbers.
    std::string bad_line() {
        std::string line = chance(20) ? blanks() : "";
        // Zero to three numbers, fewer than a sample line needs; with no junk after them the line
        // can be empty or only blanks.
        const std::uint64_t good = below(4);
        for (std::uint64_t i = 0; i < good; ++i) {
            line += number() + blanks();
        }
        if (chance(50)) {
            line += junk();
        }
        if (chance(30)) {
            line += " more text after the fault";
        }
        return line;
    }

    std::string blank_line() {
        static const char* const choices[] = {"", " ", "\t", "\r", "  \t \r", "\f\v"};
        return choices[below(std::size(choices))];
    }

    std::string input() {
        std::string text;
        // bad_at ranges from 0 to lines, so when it equals lines no bad line is written even
        // though with_bad_line is set.
        const std::uint64_t lines = below(40);
        const bool with_bad_line = chance(35);
        const std::uint64_t bad_at = below(lines + 1);
        // Some files end every line in a lone CR, as old Mac editors wrote them.
        const bool cr_only = chance(10);
        // A recorder's run: most lines share their layout with the line before.
        const bool recorder = chance(30);
        // Built even when recorder is false, so its draws are taken either way.
        test_support::RecorderLines recorder_lines(random.next(), below(604800), chance(10) ? random.small(1, 4) : 0);
        for (std::uint64_t i = 0; i < lines; ++i) {
            if (with_bad_line && i == bad_at) {
                text += bad_line();
            } else if (chance(10)) {
                text += blank_line();
            } else if (recorder && chance(90)) {
                text += recorder_lines.next_line();
            } else {
                text += sample_line();
            }
            // Every line except the last gets an end. The last gets one 70% of the time, so some
            // inputs stop mid-line.
            if (i + 1 < lines || chance(70)) {
                text += cr_only ? "\r" : line_end();
            }
        }
        if (chance(10)) {
            // The Ctrl-Z lands anywhere from the start to the very end, including inside a number
            // or between CR and LF.
            text.insert(below(text.size() + 1), 1, '\x1a');
        }
        return text;
    }
};

}  // namespace proof
