// The record fields from a number's digits against the reference's record,
// which computes them from the doubles in the x87 type: millions of decimals
// of every decimal count, recorder values, neighbours of powers of two,
// values just below a unit of the last place scaled, the top of the int32
// range and time tags at each limit of the rules. Wherever a rule is stated
// to hold (docs/digit-fields.md) it must give a field, and every field it
// gives must be the reference's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "support/digit_rules.h"
#include "reference.h"

namespace {

using test_support::DecimalDigits;
namespace from_digits = test_support::from_digits;

constexpr std::uint64_t power_of_ten(int exponent) {
    std::uint64_t power = 1;
    for (int i = 0; i < exponent; ++i) {
        power *= 10;
    }
    return power;
}

// The text of digits with decimals, as a recorder writes it.
std::string text_of(std::uint64_t digits, int decimals, bool negative) {
    const std::uint64_t unit = power_of_ten(decimals);
    char text[48];
    if (decimals == 0) {
        std::snprintf(text, sizeof text, "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(digits));
    } else {
        std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "", static_cast<unsigned long long>(digits / unit),
                      decimals, static_cast<unsigned long long>(digits % unit));
    }
    return text;
}

// The whole seconds below which a time tag with this many decimals is
// stated to take its fields from its digits.
double time_limit(int decimals) { return decimals <= 6 ? 0x1p31 : decimals == 7 ? 0x1p30 : 0x1p27; }

struct Decimals {
    std::mt19937_64 random{2212};

    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    }
    bool coin() { return (random() & 1) != 0; }
    int decimals() { return static_cast<int>(below(from_digits::max_decimals + 1)); }
    // value * 10^decimals rounded, moved by a few units of the last place.
    std::uint64_t near(double value, int decimals, int spread) {
        const double scaled = std::nearbyint(value * static_cast<double>(power_of_ten(decimals)));
        const std::int64_t digits = static_cast<std::int64_t>(scaled) + between(-spread, spread);
        return static_cast<std::uint64_t>(digits < 0 ? 0 : digits);
    }

    DecimalDigits attitude() {
        DecimalDigits number;
        number.negative = coin();
        const int decimals = number.decimals = this->decimals();
        const std::uint64_t unit = power_of_ten(decimals);
        // 2^31 / 10^7, the top of the range, in digits of this many decimals.
        const double top = 214.7483648;
        switch (below(7)) {
            case 0:   // anywhere in the range and a little past it
                number.digits = static_cast<std::uint64_t>(static_cast<double>(below(2'160'000'000)) / 1e7 *
                                                           static_cast<double>(unit));
                break;
            case 1:   // a recorder's value with seven decimals
                number.decimals = 7;
                number.digits = below(1'800'000'001);
                break;
            case 2:   // around a power of two, where the doubles' spacing doubles
                number.digits = near(std::ldexp(1.0, static_cast<int>(between(-24, 7))), decimals, 3);
                break;
            case 3:   // seven decimals and an eighth that is 0, 1 or 9
                number.decimals = 8;
                number.digits = below(2'147'483'649) * 10 + static_cast<std::uint64_t>("019"[below(3)] - '0');
                break;
            case 4:   // at the top of the int32 range
                number.digits = near(top, decimals, 3);
                break;
            case 5:   // a few units of the last place
                number.digits = below(40);
                break;
            default:   // far outside the range
                number.digits = below(power_of_ten(15));
                break;
        }
        return number;
    }

    DecimalDigits time() {
        DecimalDigits number;
        number.negative = below(8) == 0;
        const int decimals = number.decimals = this->decimals();
        const std::uint64_t unit = power_of_ten(decimals);
        const auto limit = static_cast<std::uint64_t>(time_limit(decimals));
        std::uint64_t whole = 0;
        switch (below(6)) {
            case 0: whole = below(8); break;                    // the fewest bits for the fraction
            case 1: whole = below(300); break;
            case 2: whole = below(604'800); break;              // a week
            case 3: whole = below(limit); break;
            case 4: whole = limit - 1 - below(3); break;        // at the limit, and just past it
            default: whole = limit + below(2); break;
        }
        std::uint64_t fraction = below(unit);
        switch (below(4)) {
            case 0:   // the fraction's ends
                fraction = below(2) == 0 ? below(3) : unit - 1 - below(std::min<std::uint64_t>(unit, 3));
                break;
            case 1:   // a power of two microseconds, past six decimals followed by a small rest
                if (decimals >= 6) {
                    fraction = (std::uint64_t{1} << below(20)) * power_of_ten(decimals - 6) +
                               below(std::min<std::uint64_t>(power_of_ten(decimals - 6), 3));
                }
                break;
            default:
                break;
        }
        number.digits = whole * unit + std::min(fraction, unit - 1);
        return number;
    }
};

std::int32_t field(const reference::RecordBytes& bytes, std::size_t offset) {
    return static_cast<std::int32_t>((std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
                                     (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3]);
}

// Whether the double lies below the decimal digits / 10^decimals, for digits
// below 2^53: the residual of one fused multiply-add is exact there.
bool lies_below(double value, const DecimalDigits& number) {
    return std::fma(std::fabs(value), static_cast<double>(power_of_ten(number.decimals)),
                    -static_cast<double>(number.digits)) < 0;
}

double double_of(const std::string& text) {
    const reference::Number number = reference::scan_number(text);
    EXPECT_EQ(number.scan, reference::Scan::ok) << text;
    return number.value;
}

TEST(DigitFieldsProof, FieldsMatchTheReference) {
    if (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "the reference needs the x87 long double";
    }
    Decimals decimals;
    int failures = 0;
    std::uint64_t time_fields = 0;
    // Where the double lies below the digits, the products that still round
    // up to them, and those that do not.
    std::uint64_t rounded_up = 0;
    std::uint64_t one_less = 0;
    for (int i = 0; i < 1'500'000 && failures < 10; ++i) {
        const DecimalDigits time = decimals.time();
        const DecimalDigits first = decimals.attitude();
        const DecimalDigits second = decimals.attitude();
        const std::string texts[3] = {text_of(time.digits, time.decimals, time.negative),
                                      text_of(first.digits, first.decimals, first.negative),
                                      text_of(second.digits, second.decimals, second.negative)};
        const reference::Sample sample{double_of(texts[0]), double_of(texts[1]), double_of(texts[2]), 0.0};
        const auto leapsec = static_cast<std::int32_t>(decimals.between(-40, 40));
        const reference::RecordBytes expected = reference::record_bytes(sample, 0, leapsec);

        const std::optional<std::int32_t> second_of_day = from_digits::second_of_day(time, sample.time, leapsec);
        const std::optional<std::int32_t> microsecond = from_digits::microsecond(time, sample.time);
        const std::optional<std::int32_t> att1 = from_digits::scaled_attitude(first, sample.att1);
        const std::optional<std::int32_t> att2 = from_digits::scaled_attitude(second, sample.att2);
        const bool time_held = std::fabs(sample.time) < time_limit(time.decimals);
        time_fields += time_held ? 1 : 0;
        const bool right = second_of_day.has_value() == time_held && microsecond.has_value() == time_held &&
                           att1.has_value() && att2.has_value() &&
                           (!time_held || (*second_of_day == field(expected, 4) && *microsecond == field(expected, 8))) &&
                           *att1 == field(expected, 12) && *att2 == field(expected, 16);
        if (!right) {
            ++failures;
            ADD_FAILURE() << "time " << texts[0] << ": " << (second_of_day ? std::to_string(*second_of_day) : "none")
                          << " s, " << (microsecond ? std::to_string(*microsecond) : "none") << " us; expected "
                          << field(expected, 4) << ", " << field(expected, 8) << (time_held ? "" : " (outside)")
                          << "; att1 " << texts[1] << ": " << att1.value_or(0) << ", expected " << field(expected, 12)
                          << "; att2 " << texts[2] << ": " << att2.value_or(0) << ", expected " << field(expected, 16);
        }
        if (first.decimals <= 7 && first.digits < std::uint64_t{1} << 31 && lies_below(sample.att1, first)) {
            const auto digits_scaled = static_cast<std::int64_t>(first.digits * power_of_ten(7 - first.decimals));
            const std::int64_t magnitude = std::abs(std::int64_t{field(expected, 12)});
            rounded_up += magnitude == digits_scaled ? 1 : 0;
            one_less += magnitude == digits_scaled - 1 ? 1 : 0;
        }
        const std::optional<double> nearest = from_digits::nearest_double(first);
        if (first.digits < std::uint64_t{1} << 53 && (!nearest || *nearest != sample.att1 ||
                                                      std::signbit(*nearest) != std::signbit(sample.att1))) {
            ++failures;
            ADD_FAILURE() << texts[1] << ": nearest double " << (nearest ? std::to_string(*nearest) : "none");
        }
    }
    // Most time tags lie inside the limits, some just outside; the products
    // that round up to the digits are among the attitude values.
    EXPECT_GT(time_fields, 1'000'000U);
    EXPECT_GT(rounded_up, 20U);
    EXPECT_GT(one_less, 100'000U);
    std::printf("time tags inside the limits: %llu; attitude values below their digits: %llu rounded up, %llu one less\n",
                static_cast<unsigned long long>(time_fields), static_cast<unsigned long long>(rounded_up),
                static_cast<unsigned long long>(one_less));
}

}  // namespace
