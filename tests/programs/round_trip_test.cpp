// egi text through quorvel and back through quorvel-dump: the fields come
// back as the record format defines them, and att3 bit for bit. Expected
// values are worked out independently: by hand for the decimal cases, and in
// integer arithmetic for generated values that binary represents exactly.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/record_bytes.h"
#include "support/run_program.h"
#include "support/random.h"

namespace {

using test_support::run_program;
using test_support::RunResult;
using test_support::TempDir;

struct DumpedRecord {
    std::uint64_t index = 0;
    std::int64_t day = 0;
    std::int64_t second_of_day = 0;
    std::int64_t microsecond = 0;
    std::int64_t att1_scaled = 0;
    std::int64_t att2_scaled = 0;
    std::uint64_t att3_bits = 0;
    std::string time;
};

std::uint64_t bits_of(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes no leading '+'; the texts here have none.
    const auto result = std::from_chars(begin, end, value);
    EXPECT_TRUE(result.ec == std::errc{} && result.ptr == end) << "not a number: '" << text << "'";
    return std::bit_cast<std::uint64_t>(value);
}

// Parses quorvel-dump's output, checking its header and that every line has
// its columns.
std::vector<DumpedRecord> parse_dump(const std::string& out, bool with_time) {
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line + "\n", with_time ? test_support::header_with_time : test_support::header);
    std::vector<DumpedRecord> records;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        DumpedRecord r;
        std::string att3;
        fields >> r.index >> r.day >> r.second_of_day >> r.microsecond >> r.att1_scaled >> r.att2_scaled >> att3;
        if (with_time) {
            fields >> r.time;
        }
        std::string rest;
        EXPECT_TRUE(fields && !(fields >> rest)) << "bad line: '" << line << "'";
        r.att3_bits = bits_of(att3);
        records.push_back(r);
    }
    return records;
}

struct Conversion {
    RunResult quorvel;
    RunResult dump;
    std::string zvo;
};

Conversion convert_and_dump(const std::string& egi, const std::string& day, const std::string& leapsec,
                            bool with_time) {
    TempDir dir;
    test_support::write_file(dir.file("in.txt"), egi);
    Conversion c;
    c.quorvel = run_program({QUORVEL_BINARY, dir.file("in.txt"), dir.file("out.zvo"), day, leapsec});
    std::vector<std::string> argv{QUORVEL_DUMP_BINARY, dir.file("out.zvo")};
    if (with_time) {
        argv.push_back("--time");
    }
    c.dump = run_program(argv);
    c.zvo = test_support::read_file(dir.file("out.zvo"));
    return c;
}

struct KnownSample {
    const char* line;
    std::int64_t second_of_day;
    std::int64_t microsecond;
    std::int64_t att1_scaled;
    std::int64_t att2_scaled;
    const char* att3;   // the text that names the double
    const char* time;
};

// day 5, leapsec 2.
const KnownSample known[] = {
    {"100 0.5 -0.5 2.5", 98, 0, 5000000, -5000000, "2.5", "00:01:38.000000"},
    // 0.29 and 0.3 lie just below their decimals, so each truncates one unit
    // short; the tag one second into the day lands before the day's start.
    {"86401.3 0.29 -0.29 -0.0", -1, 300000, 2899999, -2899999, "-0", "-00:00:00.700000"},
    {"0.3 0.3 -0.3 0.1", -2, 299999, 2999999, -2999999, "0.1", "-00:00:01.700001"},
    {"224712.01 0.0538308 -1.0333432 87.6547777", 51910, 10000, 538307, -10333432, "87.6547777",
     "14:25:10.010000"},
    {"604799.999999 1e-8 -1e-8 -2.5", 86397, 999998, 0, 0, "-2.5", "23:59:57.999998"},
    {"172800.000001 0.1 0.7 3", -2, 1, 1000000, 6999999, "3", "-00:00:01.999999"},
    // Beyond the int32 range after scaling, and a tag beyond 2^31 seconds.
    {"-0.5 300 -300 1e300", -2, -500000, -2147483648, -2147483648, "1e+300", "-00:00:02.500000"},
    {"3000000000.25 214.7483647 -214.7483648 2.2250738585072014e-308", 19198, -2147483648, 2147483646, -2147483647,
     "2.2250738585072014e-308", "NA"},
    {"1 0.0000001 -0.0000001 1.7976931348623157e308", -1, 0, 0, 0, "1.7976931348623157e+308", "-00:00:01.000000"},
    // The decimal midway between 214.7483648's double and the next reads as
    // the lower (its significand is even), which stays in range; a digit
    // more reads as the upper, which saturates.
    {"1 214.7483648000000044930857256986200809478759765625 -214.74836480000000449308572569862008094787597656251 0",
     -1, 0, 2147483647, -2147483648, "0", "-00:00:01.000000"},
};

TEST(RoundTrip, KnownDecimalSamples) {
    std::string egi;
    for (const KnownSample& s : known) {
        egi += s.line;
        egi += '\n';
        egi += "0 1 2 3\n";   // a zero time tag makes no record
    }
    const Conversion c = convert_and_dump(egi, "5", "2", true);
    ASSERT_EQ(c.quorvel.exit_status, 0) << c.quorvel.err;
    ASSERT_EQ(c.dump.exit_status, 0) << c.dump.err;
    EXPECT_EQ(c.dump.err, "");
    const std::vector<DumpedRecord> records = parse_dump(c.dump.out, true);
    ASSERT_EQ(records.size(), std::size(known));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const KnownSample& s = known[i];
        const DumpedRecord& r = records[i];
        SCOPED_TRACE(s.line);
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(r.day, 5);
        EXPECT_EQ(r.second_of_day, s.second_of_day);
        EXPECT_EQ(r.microsecond, s.microsecond);
        EXPECT_EQ(r.att1_scaled, s.att1_scaled);
        EXPECT_EQ(r.att2_scaled, s.att2_scaled);
        EXPECT_EQ(r.att3_bits, bits_of(s.att3));
        // The fourth column of the input names the same double.
        const std::string line = s.line;
        EXPECT_EQ(r.att3_bits, bits_of(line.substr(line.rfind(' ') + 1)));
        EXPECT_EQ(r.time, s.time);
    }
}

TEST(RoundTrip, DayIsStoredUnchanged) {
    const Conversion c = convert_and_dump("100 0.5 -0.5 2.5\n", "-3", "0", false);
    ASSERT_EQ(c.dump.exit_status, 0);
    EXPECT_EQ(c.dump.out, test_support::header + "0 -3 100 0 5000000 -5000000 2.5\n");
}

// Time tags W + j/1024 and attitudes k/1024 are exact in binary, so every
// product is exact and the expected fields follow in integer arithmetic.
TEST(RoundTrip, GeneratedSamples) {
    constexpr int count = 3000;
    constexpr std::int64_t leapsec = 18;
    test_support::Random random{604800};
    std::string egi;
    struct Expected {
        std::int64_t second_of_day, microsecond, att1_scaled, att2_scaled;
        std::uint64_t att3_bits;
        std::string time;
    };
    std::vector<Expected> expected;
    for (int i = 0; i < count; ++i) {
        const std::int64_t whole = static_cast<std::int64_t>(random() % 604800);
        const std::int64_t j = static_cast<std::int64_t>(random() % 1024);
        if (whole == 0 && j == 0) {
            continue;
        }
        const bool negative = i % 10 == 9;
        // |k| / 1024 stays below 2^31 / 10^7, inside the int32 range once scaled.
        const std::int64_t k1 = static_cast<std::int64_t>(random() % 219000) - 109500;
        const std::int64_t k2 = static_cast<std::int64_t>(random() % 219000) - 109500;
        // att3: a double of any magnitude, written in full or cut to a few digits.
        double att3 = std::bit_cast<double>(random());
        if (!std::isfinite(att3) || std::fpclassify(att3) == FP_SUBNORMAL || std::fabs(att3) < 1e-300) {
            att3 = static_cast<double>(i) / 7.0;
        }
        char att3_text[40];
        std::snprintf(att3_text, sizeof att3_text, i % 3 == 0 ? "%.6g" : "%.17g", att3);

        char line[160];
        // The fraction j/1024 has ten binary digits: written to 10 decimals it is exact.
        std::snprintf(line, sizeof line, "%s%.10f %.10f %.10f %s extra columns\n", negative ? "-" : "",
                      static_cast<double>(whole) + static_cast<double>(j) / 1024.0, static_cast<double>(k1) / 1024.0,
                      static_cast<double>(k2) / 1024.0, att3_text);
        egi += line;

        const std::int64_t sign = negative ? -1 : 1;
        Expected e;
        e.second_of_day = sign * (whole % 86400) - leapsec;
        e.microsecond = sign * (j * 1'000'000 / 1024);   // toward zero, as trunc32
        e.att1_scaled = k1 * 10'000'000 / 1024;
        e.att2_scaled = k2 * 10'000'000 / 1024;
        e.att3_bits = bits_of(att3_text);
        const std::int64_t total = e.second_of_day * 1'000'000 + e.microsecond;
        const std::int64_t magnitude = total < 0 ? -total : total;
        char time[32];
        std::snprintf(time, sizeof time, "%s%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%06" PRId64,
                      total < 0 ? "-" : "", magnitude / 3'600'000'000, magnitude / 60'000'000 % 60,
                      magnitude / 1'000'000 % 60, magnitude % 1'000'000);
        e.time = time;
        expected.push_back(e);
    }

    const Conversion c = convert_and_dump(egi, "2207", "18", true);
    ASSERT_EQ(c.quorvel.exit_status, 0) << c.quorvel.err;
    ASSERT_EQ(c.zvo.size(), expected.size() * 60);
    ASSERT_EQ(c.dump.exit_status, 0) << c.dump.err;
    const std::vector<DumpedRecord> records = parse_dump(c.dump.out, true);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Expected& e = expected[i];
        const DumpedRecord& r = records[i];
        SCOPED_TRACE("record " + std::to_string(i));
        ASSERT_EQ(r.index, i);
        EXPECT_EQ(r.day, 2207);
        EXPECT_EQ(r.second_of_day, e.second_of_day);
        EXPECT_EQ(r.microsecond, e.microsecond);
        EXPECT_EQ(r.att1_scaled, e.att1_scaled);
        EXPECT_EQ(r.att2_scaled, e.att2_scaled);
        EXPECT_EQ(r.att3_bits, e.att3_bits);
        EXPECT_EQ(r.time, e.time);
        // The dumped att3 is the double in the file, byte for byte.
        EXPECT_EQ(r.att3_bits, test_support::read_be(c.zvo, i * 60 + 20, 8));
        if (testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
