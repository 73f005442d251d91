// The day and leapsec arguments, read as the C library's atoi reads them.
#pragma once

#include <cstdint>

namespace quorvel {

enum class IntegerStatus {
    exact,          // the whole argument is an integer (leading white space allowed)
    not_integer,    // trailing text (white space too), or no digits at all; the leading number is used
    saturated,      // beyond the int32 range; clamped to its nearest end
};

struct IntegerArgument {
    std::int32_t value;
    IntegerStatus status;
};

// Leading white space, an optional sign, then decimal digits up to the first
// character that is not one. No digits gives 0.
IntegerArgument parse_integer_argument(const char* text);

}  // namespace quorvel
