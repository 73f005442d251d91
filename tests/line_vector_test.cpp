// Each implementation of the vector unit against the rule it computes, on
// random windows: the portable one on every host, the SSE2 one where it is
// built. Both meeting the same rule makes them give the same bits.
#include "line_vector.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <string>

#include "number_scanner.h"
#include "simple_line.h"
#include "portable/random.h"

namespace {

using portable_test::Random;

// The random windows span the full simple_line_reach, while the checks look only at the first
// window_size bytes.
constexpr std::size_t readable = quorvel::simple_line_reach;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Mostly the bytes of sample lines, and now and then any byte at all.
char random_byte(Random& random) {
    // Includes '\0' and line endings, so classes are checked on bytes that end a line as well as
    // on number bytes.
    static constexpr char line_bytes[] = {'0', '1', '5', '9', '.', '-', ' ', '\t', '\n', '\r', '+', 'e', '/', ':', '\0'};
    return random.chance(90) ? random.pick(line_bytes) : static_cast<char>(random.below(256));
}

std::array<char, readable> random_window(Random& random) {
    std::array<char, readable> window{};
    for (char& c : window) {
        c = random_byte(random);
    }
    return window;
}

// Function pointers to one build's implementation of the vector unit. The SSE2 entry is present
// only when QUORVEL_SSE2 is defined, so the suite runs once for each implementation that is built.
struct Implementation {
    const char* name;
    quorvel::WindowMasks (*classify)(const char*);
    void (*make_pattern)(const char*, quorvel::LinePattern&);
    std::uint64_t (*fit_pattern)(const char*, const quorvel::LinePattern&);
    void (*convert_pair)(const char*, const quorvel::NumberPair&, double&, double&);
};

const Implementation implementations[] = {
    {"portable", quorvel::portable::classify, quorvel::portable::make_pattern, quorvel::portable::fit_pattern,
     quorvel::portable::convert_pair},
#if defined(QUORVEL_SSE2)
    {"sse2", quorvel::sse2::classify, quorvel::sse2::make_pattern, quorvel::sse2::fit_pattern,
     quorvel::sse2::convert_pair},
#endif
};

class LineVector : public testing::TestWithParam<Implementation> {};

TEST_P(LineVector, ClassesFollowTheBytes) {
    Random random{1};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        const quorvel::WindowMasks masks = GetParam().classify(window.data());
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            const char c = window[i];
            // Bit i of each mask stands for byte i of the window.
            const auto bit = [&](std::uint64_t mask) { return ((mask >> i) & 1U) != 0; };
            ASSERT_EQ(bit(masks.number_body), digit(c) || c == '.') << i << " " << int{c};
            // Newline, CR, '+', 'e' and every other byte not listed here must be left out of
            // valid.
            ASSERT_EQ(bit(masks.valid), digit(c) || c == '.' || c == '-' || c == ' ' || c == '\t') << i << " " << int{c};
            ASSERT_EQ(bit(masks.dot), c == '.') << i;
            ASSERT_EQ(bit(masks.minus), c == '-') << i;
        }
    }
}

TEST_P(LineVector, PatternKeepsAllButTheDigits) {
    Random random{2};
    for (int round = 0; round < 20000; ++round) {
        const auto window = random_window(random);
        quorvel::LinePattern pattern{};
        GetParam().make_pattern(window.data(), pattern);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            // Each digit becomes '0' in the pattern and is flagged 0xFF in digits. Every other
            // byte is kept as it is and flagged 0.
            ASSERT_EQ(pattern.bytes[i], digit(window[i]) ? '0' : window[i]) << i;
            ASSERT_EQ(pattern.digits[i], digit(window[i]) ? 0xFF : 0) << i;
        }
    }
}

TEST_P(LineVector, AWindowFitsWherePatternBytesMatchOrDigitsMeetDigits) {
    Random random{3};
    for (int round = 0; round < 20000; ++round) {
        const auto line = random_window(random);
        quorvel::LinePattern pattern{};
        // The pattern always comes from the portable code, so only fit_pattern differs between
        // implementations.
        quorvel::portable::make_pattern(line.data(), pattern);
        // A window close to the line: some bytes changed, some digits replaced by others.
        auto window = line;
        for (char& c : window) {
            if (random.chance(10)) {
                c = random_byte(random);
            } else if (digit(c) && random.coin()) {
                c = static_cast<char>('0' + random.below(10));
            }
        }
        const std::uint64_t fits = GetParam().fit_pattern(window.data(), pattern);
        for (std::size_t i = 0; i < quorvel::window_size; ++i) {
            // A digit position fits any digit; any other position fits only the same byte.
            const bool expected = digit(line[i]) ? digit(window[i]) : window[i] == line[i];
            ASSERT_EQ(((fits >> i) & 1U) != 0, expected) << i << " " << int{line[i]} << " " << int{window[i]};
        }
    }
}

// A number of the fast path's form in a 16-byte field with random bytes after
// it: its text, and its digit masks.
struct Field {
    // Holds the number at the start of the field, followed by random bytes to the end, so a reader
    // that goes past the number finds junk.
    std::array<char, 24> bytes{};
    quorvel::DigitMasks masks{};
    std::string text;     // the number as written, '.' included
    std::string digits;   // its digits alone
    int whole = 0;
};

Field random_field(Random& random) {
    Field field;
    field.whole = random.small(0, 8);
    // A whole part of zero forces at least one fraction digit. A whole part of eight lowers the
    // fraction's upper bound, keeping the digit count within the fifteen that field_value pads to.
    const int fraction = random.small(field.whole == 0 ? 1 : 0, field.whole == 8 ? 7 : 8);
    for (char& c : field.bytes) {
        c = random_byte(random);
    }
    for (int i = 0; i < field.whole + 1 + fraction; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // The point sits right after the whole digits and is flagged in neither digit mask.
        if (i == field.whole) {
            field.bytes[at] = '.';
            field.text += '.';
            continue;
        }
        const char d = static_cast<char>('0' + random.below(10));
        field.bytes[at] = d;
        field.text += d;
        field.digits += d;
        (i < field.whole ? field.masks.whole : field.masks.fraction)[at] = 0xFF;
    }
    field.masks.whole_digits = field.whole;
    field.masks.fraction_digits = fraction;
    return field;
}

// For example, "12.5" should give 125 followed by twelve zeros, 125000000000000.
TEST(LineVectorPortable, FieldValueIsTheDigitsPaddedToFifteen) {
    Random random{4};
    for (int round = 0; round < 100000; ++round) {
        const Field field = random_field(random);
        const std::string padded = field.digits + std::string(15 - field.digits.size(), '0');
        ASSERT_EQ(quorvel::portable::field_value(field.bytes.data(), field.masks), std::stoull(padded)) << field.text;
    }
}

// Each of the two numbers comes out as the general scanner reads its text:
// the nearest double, with its sign.
TEST_P(LineVector, PairsAreTheNearestDoubles) {
    // When simple lines are disabled, the general scanner alone defines the results, so this
    // comparison is not made.
    if (!quorvel::simple_lines_enabled) {
        GTEST_SKIP() << "this host rounds the division twice, and reads every line with the general scanner";
    }
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    Random random{5};
    for (int round = 0; round < 100000; ++round) {
        const Field fields[2] = {random_field(random), random_field(random)};
        const bool negative[2] = {random.coin(), random.coin()};
        std::array<char, 80> line{};
        quorvel::NumberPair pair{};
        for (std::size_t i = 0; i < 2; ++i) {
            // A field at most 24 bytes long starting within 0 to 16, or within 32 to 48, keeps the
            // two fields apart and inside the 80-byte line.
            pair.first[i] = random.small(0, 16) + 32 * static_cast<int>(i);   // apart, within the line
            std::memcpy(line.data() + pair.first[i], fields[i].bytes.data(), fields[i].bytes.size());
            pair.digits[i] = fields[i].masks;
            // Dividing the padded value by 10^(15 - whole) puts the point back. With "12.5", whole
            // is 2, and 125000000000000 / 1e13 is 12.5.
            pair.divisors[i] = powers[15 - fields[i].whole];
            // Bit 63 is the sign bit of a double, so this mask makes the converted value negative.
            pair.signs[i] = negative[i] ? std::uint64_t{1} << 63 : 0;
        }
        double values[2] = {};
        GetParam().convert_pair(line.data(), pair, values[0], values[1]);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string text = (negative[i] ? "-" : "") + fields[i].text;
            const quorvel::NumberScan expected = quorvel::scan_number(text.c_str());
            // Compared by bits, so even a sign on zero or a last-place difference from the general
            // scanner fails.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(expected.value)) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, LineVector, testing::ValuesIn(implementations),
                         [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
