// The reader's fast path against the general scanner: a line whose layout
// it learns gives, read by read_numbers at the places learnt, the values and
// the length the number grammar gives, bit for bit, and a line it declines
// is left to the general scanner. A line that fits a kept layout, read at
// that layout's places, gives what it gives with its own layout learnt.
#include "reader/line/fast_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "support/scan_number.h"
#include "support/random.h"
#include "support/x87_precision.h"
#include "support/case_label.h"

namespace {

using test_support::Random;
using quorvel::KeptLayout;

// A line in a buffer as the reader holds it: the data ends in a NUL, and the
// bytes after it, and those before the line's start that the fast path may
// read, are stale data that must never be taken.
struct Buffer {
    char storage[quorvel::fast_path_lead + 256];
    const char* const bytes = storage + quorvel::fast_path_lead;
    explicit Buffer(const std::string& data, char stale = '7') {
        std::memset(storage, stale, sizeof storage);
        std::memcpy(storage + quorvel::fast_path_lead, data.data(), data.size());
        storage[quorvel::fast_path_lead + data.size()] = '\0';
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// What the number grammar makes of the line: four numbers, each after any
// spaces or tabs, then a tail skipped up to the line end, LF or CR LF. Only
// the lines the fast path may take are read (no NUL or Ctrl-Z in the tail);
// anything else is nullopt.
struct Expected {
    std::size_t length;
    double values[4];
};

std::optional<Expected> by_the_grammar(const std::string& data) {
    Expected expected{0, {}};
    const std::string text = data + '\0';
    const char* p = text.c_str();
    for (double& value : expected.values) {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        const quorvel::NumberScan scan = quorvel::scan_number(p);
        if (scan.status != quorvel::NumberStatus::ok) {
            return std::nullopt;
        }
        value = scan.value;
        p = scan.stop;
    }
    while (*p != '\n' && *p != '\r' && *p != '\0' && *p != '\x1a') {
        ++p;
    }
    if (*p == '\n') {
        expected.length = static_cast<std::size_t>(p - text.c_str()) + 1;
    } else if (*p == '\r' && p[1] == '\n') {
        expected.length = static_cast<std::size_t>(p - text.c_str()) + 2;
    } else {
        return std::nullopt;
    }
    return expected;
}

// A line as the fast path reads it: the length of the layout learnt (0 when
// declined), and the values read at the places learnt.
struct Scanned {
    std::size_t length;
    double values[4];
};

// The numbers of the line at bytes read at the places of state's layout.
Scanned read_at_places(const char* bytes, const KeptLayout& state) {
    std::array<double, 4> values{};
    std::array<double, 4> units{};
    quorvel::read_numbers(bytes, state.places, values, units);
    return Scanned{state.length, {values[0], values[1], values[2], values[3]}};
}

Scanned scan(const char* bytes, KeptLayout& state) {
    quorvel::learn_layout(bytes, state);
    if (state.length == 0) {
        return Scanned{0, {}};
    }
    return read_at_places(bytes, state);
}

// A declined line gets no value; a taken one must agree with the grammar.
void expect_agrees(const Scanned& scanned, const std::string& data) {
    if (scanned.length == 0) {
        return;
    }
    const std::optional<Expected> expected = by_the_grammar(data);
    ASSERT_TRUE(expected.has_value()) << "taken but not a line the fast path may take: " << data;
    EXPECT_EQ(scanned.length, expected->length) << data;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(scanned.values[i]), std::bit_cast<std::uint64_t>(expected->values[i]))
            << data << " number " << i + 1;
    }
}

Scanned scan_fresh(const std::string& data) {
    const auto state = std::make_unique<KeptLayout>();
    const Buffer buffer(data);
    return scan(buffer.bytes, *state);
}

struct LineCase {
    const char* text;
    bool taken;
};

void PrintTo(const LineCase& c, std::ostream* out) { test_support::print_label(c.text, out); }

class FastPathCases : public testing::TestWithParam<LineCase> {};

TEST_P(FastPathCases, TakenOrDeclined) {
    const LineCase& c = GetParam();
    const Scanned scanned = scan_fresh(c.text);
    EXPECT_EQ(scanned.length != 0, c.taken) << c.text;
    expect_agrees(scanned, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FastPathCases,
    testing::Values(
        // Taken: what recorders write, and the grammar's forms the fast path takes.
        LineCase{"224712.010 -1.0333432 0.5 87.6543210\n", true}, LineCase{"1 2 3 4\n", true},
        LineCase{"1 2 3 4\r\n", true}, LineCase{"  \t1 2 3 4\n", true},
        LineCase{"1\t2 \t 3 4 \t\n", true}, LineCase{"-0 -.5 5. .5\n", true}, LineCase{"1-2-3-4\n", true},
        LineCase{"12345678.1234567 0.00000001 99999999 -0.12345678\n", true},
        LineCase{"0.29 0.3 0.1 604799.999\n", true},
        // Further columns: the tail after the fourth number, whatever it is, up to the line end.
        LineCase{"1 2 3 4 5\n", true}, LineCase{"1 2 3 4 x\n", true}, LineCase{"1 2 3 4x\n", true},
        LineCase{"1 2 3 4-\n", true}, LineCase{"1 2 3 4\v\n", true}, LineCase{"1 2 3 4 OK 17 -3.5\r\n", true},
        LineCase{"1 2 3 4.5.6\n", false}, LineCase{"1 2 3 4e\n", false}, LineCase{"1 2 3 4E5\n", false},
        LineCase{"1 2 3 4 \x1a\n", false}, LineCase{"1 2 3 4 x\r", false},
        // Declined: what the general scanner reads, or rejects.
        // A lone CR ends the line, but whether an LF follows is not the layout's.
        LineCase{"1 2 3 4\rX", false}, LineCase{"1 2 3 4\r", false}, LineCase{"1 2 3 4\r\r\n", false},
        LineCase{"+1 2 3 4\n", false}, LineCase{"1e5 2 3 4\n", false}, LineCase{"1 2 3\n", false},
        LineCase{"123456789 2 3 4\n", false}, LineCase{"1.123456789 2 3 4\n", false},
        LineCase{"12345678.12345678 2 3 4\n", false}, LineCase{"1..2 3 4 5\n", false},
        LineCase{"1.2.3 4 5 6\n", false}, LineCase{"- 1 2 3 4\n", false}, LineCase{"--1 2 3 4\n", false},
        LineCase{"1 2 3 -\n", false}, LineCase{". 2 3 4\n", false},
        LineCase{"1 2 3 4", false}, LineCase{"1\v2 3 4\n", false}, LineCase{"1 2\r3 4\n", false},
        LineCase{"\xef\xbb\xbf" "1 2 3 4\n", false},
        LineCase{"1234567.12345678 2 3 4\n", true}, LineCase{"12345678.1234567 2 3 4\n", true},
        LineCase{"12345678.12345670 2 3 4\n", false}, LineCase{"1 2 3 123456789012345.\n", false}));

// The places learnt say how many decimals each number has, as the vector
// forms' rules need to know.
TEST(FastPath, PlacesKnowEachNumbersDecimals) {
    struct Case {
        const char* text;
        std::array<int, 4> decimals;
    };
    const Case cases[] = {
        {"224712.010 -1.0333432 0.5 87.6543210\n", {3, 7, 1, 7}},
        {"1 2 3 4\n", {0, 0, 0, 0}},
        {"-0 -.5 5. .5\n", {0, 1, 0, 1}},
        {"0.12345678 1.1234567 12.123456 -.00000001\r\n", {8, 7, 6, 8}},
    };
    for (const Case& c : cases) {
        const auto state = std::make_unique<KeptLayout>();
        const Buffer buffer(c.text);
        quorvel::learn_layout(buffer.bytes, *state);
        ASSERT_NE(state->length, 0U) << c.text;
        EXPECT_EQ(state->places.decimals, c.decimals) << c.text;
    }
}

TEST(FastPath, ALineEndsWithinTheWindowOrIsDeclined) {
    const std::string numbers = "1 2 3 4";
    const std::size_t last_inside = quorvel::window_size - 1 - numbers.size();   // blanks that leave the LF inside
    EXPECT_EQ(scan_fresh(numbers + std::string(last_inside, ' ') + "\n").length, quorvel::window_size);
    EXPECT_EQ(scan_fresh(numbers + std::string(last_inside + 1, ' ') + "\n").length, 0U);
    EXPECT_EQ(scan_fresh(numbers + std::string(last_inside - 1, ' ') + "\r\n").length, quorvel::window_size);
    // A CR LF whose LF falls just outside the window: the layout would not hold it.
    EXPECT_EQ(scan_fresh(numbers + std::string(last_inside, ' ') + "\r\n").length, 0U);
}

// A declined line leaves no layout kept, whatever was kept before.
TEST(FastPath, ADeclinedLineLeavesNoLayout) {
    const auto state = std::make_unique<KeptLayout>();
    const Buffer first("1 2 3 4\n");
    quorvel::learn_layout(first.bytes, *state);
    ASSERT_EQ(state->length, 8U);
    const Buffer second("1 2 3 x\n");
    quorvel::learn_layout(second.bytes, *state);
    EXPECT_EQ(state->length, 0U);
}

TEST(FastPath, StaleBytesAfterTheDataAreNeverTaken) {
    // The data ends inside the line; the stale bytes would complete it.
    for (const char stale : {'\n', '5', ' '}) {
        KeptLayout kept;
        const Buffer buffer("1 2 3 4", stale);
        EXPECT_EQ(scan(buffer.bytes, kept).length, 0U) << int{stale};
        const Buffer cut("1 2 3 ", stale);
        EXPECT_EQ(scan(cut.bytes, kept).length, 0U) << int{stale};
    }
}

// Lines from a small grammar around the fast path's limits: numbers of 0 to
// 10 digits on either side of an optional point, signs, blanks, other bytes
// now and then, and every line end.
std::string random_line(Random& random) {
    std::string line;
    const int numbers = random.chance(90) ? 4 : random.small(2, 6);
    for (int f = 0; f < numbers; ++f) {
        line += std::string(static_cast<std::size_t>(random.small(f == 0 ? 0 : 1, 3)), random.coin() ? ' ' : '\t');
        if (random.chance(30)) {
            line += random.chance(90) ? "-" : "+";
        }
        const int whole = random.small(0, random.chance(90) ? 8 : 10);
        for (int i = 0; i < whole; ++i) {
            line += static_cast<char>('0' + random.below(10));
        }
        if (random.chance(85)) {
            line += '.';
            const int fraction = random.small(0, random.chance(90) ? 8 : 10);
            for (int i = 0; i < fraction; ++i) {
                line += static_cast<char>('0' + random.below(10));
            }
        }
        static constexpr const char* oddities[] = {"e5", "x", "\v", ".", "-"};
        if (random.chance(2)) {
            line += random.pick(oddities);
        }
    }
    line += std::string(static_cast<std::size_t>(random.small(0, 2)), ' ');
    static constexpr const char* ends[] = {"\n", "\n", "\n", "\r\n", "\r", "", "\v\n", "#\n"};
    line += random.pick(ends);
    return line;
}

TEST(FastPath, RandomLinesAgreeWithTheGrammar) {
    Random random{11};
    int taken = 0;
    for (int round = 0; round < 200000; ++round) {
        const std::string line = random_line(random);
        const Scanned result = scan_fresh(line);
        taken += result.length != 0 ? 1 : 0;
        expect_agrees(result, line);
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(taken, 20000) << "the generator should reach the fast path often";
}

// A layout kept from one line is used for the lines after it: every change
// to the next line, of any byte to any of the bytes lines are made of, that
// still fits the layout gives, read at the kept places, what that line gives
// with its own layout learnt; and a line that fits is one the fast path
// takes.
TEST(FastPath, AKeptLayoutNeverChangesWhatALineGives) {
    static constexpr char replacements[] = {'0', '7', '.', '-', '+', ' ', '\t', '\n', '\r', 'e', '\0'};
    Random random{12};
    int fitted = 0;
    for (int round = 0; round < 300; ++round) {
        std::string first;
        do {
            first = random_line(random);
        } while (scan_fresh(first).length == 0);
        const auto kept = std::make_unique<KeptLayout>();
        const Buffer first_buffer(first);
        ASSERT_NE(scan(first_buffer.bytes, *kept).length, 0U);
        for (std::size_t at = 0; at < first.size() + 2; ++at) {
            for (const char replacement : replacements) {
                std::string next = first;
                if (at < next.size()) {
                    next[at] = replacement;
                } else {
                    next += replacement;
                }
                if (const std::size_t nul = next.find('\0'); nul != std::string::npos) {
                    next.resize(nul);   // the reader's data ends at its NUL
                }
                const Buffer next_buffer(next);
                if (!quorvel::fits_layout(next_buffer.bytes, kept->layout)) {
                    continue;
                }
                ++fitted;
                const Scanned at_kept = read_at_places(next_buffer.bytes, *kept);
                const Scanned fresh = scan_fresh(next);
                ASSERT_EQ(fresh.length, kept->length) << first << next;
                for (int i = 0; i < 4; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(at_kept.values[i]),
                              std::bit_cast<std::uint64_t>(fresh.values[i]))
                        << next;
                }
            }
        }
    }
    EXPECT_GT(fitted, 3000);
}

TEST(FastPath, ALineOfTheKeptLayoutTakesItsOwnDigits) {
    KeptLayout kept;
    const Buffer first("224712.000 0.0000000 -1.0333333 87.6543210\n");
    ASSERT_NE(scan(first.bytes, kept).length, 0U);
    const Buffer next("224712.010 0.0538308 -1.0333432 87.6547777\n");
    ASSERT_TRUE(quorvel::fits_layout(next.bytes, kept.layout));
    const Scanned line = read_at_places(next.bytes, kept);
    EXPECT_EQ(line.values[0], 224712.010);
    EXPECT_EQ(line.values[1], 0.0538308);
    EXPECT_EQ(line.values[2], -1.0333432);
    EXPECT_EQ(line.values[3], 87.6547777);
}

// Numbers whose quotient, rounded first to a 64-bit significand (the x87
// registers) and then to double, misses the nearest double by one unit. The
// bits are the nearest doubles, worked out in exact rational arithmetic. The
// line is read when its layout is learnt and again as a line of that layout.
TEST(FastPath, RoundsOnceToTheNearestDouble) {
    const Buffer buffer("612384.122378 1.14409748 -449.370711 367353.576814\n");
    const std::uint64_t nearest[4] = {0x4122b0403ea85447, 0x3ff24e3928c09383, 0xc07c15ee6ea85447, 0x41166be64ea85447};
    KeptLayout kept;
    ASSERT_NE(scan(buffer.bytes, kept).length, 0U);
    const Buffer again("612384.122378 1.14409748 -449.370711 367353.576814\n");
    ASSERT_TRUE(quorvel::fits_layout(again.bytes, kept.layout));
    for (const char* pass : {"learnt", "kept"}) {
        const Scanned scanned = read_at_places(std::string_view(pass) == "learnt" ? buffer.bytes : again.bytes, kept);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(scanned.values[i]), nearest[i]) << pass << " number " << i + 1;
        }
    }
}

}  // namespace
