#include "support/scan_number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "support/case_label.h"
#include "support/random.h"
#include "support/x87_precision.h"

namespace {

using quorvel::NumberStatus;
using test_support::print_label;

struct ScanCase {
    const char* text;
    NumberStatus status;
    double value;           // when ok
    std::size_t consumed;   // characters the scan takes
};

void PrintTo(const ScanCase& c, std::ostream* out) { print_label(c.text, out); }

class ScanNumber : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanNumber, ValueAndStop) {
    const ScanCase& c = GetParam();
    const std::string text = c.text;  // c_str() ends in the NUL the scan stops at
    const quorvel::NumberScan scan = quorvel::scan_number(text.c_str());
    EXPECT_EQ(scan.status, c.status) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(scan.stop - text.c_str()), c.consumed) << c.text;
    if (c.status == NumberStatus::ok) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(scan.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
}

constexpr auto ok = NumberStatus::ok;
constexpr auto none = NumberStatus::no_number;
constexpr auto range = NumberStatus::out_of_range;

INSTANTIATE_TEST_SUITE_P(Forms, ScanNumber, testing::Values(
    // All of these read as 100.
    ScanCase{"1e2", ok, 100.0, 3}, ScanCase{"1E+02", ok, 100.0, 5}, ScanCase{"+100", ok, 100.0, 4},
    ScanCase{"100.", ok, 100.0, 4}, ScanCase{"0100", ok, 100.0, 4}, ScanCase{"100.0e", ok, 100.0, 6},
    ScanCase{".5", ok, 0.5, 2}, ScanCase{"5.", ok, 5.0, 2}, ScanCase{"-.5", ok, -0.5, 3},
    ScanCase{"1.e5", ok, 1e5, 4},
    ScanCase{"-0", ok, -0.0, 2}, ScanCase{"-0.0e0", ok, -0.0, 6},
    ScanCase{"0.29", ok, 0.29, 4},
    ScanCase{"604799.999", ok, 604799.999, 10}));

INSTANTIATE_TEST_SUITE_P(Stops, ScanNumber, testing::Values(
    // The scan stops at the first character that does not fit and leaves it.
    ScanCase{"1,5", ok, 1.0, 1}, ScanCase{"1.2.3", ok, 1.2, 3}, ScanCase{"1e5.5", ok, 1e5, 3},
    ScanCase{"1e5e3", ok, 1e5, 3}, ScanCase{"0x1p3", ok, 0.0, 1}, ScanCase{"12abc", ok, 12.0, 2},
    ScanCase{"1-2", ok, 1.0, 1}, ScanCase{"1 2", ok, 1.0, 1}, ScanCase{"7\r\n", ok, 7.0, 1},
    // A dangling exponent marker or sign is consumed and ignored.
    ScanCase{"1.5e", ok, 1.5, 4}, ScanCase{"1.5E+", ok, 1.5, 5}, ScanCase{"2e-x", ok, 2.0, 3},
    ScanCase{"1e+-5", ok, 1.0, 3}));

INSTANTIATE_TEST_SUITE_P(Failures, ScanNumber, testing::Values(
    ScanCase{"", none, 0, 0}, ScanCase{"+", none, 0, 1}, ScanCase{"-", none, 0, 1},
    ScanCase{".", none, 0, 1}, ScanCase{"-.", none, 0, 2}, ScanCase{"+.e5", none, 0, 2},
    ScanCase{"e5", none, 0, 0}, ScanCase{"inf", none, 0, 0}, ScanCase{"nan", none, 0, 0},
    ScanCase{"--1", none, 0, 1}, ScanCase{",5", none, 0, 0}, ScanCase{"\xef\xbb\xbf" "1", none, 0, 0},
    ScanCase{"1e999", range, 0, 5}, ScanCase{"-1e999", range, 0, 6}, ScanCase{"1e-999", range, 0, 6},
    ScanCase{"1e-320", range, 0, 6},                        // subnormal
    ScanCase{"2.2250738585072011e-308", range, 0, 23},      // just below the smallest normal
    ScanCase{"1e99999999999999999999", range, 0, 22}));

INSTANTIATE_TEST_SUITE_P(Limits, ScanNumber, testing::Values(
    ScanCase{"2.2250738585072014e-308", ok, 2.2250738585072014e-308, 23},
    ScanCase{"1.7976931348623157e308", ok, 1.7976931348623157e308, 22},
    ScanCase{"0e-99999", ok, 0.0, 8}, ScanCase{"0e99999999999999999999", ok, 0.0, 22},
    ScanCase{"1e0000000000000000000002", ok, 100.0, 24}));

// Numbers where a product or quotient rounded first to a 64-bit significand
// (the x87 registers) and then to double misses the nearest double by one
// unit. The bits are the nearest doubles, worked out in exact rational
// arithmetic: the first group goes past Clinger's fast path, the second the
// fast path's division, the third the fast path of recorder lines.
struct NearestCase {
    const char* text;
    std::uint64_t bits;
};

constexpr NearestCase nearest_cases[] = {
    {"10375e22", 0x4555747ab143e353},
    {"43683e21", 0x4542111e16678569},
    {"1.0375e26", 0x4555747ab143e353},
    {"1.0375E+26", 0x4555747ab143e353},
    {"6145299613574035e9", 0x451455457035e33b},
    {"-10375e22", 0xc555747ab143e353},
    {"8965206506686465e-10", 0x412b5c114d2470db},
    {"2307385265695935e-20", 0x3ef831d714b3e245},
    {"1.14409748", 0x3ff24e3928c09383},
    {"612384.122378", 0x4122b0403ea85447},
    {"-449.370711", 0xc07c15ee6ea85447},
};

TEST(ScanNumber, RoundsOnceToTheNearestDouble) {
    for (const NearestCase& c : nearest_cases) {
        const std::string text = std::string(c.text) + " 99999999";   // digits after it must not count
        const quorvel::NumberScan plain = quorvel::scan_number(c.text);
        const quorvel::NumberScan wide = quorvel::scan_number(text.c_str(), text.c_str() + text.size() + 1);
        for (const quorvel::NumberScan& scan : {plain, wide}) {
            EXPECT_EQ(scan.status, NumberStatus::ok) << c.text;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(scan.value), c.bits) << c.text;
        }
    }
}

// Numbers past Clinger's fast path: mantissas above 2^53 of up to 19 digits
// (the Eisel-Lemire method), halfway between two doubles among them, and
// more than 19 digits (fast_float's whole from_chars), with the range rule on both
// ways. The bits are the nearest doubles, worked out in exact rational
// arithmetic.
struct PastFastPathCase {
    const char* text;
    NumberStatus status;
    std::uint64_t bits;   // when ok
};

constexpr PastFastPathCase past_fast_path_cases[] = {
    // 17 significant digits, as %.17g writes them.
    {"271545.01000000001", NumberStatus::ok, 0x411092e40a3d70a4},
    {"1.2338365284882249", NumberStatus::ok, 0x3ff3bdcb5f27793c},
    {"-0.54251513252612549", NumberStatus::ok, 0xbfe15c48b1f91d34},
    {"8.7654848549237954e1", NumberStatus::ok, 0x4055e9e909e3b3d8},
    // 2^53 + 1 and 2^53 + 3, halfway: ties to even.
    {"9007199254740993", NumberStatus::ok, 0x4340000000000000},
    {"9007199254740995", NumberStatus::ok, 0x4340000000000002},
    {"1234567890123456789", NumberStatus::ok, 0x43b12210f47de981},
    {"0.1234567890123456789", NumberStatus::ok, 0x3fbf9add3746f65f},
    {"1.8e308", NumberStatus::out_of_range, 0},
    {"4.9e-324", NumberStatus::out_of_range, 0},
    {"2.2250738585072012e-308", NumberStatus::out_of_range, 0},
    {"0e-400", NumberStatus::ok, 0},
    {"-0.0e-400", NumberStatus::ok, 0x8000000000000000},
    // More than 19 digits, leading zeros counted.
    {"123456789012345678901234567890", NumberStatus::ok, 0x45f8ee90ff6c373e},
    {"0.000000000000000000001234", NumberStatus::ok, 0x3b974f42022b9fe9},
    {"17976931348623157000000000000e280", NumberStatus::ok, 0x7fefffffffffffff},
    {"17976931348623159000000000000e280", NumberStatus::out_of_range, 0},
    {"0.0000000000000000000001e-400", NumberStatus::out_of_range, 0},
    {"-0.00000000000000000000000e5", NumberStatus::ok, 0x8000000000000000},
};

TEST(ScanNumber, ReadsNumbersPastClingersFastPath) {
    for (const PastFastPathCase& c : past_fast_path_cases) {
        const std::string text = std::string(c.text) + " 1";
        const quorvel::NumberScan plain = quorvel::scan_number(c.text);
        const quorvel::NumberScan wide = quorvel::scan_number(text.c_str(), text.c_str() + text.size() + 1);
        for (const quorvel::NumberScan& scan : {plain, wide}) {
            EXPECT_EQ(scan.status, c.status) << c.text;
            if (c.status == NumberStatus::ok) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(scan.value), c.bits) << c.text;
            }
        }
        EXPECT_EQ(static_cast<std::size_t>(plain.stop - c.text), std::string(c.text).size()) << c.text;
    }
}

// The programs read numbers in double precision from their start, whatever the
// x87 precision control was (a process starts with 64 bits on Linux).
TEST(ScanNumber, ProgramsStartRoundingOnce) {
#if defined(QUORVEL_X87) && !defined(_WIN32)
    const std::uint16_t before = quorvel::detail::x87_control_word();
    quorvel::detail::set_x87_control_word(static_cast<std::uint16_t>(before | 0x0300U));
    char* arguments[] = {nullptr};
    const int misses = quorvel::platform::start("unit_tests", 0, arguments, [](int, char**) {
        int count = 0;
        for (const NearestCase& c : nearest_cases) {
            count += std::bit_cast<std::uint64_t>(quorvel::scan_number(c.text).value) != c.bits ? 1 : 0;
        }
        return count;
    });
    quorvel::detail::set_x87_control_word(before);
    EXPECT_EQ(misses, 0);
#else
    GTEST_SKIP() << "no x87 arithmetic here";
#endif
}

// The line between in range and out: 2^-1022 - 2^-1076, below which a number
// would round to a subnormal (or zero) even with an unbounded exponent. Its
// exact decimal expansion is (2^54 - 1) * 5^1076 / 10^1076, these 769 digits
// starting 307 places after the point.
constexpr const char* threshold_digits =
    "2225073858507201259573821257020768020077017763406988739288376763"
    "3060133284174975706854063414603230542391082493220377160560112603"
    "0012402737719183479639276972143707899083653279890443184986473250"
    "4110467273084696977812028716236556967935895657351868202788722494"
    "8115301513176163663332969459534313692221903080537876949404117437"
    "0780982258074098888055161790711900214875940191589215148208192489"
    "0263312702257321184750771861452224096212631698623638776860141838"
    "0611657022637766409076481944355360543363737279780145931006786604"
    "9211751678490852151115976737332333919198322132685351912833878489"
    "1913380715532840971003878993627240686726663397609149834349831344"
    "8796766534690915591301898991145211247823805473410097755906760962"
    "9158594969774301893081138586927281153293733950704336166381835937"
    "5";

std::string threshold_text(const std::string& digits) {
    return digits.substr(0, 1) + "." + digits.substr(1) + "e-308";
}

struct RangeCase {
    std::string text;
    bool in_range;
    double value;   // when in range
};

TEST(ScanNumber, SmallestNormalRangeRule) {
    const std::string exact = threshold_digits;
    std::string lowered = exact;
    lowered.back() = static_cast<char>(lowered.back() - 1);
    const double smallest_normal = 0x1p-1022;
    const RangeCase cases[] = {
        {"2.2250738585072013e-308", true, smallest_normal},
        {"2.2250738585072012e-308", false, 0},
        {"2.2250738585072011e-308", false, 0},
        {"2.2250738585072014e-308", true, smallest_normal},
        {threshold_text(exact), true, smallest_normal},
        {"-" + threshold_text(exact), true, -smallest_normal},
        {threshold_text(lowered), false, 0},
        {threshold_text(exact.substr(0, 768) + "49999"), false, 0},
        {threshold_text(exact + "0000"), true, smallest_normal},
        {threshold_text(exact + "0001"), true, smallest_normal},
        {"0." + std::string(307, '0') + exact, true, smallest_normal},
        {"0." + std::string(307, '0') + lowered, false, 0},
        {"000" + exact + "e-1076", true, smallest_normal},
        {lowered + ".000e-1076", false, 0},
        // The same line drawn through an exponent written with its '+'.
        {"0." + std::string(307, '0') + "22250738585072013e+0", true, smallest_normal},
        {"0." + std::string(307, '0') + "22250738585072012e+0", false, 0},
        {"0." + std::string(310, '0') + "22250738585072013e+3", true, smallest_normal},
        {"0." + std::string(309, '0') + exact + "E+2", true, smallest_normal},
        {"-0." + std::string(309, '0') + lowered + "e+2", false, 0},
        {"0." + std::string(1306, '0') + exact + "e+000999", true, smallest_normal},
        {"4.9e-324", false, 0},
        {"1e-400", false, 0},
        {"1e-320", false, 0},
        {"0e-999", true, 0.0},
        {"-0.0", true, -0.0},
    };
    for (const RangeCase& c : cases) {
        const quorvel::NumberScan scan = quorvel::scan_number(c.text.c_str());
        EXPECT_EQ(scan.status, c.in_range ? NumberStatus::ok : NumberStatus::out_of_range) << c.text;
        EXPECT_EQ(scan.stop, c.text.c_str() + c.text.size()) << c.text;
        if (c.in_range) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(scan.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
        }
    }
}

TEST(ScanNumber, LongDigitStringsRoundCorrectly) {
    // 2^53 + 1 lies halfway between two doubles; a nonzero digit far away
    // decides the rounding upward.
    const std::string halfway = "9007199254740993";
    const std::string below = halfway + "." + std::string(70000, '0');
    const std::string above = below + "1";
    EXPECT_EQ(quorvel::scan_number(below.c_str()).value, 9007199254740992.0);
    EXPECT_EQ(quorvel::scan_number(above.c_str()).value, 9007199254740994.0);
    const std::string zeros = std::string(70000, '0') + "42";
    EXPECT_EQ(quorvel::scan_number(zeros.c_str()).value, 42.0);
}

// from_chars as the reference: correctly rounded where double arithmetic
// rounds once, as it does in the test programs too (x87_precision.h).
std::errc reference_value(const char* first, const char* last, double& value) {
    return std::from_chars(first, last, value).ec;
}

// Short numbers take a fast path of their own; every shape must give exactly
// what from_chars, which is correctly rounded, gives for the same text.
TEST(ScanNumber, AgreesWithFromCharsOnEveryShape) {
    test_support::Random random{20261216};
    char text[96];
    for (int i = 0; i < 1'000'000; ++i) {
        const auto digits = static_cast<int>(random() % 20);
        const auto fraction = static_cast<int>(random() % 12);
        int length = 0;
        switch (i % 4) {
            case 0:  // decimal fixed point: egi values and time tags
                length = std::snprintf(text, sizeof text, "%.*f", fraction,
                                       static_cast<double>(random() % 100000000000) / std::pow(10.0, digits % 8));
                break;
            case 1:  // mantissa and exponent, around the fast path's edges
                length = std::snprintf(text, sizeof text, "%llu.%llue%d",
                                       static_cast<unsigned long long>(random() >> (random() % 64)),
                                       static_cast<unsigned long long>(random() % 1000000000),
                                       static_cast<int>(random() % 60) - 30);
                break;
            case 2:  // integers up to and past 2^53
                length = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(random() >> (random() % 64)));
                break;
            default:  // shortest round-trip forms of random doubles
                length = std::snprintf(text, sizeof text, "%.17g",
                                       std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 100));
        }
        double expected = 0.0;
        ASSERT_EQ(reference_value(text, text + length, expected), std::errc{}) << text;
        const quorvel::NumberScan scan = quorvel::scan_number(text);
        ASSERT_EQ(scan.status, NumberStatus::ok) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(scan.value), std::bit_cast<std::uint64_t>(expected)) << text;
        ASSERT_EQ(scan.stop, text + length) << text;
    }
}

}  // namespace

namespace {

// Fractions are taken eight digits at a time where the scan may read ahead: a
// string of digits of every length, ended by every kind of byte that borders the
// digits, must stop at the same place and give the same value as a plain
// reading, with digits after the end not leaking into the value.
TEST(ScanNumber, DigitsEndWhereTheyEnd) {
    const char enders[] = {'\0', ' ', '/', ':', '\n', '\r', '\x7f', '\x80', '\xb9', '\xba', '\xff'};
    for (std::size_t length = 1; length <= 24; ++length) {
        std::string digits;
        for (std::size_t i = 0; i < length; ++i) {
            digits += static_cast<char>('1' + (i * 7) % 9);
        }
        for (const char ender : enders) {
            for (const std::string& text : {digits, "0." + digits, "-" + digits.substr(0, length % 7) + "." + digits}) {
                const std::string padded = text + ender + "99999999";
                const quorvel::NumberScan scan =
                    quorvel::scan_number(padded.c_str(), padded.c_str() + padded.size() + 1);
                double expected = 0.0;
                const std::size_t sign = text[0] == '-' ? 1 : 0;
                reference_value(text.data() + sign, text.data() + text.size(), expected);
                expected = sign != 0 ? -expected : expected;
                EXPECT_EQ(scan.stop, padded.c_str() + text.size()) << text << " ender " << int{ender};
                EXPECT_EQ(scan.status, NumberStatus::ok) << text;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(scan.value), std::bit_cast<std::uint64_t>(expected))
                    << text << " ender " << int{ender};
            }
        }
    }
}

}  // namespace
