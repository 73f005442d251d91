// The encoder and the summary line against the reference: random bit
// patterns, realistic values, and values at the truncation edges.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "comparison.h"
#include "reference.h"
#include "support/random.h"
#include "support/record_bytes.h"

namespace {

struct Values {
    // A fixed seed makes every run draw the same values, so a reported failure can be reproduced.
    test_support::Random random{20240612};

    // Any 64-bit pattern, so NaNs with payloads, infinities and subnormals all turn up.
    double any() { return std::bit_cast<double>(random.next()); }
    double uniform(double low, double high) { return random.uniform(low, high); }
    std::int64_t integer(std::int64_t low, std::int64_t high) { return random.between(low, high); }
    // A few units in the last place away from value.
    double near(double value) {
        const auto steps = integer(-4, 4);
        double result = value;
        // A draw of zero steps returns value unchanged; a negative count steps downward.
        for (std::int64_t i = 0; i < std::abs(steps); ++i) {
            result = std::nextafter(result, steps < 0 ? -INFINITY : INFINITY);
        }
        return result;
    }
    // As the reader makes it from a decimal text.
    double decimal(double value, int places) {
        // Printing and rereading gives the double that strtod yields for a written decimal, not
        // the exact product of uniform().
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", places, value);
        return std::strtod(text, nullptr);
    }
    std::int32_t int32() { return random.any_int32(); }
    std::int32_t leapsec() {
        switch (integer(0, 3)) {
            case 0: return int32();
            // Values next to the int32 limits make the reference's 32-bit subtraction of leapsec
            // wrap.
            case 1: return std::numeric_limits<std::int32_t>::min() + static_cast<std::int32_t>(integer(0, 3));
            case 2: return std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(integer(0, 3));
            default: return static_cast<std::int32_t>(integer(-100, 100));
        }
    }

    double time() {
        switch (integer(0, 9)) {
            case 0: return any();
            case 1: return decimal(uniform(0.0, 604800.0), 3);
            case 2: return decimal(uniform(-1e6, 1e6), 6);
            // Whole days plus a few seconds, nudged by a few ulps, test the fmod by 86400 at day
            // edges.
            case 3: return near(static_cast<double>(integer(-8, 8)) * 86400.0 + static_cast<double>(integer(-3, 3)));
            // Near ±2^31, where truncation to int32 stops fitting.
            case 4: return near(static_cast<double>(integer(-3, 3)) + 2147483648.0 * static_cast<double>(integer(-1, 1)));
            case 5: return near(static_cast<double>(integer(0, 604800'000000)) / 1e6);
            // Exponents down to -1074 reach the subnormal range.
            case 6: return std::ldexp(uniform(1.0, 2.0), static_cast<int>(integer(-1074, 1023)));
            // Negative magnitudes from 2^20 to 2^70, far beyond int32 for most draws.
            case 7: return -std::ldexp(uniform(1.0, 2.0), static_cast<int>(integer(20, 70)));
            case 8: {
                const double specials[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 0.3, 100.0, 86401.0,
                                           std::numeric_limits<double>::denorm_min(), 0x1p62, -0x1p62, 0x1p63};
                return specials[integer(0, std::size(specials) - 1)];
            }
            default: return decimal(uniform(0.0, 604800.0), 9);
        }
    }

    double attitude() {
        switch (integer(0, 6)) {
            case 0: return any();
            case 1: return decimal(uniform(-180.0, 180.0), 7);
            // Scaled back by 1e7, these land within ulps of an int32 the encoder must reproduce.
            case 2: return near(static_cast<double>(integer(-2147483648LL, 2147483647LL)) / 1e7);
            // 214.7483648 is 2^31 / 1e7, so its multiples sit on the scaled overflow edge.
            case 3: return near(static_cast<double>(integer(-3, 3)) * 214.7483648);
            case 4: return decimal(uniform(-1.0, 1.0), static_cast<int>(integer(1, 9)));
            case 5: {
                const double specials[] = {0.29, -0.29, 300.0, -0.0, 214.7483647, 214.7483648, -214.7483648,
                                           -214.7483649, NAN, INFINITY, -INFINITY};
                return specials[integer(0, std::size(specials) - 1)];
            }
            default: return std::ldexp(uniform(-2.0, 2.0), static_cast<int>(integer(-60, 40)));
        }
    }
};

TEST(RecordProof, EncoderMatchesTheReference) {
    Values values;
    int failures = 0;
    // The loop stops after ten failures so one systematic mismatch does not flood the log.
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const reference::Sample sample{values.time(), values.attitude(), values.attitude(), values.any()};
        // Half the draws take any int32 day; the other half take small days from 0 to 400.
        const std::int32_t day = values.integer(0, 1) ? values.int32() : static_cast<std::int32_t>(values.integer(0, 400));
        const std::string difference = proof::compare_record(sample, day, values.leapsec());
        if (!difference.empty()) {
            ADD_FAILURE() << difference;
            ++failures;
        }
    }
}

TEST(RecordProof, SummaryMatchesTheReference) {
    Values values;
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const std::string difference = proof::compare_summary(values.time(), values.time(), values.leapsec());
        if (!difference.empty()) {
            ADD_FAILURE() << difference;
            ++failures;
        }
    }
}

// The reference against the values worked out by hand for the record format.
TEST(Reference, EncodesTheWorkedCases) {
    const reference::RecordBytes worked = reference::record_bytes({100.0, 0.5, -0.5, 2.5}, 5, 2);
    const unsigned char expected[20] = {0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x4C, 0x4B, 0x40, 0xFF, 0xB3, 0xB4, 0xC0};
    EXPECT_TRUE(std::equal(expected, expected + 20, worked.begin()));
    const unsigned char att3[8] = {0x40, 0x04, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(att3, att3 + 8, worked.begin() + 20));
    // The bytes after att3 are the reserved doubles, expected to be all zero.
    EXPECT_TRUE(std::all_of(worked.begin() + 28, worked.end(), [](unsigned char b) { return b == 0; }));

    auto field = [](const reference::RecordBytes& bytes, std::size_t offset) {
        return test_support::int32_at(bytes.data(), offset);
    };
    // fmod(86401, 86400) is 1, and 1 - leapsec 2 gives -1.
    EXPECT_EQ(field(reference::record_bytes({86401.0, 0.29, 300.0, -0.0}, 0, 2), 4), -1);
    // 0.29 as a double lies just below 0.29, so 0.29 * 1e7 truncates to 2899999.
    EXPECT_EQ(field(reference::record_bytes({86401.0, 0.29, 300.0, -0.0}, 0, 2), 12), 2899999);
    // 300 * 1e7 = 3e9 exceeds int32, and the truncation yields INT32_MIN.
    EXPECT_EQ(field(reference::record_bytes({86401.0, 0.29, 300.0, -0.0}, 0, 2), 16), INT32_MIN);
    // Byte 20 is the first big-endian byte of att3, and -0.0 sets only its sign bit.
    EXPECT_EQ(reference::record_bytes({86401.0, 0.29, 300.0, -0.0}, 0, 2)[20], 0x80);
    // The fraction of 0.3 is just under 0.3, so its microseconds truncate to 299999.
    EXPECT_EQ(field(reference::record_bytes({0.3, 0.0, 0.0, 0.0}, 0, 0), 8), 299999);
    EXPECT_EQ(field(reference::record_bytes({3e9, 0.0, 0.0, 0.0}, 0, 0), 8), INT32_MIN);

    reference::Range one;
    reference::update(one, 100.0);
    // 100 - 2 = 98 seconds: 0 hours, 1 minute, 38 seconds for both bounds.
    EXPECT_EQ(reference::summary_line(one, 2), " 0 138_ 0 138\n");
    // An empty Range keeps first 604836 and last -1; 604822 is 168 days plus 22 seconds, and -1 -
    // 14 gives -15 seconds.
    EXPECT_EQ(reference::summary_line(reference::Range{}, 14), " 0 022_ 0 0-15\n");
    EXPECT_EQ(reference::summary_line(reference::Range{}, 0), " 0 036_ 0 0-1\n");
    reference::Range early;
    reference::update(early, 4.0);
    // 4 - 14 = -10 seconds, and truncation keeps the sign on the seconds part.
    EXPECT_EQ(reference::summary_line(early, 14), " 0 0-10_ 0 0-10\n");
}

}  // namespace
