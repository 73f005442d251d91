#include "reader/number_scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <system_error>

#include <fast_float/fast_float.h>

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

namespace {

// Whether bits, the nearest double of a nonzero number with no lower bound
// on the exponent, is out of range: subnormal bits (or zero) lie below the
// smallest normal double, and so does a text just under that double that
// rounds up to it without being within half a 53-bit unit of it.
[[gnu::always_inline]] inline bool out_of_range(std::uint64_t bits, const char* digits, const char* text_end) {
    constexpr std::uint64_t exponent_bits = std::uint64_t{0x7ff} << 52;
    const std::uint64_t biased = bits & exponent_bits;
    if (biased == exponent_bits || biased == 0) {
        return true;
    }
    return bits == (std::uint64_t{1} << 52) && below_normal_threshold(digits, text_end);
}

[[gnu::always_inline]] inline NumberScan number_of_bits(const char* stop, std::uint64_t bits, bool negative) {
    return {stop, NumberStatus::ok, std::bit_cast<double>(bits | (negative ? std::uint64_t{1} << 63 : 0))};
}

// More than 19 digits, or a product the Eisel-Lemire method cannot decide:
// fast_float's whole from_chars, exact with any count of digits, out of
// line, as it is rare and large. It takes no sign; the text between digits
// and text_end is always in its grammar.
[[gnu::noinline]] NumberScan read_by_from_chars(const char* digits, const char* text_end, const char* stop,
                                                      bool negative) {
    double value = 0.0;
    const fast_float::from_chars_result result = fast_float::from_chars(digits, text_end, value);
    if (result.ec != std::errc{} || result.ptr != text_end) {
        return {stop, NumberStatus::no_number, 0.0};
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (bits == 0) {
        // Zero is in range only when every digit of the mantissa is zero.
        const char* const first_nonzero =
            std::find_if(digits, text_end, [](char c) { return c == 'e' || c == 'E' || (c >= '1' && c <= '9'); });
        return first_nonzero == text_end || (*first_nonzero | 0x20) == 'e'
                   ? number_of_bits(stop, 0, negative)
                   : NumberScan{stop, NumberStatus::out_of_range, 0.0};
    }
    return out_of_range(bits, digits, text_end) ? NumberScan{stop, NumberStatus::out_of_range, 0.0}
                                                : number_of_bits(stop, bits, negative);
}

}  // namespace

NumberScan read_beyond_clinger(const char* digits, const char* text_end, const char* stop, std::uint64_t mantissa,
                               std::int64_t power, std::size_t digit_count, bool negative) {
    if (digit_count <= 19) {
        if (mantissa == 0) {
            return number_of_bits(stop, 0, negative);   // zero, whatever its exponent
        }
        // The Eisel-Lemire method (Lemire, "Number Parsing at a Gigabyte
        // per Second", 2021), fast_float's compute_float: the mantissa times
        // a 128-bit approximation of the power of ten, in integers, which
        // decides the nearest double but for the rare products too close to a
        // halfway point (power2 < 0). Its exponent has no lower bound but the
        // subnormals', which the range rule refuses either way.
        const fast_float::adjusted_mantissa nearest =
            fast_float::compute_float<fast_float::binary_format<double>>(power, mantissa);
        if (nearest.power2 >= 0) {
            const std::uint64_t bits = static_cast<std::uint64_t>(nearest.power2) << 52 | nearest.mantissa;
            return out_of_range(bits, digits, text_end) ? NumberScan{stop, NumberStatus::out_of_range, 0.0}
                                                        : number_of_bits(stop, bits, negative);
        }
    }
    return read_by_from_chars(digits, text_end, stop, negative);
}

}  // namespace detail

}  // namespace quorvel
