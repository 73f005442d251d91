// Lines of decimals for the tests of the numbers' reading and the record
// fields: a random decimal of a shape the fast path takes, and the four
// numbers of a line as the general scanner reads them, the reference every
// form's reading must match.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/scan_number.h"
#include "support/random.h"

namespace test_support {

// A decimal of up to most_whole whole digits (mostly up to 3) and
// most_decimals decimals, either sign, with many digits 9 and 0.
inline std::string random_decimal(Random& random, int most_whole, int most_decimals) {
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

// The four numbers of a line, separated by spaces or tabs, as the general
// scanner reads them.
inline std::array<double, 4> scanned_numbers(const std::string& line) {
    std::array<double, 4> numbers{};
    const std::string text = line + '\0';
    const char* p = text.c_str();
    for (double& number : numbers) {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        const quorvel::NumberScan scan = quorvel::scan_number(p);
        EXPECT_EQ(scan.status, quorvel::NumberStatus::ok) << line;
        number = scan.value;
        p = scan.stop;
    }
    return numbers;
}

}  // namespace test_support
