#include "programs/arguments.h"

#include <limits>

namespace quorvel {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

IntegerArgument parse_integer_argument(const char* text) {
    const char* p = text;
    while (is_space(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // The magnitude saturates just past the int32 range, so it cannot overflow.
    constexpr std::uint64_t limit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    const char* const digits = p;
    while (*p >= '0' && *p <= '9') {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        if (magnitude > limit) {
            magnitude = limit + 1;
        }
        ++p;
    }
    // Anything after the digits, white space too, is text atoi stops at.
    const bool has_digits = p != digits;
    IntegerStatus status = has_digits && *p == '\0' ? IntegerStatus::exact : IntegerStatus::not_integer;

    const std::uint64_t largest = negative ? limit : limit - 1;
    if (magnitude > largest) {
        magnitude = largest;
        status = IntegerStatus::saturated;
    }
    const auto value = negative ? static_cast<std::int32_t>(0 - magnitude)
                                : static_cast<std::int32_t>(magnitude);
    return IntegerArgument{value, status};
}

}  // namespace quorvel
