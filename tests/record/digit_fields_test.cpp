// The record fields from a number's digits: the cases where the rounding of
// the 64-bit product decides the field, with the fields worked out by hand
// from the record's formulas (exact rational arithmetic, rounded to double
// and to 64 bits as the formulas say); the limits where the rules stop; and a
// short random run against the encoder's arithmetic on the doubles.
#include "record/digit_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "numeric/powers_of_ten.h"
#include "numeric/trunc32.h"
#include "record/attitude_record.h"
#include "record/encoder.h"
#include "reader/number_scanner.h"
#include "support/random.h"
#include "support/x87_precision.h"

namespace {

using quorvel::DecimalDigits;
namespace from_digits = quorvel::from_digits;

constexpr std::int32_t out_of_range = std::numeric_limits<std::int32_t>::min();

// The digits of a number written as [-]digits[.digits].
DecimalDigits digits_of(const std::string& text) {
    DecimalDigits number;
    bool point = false;
    for (const char c : text) {
        if (c == '-') {
            number.negative = true;
        } else if (c == '.') {
            point = true;
        } else {
            number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
            number.decimals += point ? 1 : 0;
        }
    }
    return number;
}

// The double the reader makes of the text.
double double_of(const std::string& text) {
    const quorvel::NumberScan scan = quorvel::scan_number(text.c_str());
    EXPECT_EQ(scan.status, quorvel::NumberStatus::ok) << text;
    return scan.value;
}

struct AttitudeCase {
    const char* text;
    std::int32_t scaled;
};

// Where the double lies below the decimal, the field is one less than the
// digits scaled, unless the 64-bit product rounds up to them.
constexpr AttitudeCase attitude_cases[] = {
    {"0.29", 2899999},             // below
    {"-0.29", -2899999},
    {"0.3", 2999999},
    {"0.5", 5000000},              // exact
    {"-0.5", -5000000},
    {"0", 0},
    {"-0.0", 0},
    {"0.0000001", 0},
    {"-0.0000001", 0},
    {"0.0000064", 63},
    {"1.6777216", 16777215},
    {"104.1368741", 1041368741},   // below, and the product rounds up to the digits
    {"25.3557226", 253557226},
    {"82.3987482", 823987482},     // below by exactly half a 64-bit spacing: a tie, to the digits
    {"-183.4381214", -1834381214},
    {"2.1838476", 21838476},
    {"214.7483647", 2147483646},   // the top of the range
    {"0000214.7483647", 2147483646},
    {"214.7483648", 2147483647},   // digits scaled 2^31, the double below
    {"-214.7483648", -2147483647},
    {"214.7483649", out_of_range},
    {"-214.7483649", out_of_range},
    {"300", out_of_range},
    {"-300", out_of_range},
    {"0.12345678", 1234567},       // eight decimals: the digits scaled, rounded up, less one
    {"0.12345670", 1234567},
    {"-0.00000001", 0},
    {"0.99999999", 9999999},
    {"214.74836479", 2147483647},
    {"214.74836480", 2147483647},
    {"-214.74836480", -2147483647},
    {"214.74836481", out_of_range},
};

TEST(DigitFields, ScaledAttitudesAreTheProductsTruncated) {
    for (const AttitudeCase& c : attitude_cases) {
        const std::optional<std::int32_t> scaled = from_digits::scaled_attitude(digits_of(c.text), double_of(c.text));
        ASSERT_TRUE(scaled.has_value()) << c.text;
        EXPECT_EQ(*scaled, c.scaled) << c.text;
    }
}

// The scaled attitudes from the units, the digits scaled to seven decimals,
// in every implementation: the cases above that have at most seven
// decimals, and random decimals against the encoder's arithmetic on the
// doubles.
using UnitsRule = void (*)(double, double, double, double, std::int32_t&, std::int32_t&);

struct UnitsImplementation {
    const char* name;
    UnitsRule rule;
    bool needs_avx2 = false;
};

const UnitsImplementation units_implementations[] = {
    {"fallback", from_digits::fallback::scaled_from_units},
#if defined(QUORVEL_SSE2)
    {"sse2", from_digits::sse2::scaled_from_units},
#endif
#if defined(QUORVEL_AVX2)
    {"avx2", from_digits::avx2::scaled_from_units, true},
#endif
};

// The units of a number of at most seven decimals, with its sign.
double units_of(const std::string& text) {
    const DecimalDigits digits = digits_of(text);
    const double magnitude = static_cast<double>(digits.digits * quorvel::powers_of_ten.integers[
                                                     static_cast<std::size_t>(7 - digits.decimals)]);
    return digits.negative ? -magnitude : magnitude;
}

// A decimal of up to most_whole whole digits (mostly up to 3) and
// most_decimals decimals, either sign, with many digits 9 and 0.
std::string random_decimal(test_support::Random& random, int most_whole, int most_decimals) {
    std::string text = random.coin() ? "-" : "";
    const int decimals = random.small(0, most_decimals);
    const int whole_digits = random.small(decimals == 0 ? 1 : 0, random.coin() ? 3 : most_whole);
    for (int d = 0; d < whole_digits; ++d) {
        text += static_cast<char>('0' + random.below(10));
    }
    if (decimals > 0) {
        text += '.';
        for (int d = 0; d < decimals; ++d) {
            text += static_cast<char>('0' + (random.chance(10) ? 9 : random.chance(10) ? 0 : random.below(10)));
        }
    }
    return text;
}

class ScaledFromUnits : public testing::TestWithParam<UnitsImplementation> {
protected:
    void SetUp() override {
        if (GetParam().needs_avx2 && !quorvel::processor_has_avx2()) {
            GTEST_SKIP() << "this processor has no AVX2 with FMA";
        }
    }
};

TEST_P(ScaledFromUnits, GiveTheWorkedFields) {
    int checked = 0;
    for (const AttitudeCase& first : attitude_cases) {
        for (const AttitudeCase& second : attitude_cases) {
            if (digits_of(first.text).decimals > 7 || digits_of(second.text).decimals > 7) {
                continue;
            }
            std::int32_t first_scaled = 0;
            std::int32_t second_scaled = 0;
            GetParam().rule(double_of(first.text), double_of(second.text), units_of(first.text), units_of(second.text),
                            first_scaled, second_scaled);
            EXPECT_EQ(first_scaled, first.scaled) << first.text << " beside " << second.text;
            EXPECT_EQ(second_scaled, second.scaled) << second.text << " beside " << first.text;
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
}

// Attitude values as recorders write them and of every other shape with at
// most seven decimals, with many digits 9 and 0 and many values near a unit
// of 10^-7 times a power of two, where the product's rounding decides.
TEST_P(ScaledFromUnits, AgreeWithTheArithmeticOnTheDoubles) {
    test_support::Random random{2213};
    for (int i = 0; i < 300000; ++i) {
        std::string texts[2];
        for (std::string& text : texts) {
            if (!random.chance(4)) {
                text = random_decimal(random, 8, 7);
                continue;
            }
            // A power of two in units, give or take a few units.
            const auto units = (std::uint64_t{1} << random.small(0, 31)) + static_cast<std::uint64_t>(random.small(0, 4)) - 2;
            std::string digits = std::to_string(units);
            digits.insert(0, digits.size() < 8 ? 8 - digits.size() : 0, '0');
            text = (random.coin() ? "-" : "") + digits.substr(0, digits.size() - 7) + "." + digits.substr(digits.size() - 7);
        }
        std::int32_t scaled[2] = {};
        GetParam().rule(double_of(texts[0]), double_of(texts[1]), units_of(texts[0]), units_of(texts[1]), scaled[0],
                        scaled[1]);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(scaled[k], quorvel::trunc32_scaled(double_of(texts[k]), 10'000'000)) << texts[k];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, ScaledFromUnits, testing::ValuesIn(units_implementations),
                         [](const testing::TestParamInfo<UnitsImplementation>& info) { return info.param.name; });

struct TimeCase {
    const char* text;
    std::int32_t leapsec;
    std::int32_t second_of_day;
    std::int32_t microsecond;
};

constexpr TimeCase time_cases[] = {
    {"100", 2, 98, 0},
    {"86401", 2, -1, 0},
    {"100", std::numeric_limits<std::int32_t>::min(), -2147483548, 0},   // the subtraction wraps
    {"100.000000", 7, 93, 0},
    {"0", 0, 0, 0},
    {"-0", 5, -5, 0},
    {"0.3", 0, 0, 299999},                // the double below
    {"0.000001", 0, 0, 0},
    {"224712.010", 18, 51894, 10000},     // above
    {"604799.999", 18, 86381, 998999},
    {"3.629718", 0, 3, 629718},           // below, and the product rounds up to the digits
    {"1.879718", 0, 1, 879718},           // below by half a 64-bit spacing: a tie, to the digits
    {"2.614093", 0, 2, 614093},
    {"-0.5", 0, 0, -500000},              // negative tags give negative fields
    {"-86400.25", 0, 0, -250000},
    {"-2147483647.5", 0, -11647, -500000},
    {"2147483647.999999", 0, 11647, 999999},
    {"1.0000001", 0, 1, 0},               // seven and eight decimals: the microseconds truncated
    {"5.9999999", 0, 5, 999999},
    {"0.9999995", 0, 0, 999999},
    {"1073741823.9999999", 0, 49023, 999999},
    {"604799.99999999", 18, 86381, 999999},
    {"134217727.99999990", 0, 38527, 999999},
};

TEST(DigitFields, TimeFieldsAreTheWholeSecondsAndTheFractionTruncated) {
    for (const TimeCase& c : time_cases) {
        const DecimalDigits digits = digits_of(c.text);
        const double time = double_of(c.text);
        const std::optional<std::int32_t> second = from_digits::second_of_day(digits, time, c.leapsec);
        const std::optional<std::int32_t> microsecond = from_digits::microsecond(digits, time);
        ASSERT_TRUE(second.has_value() && microsecond.has_value()) << c.text;
        EXPECT_EQ(*second, c.second_of_day) << c.text;
        EXPECT_EQ(*microsecond, c.microsecond) << c.text;
    }
}

#if defined(QUORVEL_SSE2)
// The units of a number of at most `decimals` decimals, with its sign.
double units_to(const std::string& text, int decimals) {
    const DecimalDigits digits = digits_of(text);
    const double magnitude = static_cast<double>(
        digits.digits * quorvel::powers_of_ten.integers[static_cast<std::size_t>(decimals - digits.decimals)]);
    return digits.negative ? -magnitude : magnitude;
}

// A sample as the fast path reads it, with the units of 10^-7 of its time
// tag (at most six decimals) and of att1 and att2 (at most seven).
quorvel::EgiSample sample_of(const std::string& time, const std::string& att1, const std::string& att2) {
    quorvel::EgiSample sample{double_of(time), double_of(att1), double_of(att2), 0.5};
    sample.units_known = true;
    sample.att1_units = units_to(att1, 7);
    sample.att2_units = units_to(att2, 7);
    sample.time_units_known = true;
    sample.time_units = units_to(time, 7);
    return sample;
}

struct RecordFieldsCheck {
    std::int32_t fields[4];
};

// Each form writes the fields into a record's place, as the conversion does.
struct FieldsImplementation {
    const char* name;
    void (*put_record_fields)(char*, const quorvel::EgiSample&, std::int32_t);
    bool needs_avx2 = false;
};

const FieldsImplementation fields_implementations[] = {
    {"sse2", from_digits::sse2::put_record_fields},
#if defined(QUORVEL_AVX2)
    {"avx2", from_digits::avx2::put_record_fields, true},
#endif
};

class RecordFields : public testing::TestWithParam<FieldsImplementation> {
  protected:
    void SetUp() override {
        if (GetParam().needs_avx2 && !quorvel::processor_has_avx2()) {
            GTEST_SKIP() << "this processor has no AVX2 with FMA";
        }
    }

    RecordFieldsCheck fields(const std::string& time, const std::string& att1, const std::string& att2,
                             std::int32_t leapsec) {
        std::array<unsigned char, quorvel::record_size> place{};
        GetParam().put_record_fields(reinterpret_cast<char*>(place.data()), sample_of(time, att1, att2), leapsec);
        RecordFieldsCheck check{};
        for (std::size_t i = 0; i < 4; ++i) {
            check.fields[i] = quorvel::get_int32_be(place.data() + 4 + 4 * i);   // after the day
        }
        return check;
    }
};

// A form's four fields at once, in record order, from the units of a time
// tag of at most six decimals and eight whole digits, as the fast path reads
// it, and of two attitudes of at most seven decimals: the worked time cases,
// and random samples against the encoder's arithmetic on the doubles.
TEST_P(RecordFields, FromUnitsGiveTheWorkedTimeFields) {
    for (const TimeCase& c : time_cases) {
        if (digits_of(c.text).decimals > 6 || std::fabs(double_of(c.text)) >= 1e8) {
            continue;
        }
        const RecordFieldsCheck check = fields(c.text, "0.29", "-104.1368741", c.leapsec);
        EXPECT_EQ(check.fields[0], c.second_of_day) << c.text;
        EXPECT_EQ(check.fields[1], c.microsecond) << c.text;
        EXPECT_EQ(check.fields[2], 2899999) << c.text;
        EXPECT_EQ(check.fields[3], -1041368741) << c.text;
    }
}

TEST_P(RecordFields, FromUnitsAgreeWithTheArithmeticOnTheDoubles) {
    test_support::Random random{2214};
    for (int i = 0; i < 300000; ++i) {
        const std::string time = random_decimal(random, 8, 6);
        const std::string att1 = random_decimal(random, 3, 7);
        const std::string att2 = random_decimal(random, 3, 7);
        const std::int32_t leapsec = random.small(-100, 100);
        const RecordFieldsCheck check = fields(time, att1, att2, leapsec);
        const quorvel::SampleFields want = quorvel::encode_fields(
            quorvel::EgiSample{double_of(time), double_of(att1), double_of(att2), 0.0}, quorvel::RunParameters{0, leapsec});
        ASSERT_EQ(check.fields[0], want.second_of_day) << time;
        ASSERT_EQ(check.fields[1], want.microsecond) << time;
        ASSERT_EQ(check.fields[2], want.att1_scaled) << att1;
        ASSERT_EQ(check.fields[3], want.att2_scaled) << att2;
    }
}

// SSE2 takes the microseconds of a time tag from 2^15 s on from a product in
// a double, and below from the residual: both sides of the bound.
TEST_P(RecordFields, FromUnitsAgreeAroundTheProductRulesBound) {
    test_support::Random random{2215};
    for (int i = 0; i < 200000; ++i) {
        const std::string fraction = std::to_string(1000000 + random.below(1000000)).substr(1);
        const std::string time = std::to_string(32766 + random.below(4)) + "." + fraction.substr(0, static_cast<std::size_t>(random.small(1, 6)));
        const RecordFieldsCheck check = fields(time, "1.5", "-2.25", 0);
        const quorvel::SampleFields want =
            quorvel::encode_fields(quorvel::EgiSample{double_of(time), 1.5, -2.25, 0.0}, quorvel::RunParameters{0, 0});
        ASSERT_EQ(check.fields[0], want.second_of_day) << time;
        ASSERT_EQ(check.fields[1], want.microsecond) << time;
    }
}

// The whole days come from a product with the double nearest 1 / 86400:
// every day's first second, and the seconds either side of it, up to the
// largest time tag of eight whole digits.
TEST_P(RecordFields, FromUnitsAgreeAtEveryDaysEdge) {
    for (std::int64_t day = 0; day * 86400 < 100000000; ++day) {
        for (const std::int64_t offset : {-1, 0, 1}) {
            const std::int64_t whole = day * 86400 + offset;
            if (whole < 0 || whole >= 100000000) {
                continue;
            }
            for (const char* fraction : {"", ".5", ".999999"}) {
                const std::string time = std::to_string(whole) + fraction;
                const RecordFieldsCheck check = fields(time, "1.5", "-2.25", 18);
                const quorvel::SampleFields want = quorvel::encode_fields(
                    quorvel::EgiSample{double_of(time), 1.5, -2.25, 0.0}, quorvel::RunParameters{0, 18});
                ASSERT_EQ(check.fields[0], want.second_of_day) << time;
                ASSERT_EQ(check.fields[1], want.microsecond) << time;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Implementations, RecordFields, testing::ValuesIn(fields_implementations),
                         [](const testing::TestParamInfo<FieldsImplementation>& info) { return info.param.name; });
#endif

// Past its limits a rule gives nothing, and the line goes the general way.
TEST(DigitFields, NothingOutsideTheLimits) {
    for (const char* text : {"2147483648", "-2147483648.5", "1073741824.0000000", "134217728.00000000",
                             "1.000000001", "0.123456789"}) {
        const DecimalDigits digits = digits_of(text);
        const double time = double_of(text);
        EXPECT_FALSE(from_digits::second_of_day(digits, time, 0).has_value()) << text;
        EXPECT_FALSE(from_digits::microsecond(digits, time).has_value()) << text;
    }
    for (const char* text : {"2147483647.5", "1073741823.5000000", "134217727.50000000"}) {
        EXPECT_TRUE(from_digits::microsecond(digits_of(text), double_of(text)).has_value()) << text;
    }
    EXPECT_FALSE(from_digits::scaled_attitude(digits_of("0.123456789"), 0.123456789).has_value());
    EXPECT_FALSE(from_digits::nearest_double(DecimalDigits{std::uint64_t{1} << 53, 0, false}).has_value());
    EXPECT_FALSE(from_digits::nearest_double(DecimalDigits{1, 23, false}).has_value());
}

TEST(DigitFields, NearestDoubleIsTheDigitsRoundedOnce) {
    struct Case {
        const char* text;
        double nearest;
    };
    const Case cases[] = {
        {"0.1", 0x1.999999999999ap-4},
        {"0.29", 0x1.28f5c28f5c28fp-2},
        {"224712.010", 0x1.b6e40147ae148p+17},
        {"-1.0333432", -0x1.08892e118b42cp+0},
        {"9007199254740991", 0x1.fffffffffffffp+52},
        {"0.0000000000000000000001", 0x1.e392010175ee6p-74},
    };
    for (const Case& c : cases) {
        const std::optional<double> nearest = from_digits::nearest_double(digits_of(c.text));
        ASSERT_TRUE(nearest.has_value()) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*nearest), std::bit_cast<std::uint64_t>(c.nearest)) << c.text;
    }
    // att3 keeps the sign of a negative zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*from_digits::nearest_double(digits_of("-0.000"))),
              std::uint64_t{1} << 63);
}

// The rounding boundary below an integer k lies half a 64-bit spacing below
// it, in the binade below k: half as far when k is a power of two.
TEST(DigitFields, HalfSpacingComesFromTheBinadeBelow) {
    for (int power = 0; power < 32; ++power) {
        const std::uint32_t k = std::uint32_t{1} << power;
        EXPECT_EQ(from_digits::detail::half_spacing_below(k), std::ldexp(1.0, power - 65)) << k;
        if (power > 0 && power < 31) {   // k + 1 and 2k - 1 lie inside the binade
            EXPECT_EQ(from_digits::detail::half_spacing_below(k + 1), std::ldexp(1.0, power - 64)) << k + 1;
            EXPECT_EQ(from_digits::detail::half_spacing_below(2 * k - 1), std::ldexp(1.0, power - 64)) << 2 * k - 1;
        }
    }
}

// The residual is one rounding of the exact a * b + c: no product rounded on
// its own first, to double or to a wider type. The operands pass through
// volatile so that the compiler cannot work it out itself.
TEST(DigitFields, FusedMultiplyAddRoundsOnce) {
    volatile double a = 1.0 + 0x1p-52;
    volatile double c = -(1.0 + 0x1p-51);
    EXPECT_EQ(std::fma(a, a, c), 0x1p-104);
    volatile double third = 0x1.5555555555555p-2;
    EXPECT_EQ(std::fma(third, 3.0, -1.0), -0x1p-54);
}

// Random decimals of every shape the fast path reads, the time tags and the
// attitude values of recorders among them: wherever a rule gives a field, it
// is the one the encoder computes from the double.
TEST(DigitFields, AgreeWithTheArithmeticOnTheDoubles) {
    test_support::Random random{2212};
    for (int i = 0; i < 100000; ++i) {
        const int decimals = random.small(0, 8);
        const int most_whole = 15 - decimals < 8 ? 15 - decimals : 8;
        const int whole_digits = random.small(decimals == 0 ? 1 : 0, random.coin() ? 3 : most_whole);
        std::string text = random.coin() ? "-" : "";
        for (int d = 0; d < whole_digits; ++d) {
            text += static_cast<char>('0' + random.below(10));
        }
        if (decimals > 0) {
            text += '.';
            for (int d = 0; d < decimals; ++d) {
                text += static_cast<char>('0' + (random.chance(10) ? 9 : random.below(10)));
            }
        }
        const DecimalDigits digits = digits_of(text);
        const double value = double_of(text);
        const std::int32_t leapsec = random.small(-100, 100);
        if (const auto second = from_digits::second_of_day(digits, value, leapsec)) {
            ASSERT_EQ(*second, quorvel::wrapping_sub(quorvel::trunc32_remainder_of_day(value), leapsec)) << text;
        }
        if (const auto microsecond = from_digits::microsecond(digits, value)) {
            ASSERT_EQ(*microsecond, quorvel::trunc32_fraction_scaled(value, 1'000'000)) << text;
        } else {
            ASSERT_GE(std::fabs(value), 0x1p27) << text;
        }
        const auto scaled = from_digits::scaled_attitude(digits, value);
        ASSERT_TRUE(scaled.has_value()) << text;
        ASSERT_EQ(*scaled, quorvel::trunc32_scaled(value, 10'000'000)) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*from_digits::nearest_double(digits)), std::bit_cast<std::uint64_t>(value))
            << text;
    }
}

}  // namespace
