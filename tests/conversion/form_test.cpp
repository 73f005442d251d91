// Every form of the hot loop through its interface alone: the records of a
// stretch of lines, for every form this build has that this processor runs. The
// expected fields come from the rules written out: the fields worked by hand
// (support/digit_rules.h), the integer arithmetic on a line's digits, the
// 64-bit-significand arithmetic of numeric/extended.h, and the encoder's
// arithmetic on the doubles the general scanner reads.
#include "conversion/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "conversion/forms.h"
#include "support/each_form.h"
#include "numeric/extended.h"
#include "reader/line/fast_path.h"
#include "reader/number_scanner.h"
#include "record/attitude_record.h"
#include "record/digit_fields.h"
#include "record/encoder.h"
#include "support/encode.h"
#include "support/decimal_lines.h"
#include "support/digit_rules.h"
#include "support/random.h"
#include "support/record_bytes.h"
#include "support/x87_precision.h"

namespace {

using quorvel::Form;
using quorvel::RunParameters;
using quorvel::StretchRecords;
using test_support::Random;

// Lines as the reader holds them: fast_path_lead zero bytes before the
// first, the data ending in a NUL, and zero bytes after it up to
// fast_path_reach after the last start a stretch may have, last_start: as
// far from the first as a window a byte of text, so that a form, which
// bounds its lines by window_size bytes each, is not held back by it.
class Lines {
public:
    explicit Lines(const std::string& text)
        : storage_(quorvel::fast_path_lead + quorvel::window_size * (text.size() + 1) + quorvel::fast_path_reach,
                   '\0'),
          size_(text.size()) {
        std::memcpy(storage_.data() + quorvel::fast_path_lead, text.data(), text.size());
    }
    const char* start() const { return storage_.data() + quorvel::fast_path_lead; }
    const char* last_start() const { return start() + quorvel::window_size * size_; }

private:
    std::vector<char> storage_;
    std::size_t size_;
};

// What a form made of a stretch: what it says it did, and the records' bytes.
struct FormStretch {
    StretchRecords taken;
    std::string records;
};

constexpr std::int32_t run_day = 2207;

// The stretch of the lines of text (at most most_records records) through
// the form, its layout learnt from the first line, and those of the lines
// given in kept learnt before it; nullopt when the first line is declined.
// The places hold the constant fields, as fill_constant_fields lays them out.
std::optional<FormStretch> put_stretch(const Form& form, const std::string& text, std::size_t most_records,
                                       const RunParameters& parameters,
                                       const std::vector<std::string>& kept = {}) {
    const Lines lines(text);
    const auto state = std::make_unique<quorvel::FastPathState>();
    for (const std::string& line : kept) {
        const Lines alone(line);
        quorvel::kept_layout_for(*state, alone.start(), {}, true);
    }
    const quorvel::KeptLayout* const layout = quorvel::kept_layout_for(*state, lines.start(), {}, true);
    if (layout == nullptr) {
        return std::nullopt;
    }
    const quorvel::LayoutStretch stretch{lines.start(), lines.last_start(), most_records,
                                         state->kept.data(), layout};
    std::string places;
    for (std::size_t i = 0; i < most_records; ++i) {
        places += test_support::record(parameters.day, 0, 0, 0, 0, 0.0);
    }
    FormStretch result;
    result.taken = form.put_stretch_records(stretch, places.data(), parameters);
    result.records = places.substr(0, std::min(places.size(), result.taken.records * quorvel::record_size));
    // The bytes taken are those of the lines taken, each up to its LF.
    std::size_t bytes = 0;
    for (std::size_t line = 0; line < result.taken.lines; ++line) {
        bytes = text.find('\n', bytes) + 1;
    }
    EXPECT_EQ(result.taken.bytes, bytes);
    return result;
}

// The record of one line through the form: its 60 bytes, or empty when the
// line is declined or makes no record.
std::string record_of_line(const Form& form, const std::string& line, const RunParameters& parameters) {
    const std::optional<FormStretch> stretch = put_stretch(form, line, 1, parameters);
    if (!stretch.has_value()) {
        return {};
    }
    EXPECT_EQ(stretch->taken.lines, 1U) << line;
    return stretch->records;
}

// The record the encoder's arithmetic on the doubles gives for a line.
std::string encoded_record(const std::string& line, const RunParameters& parameters) {
    const std::array<double, 4> n = test_support::scanned_numbers(line);
    const quorvel::AttitudeRecord r = quorvel::encode(quorvel::EgiSample{n[0], n[1], n[2], n[3]}, parameters);
    return test_support::record(r.day, r.second_of_day, r.microsecond, r.att1_scaled, r.att2_scaled, r.att3);
}

std::string hex(const std::string& bytes) {
    return test_support::hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::int32_t field_at(const std::string& record, const char* name) {
    return test_support::int32_at(reinterpret_cast<const unsigned char*>(record.data()), quorvel::field_offset(name));
}

// trunc((t - trunc t) 10^6), the difference and the product each rounded to
// a 64-bit significand, for |t| < 2^31: the microsecond rule written out in
// the extended type's own arithmetic.
std::int32_t microseconds_by_rule(double time) {
    namespace extended = quorvel::extended;
    const auto whole = static_cast<std::int32_t>(time);
    const quorvel::Extended product =
        extended::round64(extended::scaled(extended::round64(extended::difference(time, whole)), 1'000'000));
    // Below 10^6 in magnitude: the whole part is the magnitude shifted down.
    const std::uint64_t magnitude = product.exponent >= 0            ? (product.magnitude << product.exponent).low
                                    : product.exponent > -128 ? (product.magnitude >> -product.exponent).low
                                                              : 0;
    const auto value = static_cast<std::int32_t>(magnitude);
    return product.negative ? -value : value;
}

class FormStretches : public test_support::EachForm {};

// The time tags worked by hand, of every shape the fast path takes: at most
// six decimals by the forms' own rules, seven and eight by the arithmetic
// on the doubles.
TEST_P(FormStretches, GiveTheWorkedTimeFields) {
    int checked = 0;
    for (const test_support::TimeCase& c : test_support::time_cases) {
        const std::string line = std::string(c.text) + " 0.29 -104.1368741 -0.0\n";
        const std::optional<FormStretch> stretch = put_stretch(form(), line, 1, RunParameters{run_day, c.leapsec});
        if (!stretch.has_value()) {
            continue;   // more than eight whole digits: the general scanner's
        }
        EXPECT_EQ(stretch->taken.lines, 1U) << c.text;
        if (test_support::scanned_numbers(line)[0] == 0.0) {
            EXPECT_EQ(stretch->taken.records, 0U) << "a zero time tag makes no record: " << c.text;
            continue;
        }
        EXPECT_EQ(hex(stretch->records), hex(test_support::record(run_day, c.second_of_day, c.microsecond, 2899999,
                                                              -1041368741, -0.0)))
            << c.text;
        ++checked;
    }
    EXPECT_GT(checked, 15);
}

// The attitude values worked by hand as att1 and as att2, beside each other.
TEST_P(FormStretches, GiveTheWorkedAttitudeFields) {
    for (const test_support::AttitudeCase& first : test_support::attitude_cases) {
        for (const test_support::AttitudeCase& second : test_support::attitude_cases) {
            const std::string line = std::string("224712.010 ") + first.text + " " + second.text + " 87.6543210\n";
            const std::string record = record_of_line(form(), line, RunParameters{run_day, 18});
            ASSERT_FALSE(record.empty()) << line;
            EXPECT_EQ(hex(record), hex(test_support::record(run_day, 51894, 10000, first.scaled, second.scaled,
                                                            87.6543210)))
                << line;
        }
    }
}


// Random lines of every shape the fast path takes, most with the decimals
// of the forms' own rules, against the encoder's arithmetic on the doubles.
TEST_P(FormStretches, AgreeWithTheArithmeticOnTheDoubles) {
    Random random{2214};
    int records = 0;
    for (int i = 0; i < 200000; ++i) {
        const bool own_rules = !random.chance(10);
        const std::string line = test_support::random_decimal(random, 8, own_rules ? 6 : 7) + " " +
                                 test_support::random_decimal(random, own_rules ? 3 : 7, own_rules ? 7 : 8) + " " +
                                 test_support::random_decimal(random, 3, own_rules ? 7 : 8) + " " + test_support::random_decimal(random, 4, 8) +
                                 "\n";
        const RunParameters parameters{run_day, random.small(-100, 100)};
        const std::optional<FormStretch> stretch = put_stretch(form(), line, 1, parameters);
        if (!stretch.has_value()) {
            continue;   // more than 15 digits in a number
        }
        ASSERT_EQ(stretch->taken.lines, 1U) << line;
        if (test_support::scanned_numbers(line)[0] == 0.0) {
            ASSERT_EQ(stretch->taken.records, 0U) << line;
            continue;
        }
        ASSERT_EQ(hex(stretch->records), hex(encoded_record(line, parameters))) << line;
        ++records;
    }
    EXPECT_GT(records, 150000);
}

// The microseconds around the whole seconds where a form's rule changes
// (SSE2 takes the product in a double from product_rule_seconds on) and
// where the fraction's last bits move (every power of two), against the
// rule in the extended arithmetic. 1024.134366 lies below its decimal, and
// its fraction times 10^6 rounded to a double is 134366 exactly, where the
// rule gives 134365.
TEST_P(FormStretches, MicrosecondsAtTheRulesEdges) {
    ASSERT_EQ(microseconds_by_rule(1024.134366), 134365);
    ASSERT_EQ(microseconds_by_rule(-1024.134366), -134365);
    const double guard = quorvel::digit_fields::product_rule_seconds;
    const int products_wrong = [] {
        int wrong = 0;
        for (int f = 0; f < 1000000; f += 7) {
            const double t = 1024.0 + f * 1e-6;
            wrong += static_cast<std::int32_t>((t - 1024.0) * 1e6) != microseconds_by_rule(t) ? 1 : 0;
        }
        return wrong;
    }();
    ASSERT_GT(products_wrong, 0) << "below the guard the product in a double must be wrong now and then";
    Random random{2215};
    std::vector<std::int64_t> seconds;
    for (int power = 9; power <= 26; ++power) {
        for (const std::int64_t offset : {-2, -1, 0, 1}) {
            seconds.push_back((std::int64_t{1} << power) + offset);
        }
    }
    seconds.push_back(static_cast<std::int64_t>(guard) - 1);
    seconds.push_back(static_cast<std::int64_t>(guard));
    for (int i = 0; i < 400; ++i) {
        seconds.push_back(512 + static_cast<std::int64_t>(random.below(1 << 16)));   // mostly below the guard
    }
    int checked = 0;
    for (const std::int64_t whole : seconds) {
        for (int k = 0; k < 60; ++k) {
            const std::string fraction = std::to_string(1000000 + random.below(1000000)).substr(1, static_cast<std::size_t>(1 + random.below(6)));
            for (const char* sign : {"", "-"}) {
                const std::string time = sign + std::to_string(whole) + "." + fraction;
                const std::string line = time + " 1.5 -2.25 0.5\n";
                const std::string record = record_of_line(form(), line, RunParameters{run_day, 0});
                ASSERT_EQ(record.size(), quorvel::record_size) << line;
                ASSERT_EQ(field_at(record, "microsecond"), microseconds_by_rule(test_support::scanned_numbers(line)[0])) << time;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 50000);
    for (const char* time : {"1024.134366", "-1024.134366", "32767.134366", "32768.134366", "1023.999999",
                             "32767.999999", "32768.000001", "32768"}) {
        const std::string record = record_of_line(form(), std::string(time) + " 0 0 0\n", RunParameters{run_day, 0});
        ASSERT_EQ(record.size(), quorvel::record_size) << time;
        EXPECT_EQ(field_at(record, "microsecond"), microseconds_by_rule(test_support::scanned_numbers(std::string(time) + " 0 0 0")[0]))
            << time;
    }
}

// The whole days come from a product with the double nearest 1 / 86400:
// every day's first second, and the seconds either side of it, up to the
// largest time tag of eight whole digits. The second of day is the whole
// seconds written, modulo 86400, less the leap seconds.
TEST_P(FormStretches, SecondOfDayAtEveryDaysEdge) {
    for (std::int64_t day = 0; day * 86400 < 100000000; ++day) {
        for (const std::int64_t offset : {-1, 0, 1}) {
            const std::int64_t whole = day * 86400 + offset;
            if (whole <= 0 || whole >= 100000000) {
                continue;
            }
            for (const char* fraction : {"", ".5", ".999999", ".0000001", ".99999999"}) {
                for (const char* sign : {"", "-"}) {
                    const std::string line = sign + std::to_string(whole) + fraction + " 1.5 -2.25 0.5\n";
                    const std::string record = record_of_line(form(), line, RunParameters{run_day, 18});
                    if (record.empty() && std::strlen(fraction) == 9 && whole >= 10000000) {
                        continue;   // sixteen digits: declined
                    }
                    ASSERT_EQ(record.size(), quorvel::record_size) << line;
                    const auto second = static_cast<std::int32_t>(whole % 86400);
                    ASSERT_EQ(field_at(record, "second_of_day"), (*sign == '-' ? -second : second) - 18) << line;
                    ASSERT_EQ(hex(record), hex(encoded_record(line, RunParameters{run_day, 18}))) << line;
                }
            }
        }
    }
}

// A stretch of lines of one layout: a line whose time tag is zero makes no
// record, the extremes are those of the time tags of the records written,
// and the stretch stops at most_records records or at the first line that
// fits no kept layout.
struct StretchCase {
    const char* name;
    std::vector<std::string> lines;
    std::size_t most_records;
    std::size_t taken;   // lines
};

TEST_P(FormStretches, StretchesOfLines) {
    // Longer than a form's batch of lines, zero time tags among them, ending
    // at a line of another layout.
    std::vector<std::string> long_run;
    for (int i = 0; i < 150; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%06d.%03d -0.%07d 1.%07d -%d\n", i % 9 == 4 ? 0 : 100000 + i * 37 % 1000,
                      i % 9 == 4 ? 0 : i * 7 % 1000, i * 4567 % 10000000, i * 891 % 10000000, i % 10);
        long_run.push_back(i == 131 ? "100000.000 -0.0000000 1.0000000 -10\n" : line);
    }
    const StretchCase cases[] = {
        {"longer than a batch", long_run, 150, 131},
        {"longer than most records", long_run, 100, 112},   // 12 zero time tags among them
        {"all fit", {"1.500 0.1000000 -2.2500000 87.6543210\n", "2.500 0.2000000 -2.3500000 87.6543211\n",
                     "0.750 0.3000000 -2.4500000 87.6543212\n", "9.125 0.4000000 -2.5500000 87.6543213\n"}, 4, 4},
        {"zero time tags", {"1.500 0 0 0\n", "2.500 0 0 0\n", "0.000 0 0 0\n", "0.250 0 0 0\n", "0.000 0 0 0\n"}, 5, 5},
        {"only zeros", {"0.000 1 2 3\n", "0.000 4 5 6\n"}, 2, 2},
        {"negative time tags", {"-5.000 1 2 3\n", "-0.500 1 2 3\n", "-7.250 1 2 3\n", "-0.000 1 2 3\n"}, 4, 4},
        {"most records", {"1.5 0 0 0\n", "2.5 0 0 0\n", "3.5 0 0 0\n", "4.5 0 0 0\n"}, 3, 3},
        {"most records, zero time tags", {"1.5 0 0 0\n", "0.0 0 0 0\n", "3.5 0 0 0\n", "4.5 0 0 0\n"}, 2, 3},
        {"another layout", {"1.5 0 0 0\n", "2.5 0 0 0\n", "3.5 0 -0 0\n", "4.5 0 0 0\n"}, 4, 2},
        {"a digit more", {"1.5 0 0 0\n", "2.5 0 0 0\n", "3.50 0 0 0\n"}, 3, 2},
        {"seven decimals", {"1.5000000 0 0 0\n", "2.5000001 0 0 0\n", "0.0000000 0 0 0\n", "0.1000000 0 0 0\n"}, 4, 4},
        {"eight decimals", {"1.5 0.12345678 0 0\n", "0.0 0.99999999 0 0\n", "2.5 0.00000001 0 0\n"}, 3, 3},
        {"tabs and CR LF", {"12.000\t-0.5\t0.25\t1\r\n", "13.000\t-0.6\t0.35\t2\r\n", "11.000\t-0.7\t0.45\t3\r\n"}, 3, 3},
        // A stretch is taken within the day of its first line where it
        // keeps to it: these do not.
        {"across midnight", {"86399.500 1 2 3\n", "86400.000 1 2 3\n", "86400.500 1 2 3\n", "86399.990 1 2 3\n"}, 4, 4},
        {"across midnight, negative",
         {"-86399.500 1 2 3\n", "-86400.000 1 2 3\n", "-86400.500 1 2 3\n", "-86399.990 1 2 3\n"}, 4, 4},
        {"a day before the first", {"172800.500 1 2 3\n", "172799.500 1 2 3\n"}, 2, 2},
        {"days apart", {"100100.000 1 2 3\n", "864100.000 1 2 3\n", "200200.000 1 2 3\n"}, 3, 3},
        {"a zero after midnight", {"86399.500 1 2 3\n", "00000.000 1 2 3\n", "86400.500 1 2 3\n"}, 3, 3},
        // The greatest time tag exactly the next midnight: no longer within
        // the first line's day.
        {"up to the next midnight", {"86399.400 1 2 3\n", "86399.500 1 2 3\n", "86400.000 1 2 3\n"}, 3, 3},
        // Whole seconds whose second of day, less leap seconds one inside
        // either margin of the within-day rule, lies at int32's ends.
        {"seconds at the leap seconds' margins", {"5.000 1 2 3\n", "6.500 1 2 3\n", "8.000 1 2 3\n"}, 3, 3},
    };
    for (const std::int32_t leapsec : {18, -7, std::numeric_limits<std::int32_t>::max(),
                                       std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max() - 1,
                                       std::numeric_limits<std::int32_t>::min() + 1}) {
    const RunParameters parameters{run_day, leapsec};
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", leapsec " + std::to_string(leapsec));
        std::string text;
        for (const std::string& line : c.lines) {
            text += line;
        }
        const std::optional<FormStretch> stretch = put_stretch(form(), text, c.most_records, parameters);
        ASSERT_TRUE(stretch.has_value());
        EXPECT_EQ(stretch->taken.lines, c.taken);
        std::string expected;
        std::vector<double> times;
        for (std::size_t i = 0; i < c.taken; ++i) {
            const double time = test_support::scanned_numbers(c.lines[i])[0];
            if (time != 0.0) {
                expected += encoded_record(c.lines[i], parameters);
                times.push_back(time);
            }
        }
        EXPECT_EQ(stretch->taken.records, times.size());
        EXPECT_EQ(hex(stretch->records), hex(expected));
        if (!times.empty()) {
            const auto [low, high] = std::minmax_element(times.begin(), times.end());
            EXPECT_EQ(std::min(stretch->taken.extremes[0], stretch->taken.extremes[1]), *low);
            EXPECT_EQ(std::max(stretch->taken.extremes[0], stretch->taken.extremes[1]), *high);
        }
    }
    }
}

// Each byte of a line changed to each byte lines are made of: the stretch goes
// on through it exactly when it still fits the layout, every digit a digit
// and every other byte its own, and it is read as what it then says.
TEST_P(FormStretches, ALineThatDoesNotFitEndsTheStretch) {
    static constexpr char replacements[] = {'0', '5', '9', '.', '-', '+', ' ', '\t', '\n', '\r', 'e', 'x', '/', ':',
                                            '\x80', '\xff'};
    const RunParameters parameters{run_day, 18};
    for (const std::string& first : {std::string("224712.010 -1.0333432 0.5 87.6543210\n"),
                                    std::string("12345678.123456\t-214.7483647\t-0.00000001\t-1\r\n"),
                                    std::string("1-2-3-4                                                     \n")}) {
        for (std::size_t at = 0; at < first.size(); ++at) {
            for (const char replacement : replacements) {
                std::string second = first;
                second[at] = replacement;
                const bool digit_place = first[at] >= '0' && first[at] <= '9';
                const bool digit = replacement >= '0' && replacement <= '9';
                const bool fits = digit_place ? digit : replacement == first[at];
                const std::string third = "1.5 0 0 0\n";   // another layout, after the stretch
                const std::optional<FormStretch> stretch = put_stretch(form(), first + second + third, 3, parameters);
                ASSERT_TRUE(stretch.has_value());
                ASSERT_EQ(stretch->taken.lines, fits ? 2U : 1U) << "byte " << at << " of " << first << "as "
                                                           << int{replacement};
                const bool second_record = fits && test_support::scanned_numbers(second)[0] != 0.0;
                const std::string expected = encoded_record(first, parameters) +
                                             (second_record ? encoded_record(second, parameters) : std::string());
                ASSERT_EQ(hex(stretch->records), hex(expected)) << second;
            }
        }
    }
}

// A line of 16k + 1 bytes, whose last byte is its LF, and a line after it
// that differs only there (it goes on with one more digit): each form checks
// every byte of the line, the last step's included, and takes the first
// line alone.
TEST_P(FormStretches, TheLastByteOfALineIsChecked) {
    const RunParameters parameters{run_day, 18};
    for (const std::string& first : {std::string("1.5 -1.2 0.5 8.5\n"),
                                    std::string("224712.010 -1.0333432 0.5 87.654\n"),
                                    std::string("224712.010   -1.0333432   0.5123456   87.6543210\n")}) {
        ASSERT_EQ(first.size() % 16, 1U);
        std::string second = first;
        second.insert(second.size() - 1, "1");
        const std::optional<FormStretch> stretch = put_stretch(form(), first + second, 2, parameters);
        ASSERT_TRUE(stretch.has_value());
        EXPECT_EQ(stretch->taken.lines, 1U) << first.size() << " bytes";
        EXPECT_EQ(hex(stretch->records), hex(encoded_record(first, parameters)));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FormStretches,
                         testing::ValuesIn(test_support::form_names()), test_support::form_name);

}  // namespace
