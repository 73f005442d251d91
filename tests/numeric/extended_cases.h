// Operands of the extended operations with their defined results. The unit
// tests check the results; the x87 comparison also checks every operand here
// against long double, which is how the results were first defined.
#pragma once

#include <cstdint>
#include <limits>

namespace extended_cases {

inline constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double smallest = std::numeric_limits<double>::denorm_min();
inline constexpr double largest = std::numeric_limits<double>::max();

struct Trunc32Case {
    const char* name;
    double value;
    std::int32_t expected;
};

inline constexpr Trunc32Case trunc32_cases[] = {
    {"zero", 0.0, 0},
    {"negative_zero", -0.0, 0},
    {"smallest_subnormal", smallest, 0},
    {"below_one", 0x1.fffffffffffffp-1, 0},
    {"below_minus_one", -0x1.fffffffffffffp-1, 0},
    {"one_and_a_half", 1.5, 1},
    {"minus_one_and_a_half", -1.5, -1},
    {"int_max", 2147483647.0, int_max},
    {"just_below_two_to_31", 0x1.fffffffffffffp+30, int_max},
    {"two_to_31", 2147483648.0, int_min},
    {"just_above_two_to_31", 0x1.0000000000001p+31, int_min},
    {"minus_int_max", -2147483647.0, -int_max},
    {"minus_two_to_31", -2147483648.0, int_min},
    {"just_inside_minus_two_to_31_minus_one", -0x1.00000001fffffp+31, int_min},
    {"minus_two_to_31_minus_one", -2147483649.0, int_min},
    {"huge", 1e300, int_min},
    {"minus_huge", -1e300, int_min},
    {"infinity", inf, int_min},
    {"minus_infinity", -inf, int_min},
    {"nan", nan, int_min},
};

struct ScaledCase {
    const char* name;
    double value;
    std::int32_t scale;
    std::int32_t expected;
};

inline constexpr ScaledCase scaled_cases[] = {
    // The double nearest 0.29 lies below it: 2899999.99... in 64 bits.
    {"point_29", 0.29, 10'000'000, 2899999},
    {"minus_point_29", -0.29, 10'000'000, -2899999},
    {"point_29_micro", 0.29, 1'000'000, 289999},
    {"two_point_675", 2.675, 10'000'000, 26749999},
    {"point_1234567", 0.1234567, 10'000'000, 1234567},
    {"half", 0.5, 10'000'000, 5000000},
    {"minus_half", -0.5, 10'000'000, -5000000},
    {"three_tenth_millionths", 3e-7, 10'000'000, 2},
    {"negative_zero", -0.0, 10'000'000, 0},
    {"tiny", 1e-300, 10'000'000, 0},
    {"three_hundred", 300.0, 10'000'000, int_min},
    {"minus_three_hundred", -300.0, 10'000'000, int_min},
    {"three_hundred_micro", 300.0, 1'000'000, 300000000},
    // Near 2^31 / 10^7 = 214.7483648.
    {"below_limit", 214.7483647, 10'000'000, 2147483646},
    {"minus_below_limit", -214.7483647, 10'000'000, -2147483646},
    {"at_limit", 214.7483648, 10'000'000, 2147483647},
    {"minus_at_limit", -214.7483648, 10'000'000, -2147483647},
    {"just_past_limit", 0x1.ad7f29abcaf49p+7, 10'000'000, int_min},
    {"huge", 1e300, 10'000'000, int_min},
    {"largest", largest, 10'000'000, int_min},
    {"infinity", inf, 10'000'000, int_min},
    {"nan", nan, 10'000'000, int_min},
    {"negative_scale", 0.29, -10'000'000, -2899999},
    {"zero_scale", 123.0, 0, 0},
    // value * 9999999 is 2872 - 1078 * 2^-64 exactly: 76 bits, so the last
    // 64-bit place is 2^-52 and the product rounds up to 2872, the carry
    // running from the low 64-bit word of the product into the high one.
    {"rounding_carries_into_the_upper_word", 0x1.2d26abb134336p-12, 9'999'999, 2872},
    {"minus_rounding_carries_into_the_upper_word", -0x1.2d26abb134336p-12, 9'999'999, -2872},
    // From 2^21 on a product's integer place lies in its lower 64-bit word.
    {"below_two_to_21", 1048576.5, 2000, 2097153000},
    {"above_two_to_21", 3000000.75, 700, 2100000525},
    {"minus_above_two_to_21", -3000000.75, 700, -2100000525},
    {"above_two_to_21_out_of_range", 3000000.75, 716, int_min},
    {"above_two_to_21_past_64_bits", 3000000.75, 10'000'000, int_min},
};

struct DifferenceCase {
    const char* name;
    double value;
    std::int32_t whole;
    std::int32_t scale;
    std::int32_t expected;
};

inline constexpr DifferenceCase difference_cases[] = {
    // The fraction of the double nearest 100.3 is 0.29999... in 64 bits.
    {"point_3", 100.3, 100, 1'000'000, 299999},
    {"point_3_alone", 0.3, 0, 1'000'000, 299999},
    {"minus_point_3", -0.3, 0, 1'000'000, -299999},
    {"fraction_123456", 86399.123456, 86399, 1'000'000, 123456},
    {"fraction_789", 123456.789, 123456, 1'000'000, 789000},
    {"end_of_week", 604799.999999, 604799, 1'000'000, 999998},
    {"negative_zero", -0.0, 0, 1'000'000, 0},
    {"tiny", 1e-300, 0, 1'000'000, 0},
    {"largest_whole", 2147483647.5, 2147483647, 1'000'000, 500000},
    // From 2^31 on, trunc32 gives INT32_MIN and the difference is huge.
    {"two_to_31", 2147483648.0, int_min, 1'000'000, int_min},
    // Below -2^31 the difference from INT32_MIN stays small for a while.
    {"smallest_whole", -2147483648.5, int_min, 1'000'000, -500000},
    {"past_smallest_whole", -2147483649.25, int_min, 1'000'000, -1250000},
    {"far_past_smallest_whole", -2147485647.5, int_min, 1'000'000, -1999500000},
    {"too_far_past_smallest_whole", -2147485796.0, int_min, 1'000'000, int_min},
    {"huge", 1e300, int_min, 1'000'000, int_min},
    {"minus_huge", -1e300, int_min, 1'000'000, int_min},
    {"infinity", inf, int_min, 1'000'000, int_min},
    {"nan", nan, int_min, 1'000'000, int_min},
    // The difference itself rounds to 64 bits: 2^-32 - 2147483647 is exact
    // there (it would round to -2147483647 in double), 2^-34 - 2147483647 is
    // a tie that goes to the even -2147483647, and 1.5 * 2^-34 rounds to the
    // nearer -2147483647 + 2^-33.
    {"difference_exact_in_64_bits", 0x1p-32, int_max, 1, -2147483646},
    {"difference_tie_to_even", 0x1p-34, int_max, 1, -2147483647},
    {"difference_rounds_to_nearest", 0x1.8p-34, int_max, 1, -2147483646},
    // A value far below whole's last bit still counts in the rounding: the
    // difference is 5 less a tiny amount, which rounds to 5 before truncation.
    {"subnormal_below_whole", smallest, 5, 1, -5},
    {"subnormal_below_negative_whole", -smallest, -5, 1, 5},
    {"tiny_below_whole", 0x1p-80, 3, 1'000'000, -3000000},
    // 2 - 2^-64 would be a tie that goes up to 2; the 2^-100 below it, far
    // past the last place kept, makes it round down to 2 - 2^-63.
    {"far_bits_break_a_tie", -0x1.000000001p-64, -2, 1, 1},
    // 4096 - 16781312 is -2^24: 2^64 units of 4096's last place (2^-40),
    // one more than 64 bits hold, and so is 4096 + 16773120; 2^24 - 1 fits.
    {"difference_of_two_to_64_places", 4096.0, 16781312, 1, -16777216},
    {"difference_below_two_to_64_places", 4096.0, 16781311, 1, -16777215},
    {"positive_difference_of_two_to_64_places", 4096.0, -16773120, 1, 16777216},
    {"difference_of_two_to_64_places_scaled", 4096.0, 16781312, 100, -1677721600},
};

struct LeapCase {
    const char* name;
    double time;
    std::int32_t leapsec;
    double seconds;
    double minutes;
    double hours;
};

inline constexpr LeapCase leap_cases[] = {
    {"worked_example", 100.0, 2, 98.0, 0x1.a222222222222p+0, 0x1.be02468acf135p-6},
    {"initial_first", 604836.0, 0, 604836.0, 0x1.3b04ccccccccdp+13, 0x1.50051eb851eb8p+7},
    {"initial_last", -1.0, 0, -1.0, -0x1.1111111111111p-6, -0x1.23456789abcdfp-12},
    {"before_leapsec", 4.0, 14, -10.0, -0x1.5555555555555p-3, -0x1.6c16c16c16c17p-9},
    {"next_day", 86405.0, 18, 86387.0, 0x1.67f2222222222p+10, 0x1.7ff13579be024p+4},
    {"fraction", 3723.3, 0, 3723.3, 0x1.f070a3d70a3d7p+5, 0x1.08c49ba5e354p+0},
    {"negative_zero", -0.0, 0, -0.0, -0.0, -0.0},
    {"difference_to_zero", -5.0, -5, 0.0, 0.0, 0.0},
    {"huge", 1e300, 5, 1e300, 0x1.97bfc4ccd4a4p+990, 0x1.b2eeafc96b59ap+984},
    {"largest", largest, int_min, largest, 0x1.1111111111111p+1018, 0x1.23456789abcdep+1012},
    // The quotients of a subnormal round to subnormals, or to zero.
    {"subnormal", 0x1p-1060, 0, 0x1p-1060, 0x0.0000000000111p-1022, 0x0.0000000000005p-1022},
    {"smallest_subnormal", smallest, 0, smallest, 0.0, 0.0},
    // x rounds to 64 bits, then to double: 70533.123714 + 368667960 ends in a
    // 64-bit value just below a tie, which then goes to even, where one
    // rounding would have gone up.
    {"double_rounding", 0x1.13851fabb8801p+16, -368667960, 0x1.5fa80bd1fabb8p+28, 0x1.7719a6354fb6fp+22,
     0x1.901b5bf4994bbp+16},
    // x / 60 = 1 + 2^-53 and x / 3600 = 1 + 2^-53 exactly: ties that go to
    // the even 1; x / 60 = 1 + 3 * 2^-53 goes up to the even 1 + 2^-51.
    {"minutes_tie_down", 0x1.ep-48, -60, 0x1.e000000000001p+5, 1.0, 0x1.1111111111112p-6},
    {"minutes_tie_up", 0x1.68p-46, -60, 0x1.e000000000003p+5, 0x1.0000000000002p+0, 0x1.1111111111113p-6},
    {"hours_tie", 0x1.c2p-42, -3600, 0x1.c200000000001p+11, 0x1.e000000000001p+5, 1.0},
    {"infinity", inf, 5, inf, inf, inf},
};

}  // namespace extended_cases
