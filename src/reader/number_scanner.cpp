#include "reader/number_scanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// The decimal expansion of 2^-1022 - 2^-1076, the midpoint between the
// smallest normal double and the 53-bit value just below it. It equals
// (2^54 - 1) * 5^1076 / 10^1076: 769 significant digits starting 307 places
// after the decimal point. It is computed once, in base 10^9 words.
struct NormalThreshold {
    static constexpr int exponent = -307;        // the value is 0.DIGITS * 10^exponent
    static constexpr std::size_t length = 769;
    std::array<char, length> digits{};
};

NormalThreshold compute_normal_threshold() {
    constexpr std::uint64_t base = 1'000'000'000;
    constexpr std::size_t words = NormalThreshold::length / 9 + 2;
    std::array<std::uint64_t, words> power{};   // 5^1076, least significant word first
    power[0] = 1;
    const auto multiply = [](std::array<std::uint64_t, words>& number, std::uint64_t factor) {
        std::uint64_t carry = 0;
        for (std::uint64_t& word : number) {
            const std::uint64_t product = word * factor + carry;
            word = product % base;
            carry = product / base;
        }
    };
    for (int i = 0; i < 1076 / 13; ++i) {
        multiply(power, 1220703125);   // 5^13
    }
    for (int i = 0; i < 1076 % 13; ++i) {
        multiply(power, 5);
    }
    std::array<std::uint64_t, words> scaled = power;   // 5^1076 * 2^54
    multiply(scaled, std::uint64_t{1} << 27);
    multiply(scaled, std::uint64_t{1} << 27);
    std::uint64_t borrow = 0;   // scaled - power
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint64_t subtrahend = power[i] + borrow;
        borrow = scaled[i] < subtrahend ? 1 : 0;
        scaled[i] = scaled[i] + borrow * base - subtrahend;
    }

    std::array<char, words * 9> all{};   // most significant digit first
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t word = scaled[i];
        for (std::size_t d = 0; d < 9; ++d) {
            all[all.size() - 1 - (i * 9 + d)] = static_cast<char>('0' + word % 10);
            word /= 10;
        }
    }
    NormalThreshold threshold;
    std::size_t first = 0;
    while (all[first] == '0') {
        ++first;
    }
    for (std::size_t i = 0; i < NormalThreshold::length; ++i) {
        threshold.digits[i] = all[first + i];
    }
    return threshold;
}

}  // namespace

namespace detail {

bool below_normal_threshold(const char* digits, const char* end) {
    static const NormalThreshold threshold = compute_normal_threshold();

    // The text is 0.SIGNIFICANT * 10^position once its leading zeros are gone.
    const char* p = digits;
    const char* significant = nullptr;
    std::int64_t position = 0;   // digits before the point, less leading zeros
    bool after_point = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            after_point = true;
        } else if (significant == nullptr && *p == '0') {
            position -= after_point ? 1 : 0;
        } else {
            if (significant == nullptr) {
                significant = p;
            }
            position += after_point ? 0 : 1;
        }
    }
    if (significant == nullptr) {
        return false;   // zero is in range
    }
    const char* const mantissa_end = p;
    if (p < end) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
        }
        // Saturating well past any exponent that could meet the threshold.
        std::int64_t exponent = 0;
        for (; p < end; ++p) {
            exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), 1'000'000'000'000);
        }
        position += negative ? -exponent : exponent;
    }
    if (position != NormalThreshold::exponent) {
        return position < NormalThreshold::exponent;
    }
    std::size_t index = 0;
    for (const char* q = significant; q < mantissa_end; ++q) {
        if (*q == '.') {
            continue;
        }
        const char wanted = index < NormalThreshold::length ? threshold.digits[index] : '0';
        if (*q != wanted) {
            return *q < wanted;
        }
        ++index;
    }
    // Every digit of the text matched; the threshold's remaining digits are
    // not all zero (it ends in 5) unless the text covered all of them.
    return index < NormalThreshold::length;
}

NumberScan general_conversion(const char* digits, const char* convert_end, const char* stop, bool negative) {
    // from_chars takes no sign; the text between digits and convert_end is
    // always in its grammar, so anything but a range error cannot happen.
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(digits, convert_end, value);
    if (result.ec == std::errc::result_out_of_range) {
        return {stop, NumberStatus::out_of_range, 0.0};
    }
    if (result.ec != std::errc{} || result.ptr != convert_end) {
        return {stop, NumberStatus::no_number, 0.0};
    }
    // Below the smallest normal double, and the texts just under it that
    // round up to it without being within half a 53-bit unit of it.
    if (std::fpclassify(value) == FP_SUBNORMAL ||
        (value == std::numeric_limits<double>::min() && below_normal_threshold(digits, convert_end))) {
        return {stop, NumberStatus::out_of_range, 0.0};
    }
    return {stop, NumberStatus::ok, negative ? -value : value};
}

}  // namespace detail

NumberScan scan_number(const char* text) {
    // Only the terminating NUL is known to be readable after the number.
    const char* end = text;
    while (*end != '\0') {
        ++end;
    }
    return detail::scan(text, end + 1);
}

NumberScan scan_number(const char* text, const char* readable_end) { return detail::scan(text, readable_end); }

}  // namespace quorvel
