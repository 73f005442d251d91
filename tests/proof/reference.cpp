#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "support/record_bytes.h"
#include "support/x87_oracle.h"

namespace reference {

using test_support::put_be;
using test_support::x87::trunc32;

namespace {

// The test programs never call setlocale, so strtod runs in the "C" locale.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'') {
            out += "\\'";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte > 0x7e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The first 40 characters of the line from its first non-blank, "..." when
// more of the line follows; the CR of a closing CR LF is not part of the line.
std::string excerpt_of(std::string_view text, bool ended_by_line_feed) {
    const std::size_t shown_limit = 40;
    if (ended_by_line_feed && !text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    const bool more = text.size() > shown_limit;
    return escaped(text.substr(0, shown_limit)) + (more ? "..." : "");
}

// Decimal digits, most significant first, times a small factor.
std::string times(const std::string& digits, unsigned factor) {
    std::string product(digits.size(), '0');
    unsigned carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const unsigned d = static_cast<unsigned>(digits[i] - '0') * factor + carry;
        product[i] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    while (carry > 0) {
        product.insert(product.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
    return product;
}

// a - b for decimal digit strings with a >= b.
std::string minus(const std::string& a, const std::string& b) {
    std::string difference = a;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t at = a.size() - 1 - i;
        int d = (a[at] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0 ? 1 : 0;
        difference[at] = static_cast<char>('0' + d + 10 * borrow);
    }
    const std::size_t first = difference.find_first_not_of('0');
    return first == std::string::npos ? "0" : difference.substr(first);
}

// 2^-1022 - 2^-1076 times 10^1076, an integer: (2^54 - 1) * 5^1076.
const std::string& threshold_scaled() {
    static const std::string value = [] {
        std::string five_power = "1";
        for (int i = 0; i < 1076; ++i) {
            five_power = times(five_power, 5);
        }
        std::string scaled = five_power;
        for (int i = 0; i < 54; ++i) {
            scaled = times(scaled, 2);
        }
        return minus(scaled, five_power);
    }();
    return value;
}

// Whether the unsigned decimal text (digits, a point, an exponent) is nonzero
// and below 2^-1022 - 2^-1076, by comparing the integers M * 10^(E + 1076)
// and (2^54 - 1) * 5^1076, where the text is M * 10^E.
bool below_normal_threshold(std::string_view text) {
    std::string mantissa;
    std::int64_t exponent = 0;
    std::size_t i = 0;
    bool point = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            point = true;
        } else {
            mantissa += text[i];
            exponent -= point ? 1 : 0;
        }
    }
    if (i < text.size()) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::int64_t written = 0;
        for (; i < text.size(); ++i) {
            written = std::min<std::int64_t>(written * 10 + (text[i] - '0'), std::int64_t{1} << 40);
        }
        exponent += negative ? -written : written;
    }
    const std::size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) {
        return false;   // zero
    }
    mantissa.erase(0, first);
    const std::string& threshold = threshold_scaled();
    // Both integers without leading zeros: the longer is the larger.
    const std::int64_t length = static_cast<std::int64_t>(mantissa.size()) + exponent + 1076;
    const auto threshold_length = static_cast<std::int64_t>(threshold.size());
    if (length != threshold_length) {
        return length < threshold_length;
    }
    const std::size_t shared = std::min(mantissa.size(), threshold.size());
    const int order = mantissa.compare(0, shared, threshold, 0, shared);
    if (order != 0) {
        return order < 0;
    }
    // Equal so far: the mantissa's further digits stand against zeros, the
    // threshold's against the zeros that scale the mantissa.
    return mantissa.size() < threshold.size() &&
           threshold.find_first_not_of('0', shared) != std::string::npos;
}

std::uint64_t bits_of(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

Number scan_number(std::string_view text) {
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    Number number;
    std::size_t i = 0;
    if (at(i) == '+' || at(i) == '-') {
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (;; ++i) {
        if (is_digit(at(i))) {
            digits = true;
        } else if (at(i) == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) {
        number.length = i;
        return number;
    }
    std::size_t converted = i;
    if (at(i) == 'e' || at(i) == 'E') {
        std::size_t j = i + 1;
        if (at(j) == '+' || at(j) == '-') {
            ++j;
        }
        std::size_t k = j;
        while (is_digit(at(k))) {
            ++k;
        }
        if (k > j) {
            converted = k;
        }
        i = k;   // a dangling "e" or "e+" is consumed all the same
    }
    number.length = i;

    const std::string copy(text.substr(0, converted));
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) {
        std::fprintf(stderr, "reference: strtod stopped early in '%s'\n", copy.c_str());
        std::abort();
    }
    // Out of range: overflow, or a magnitude that would round to a subnormal
    // or zero even with an unbounded exponent. Only a value that comes out at
    // or below the smallest normal double can be one.
    const std::size_t sign = copy[0] == '+' || copy[0] == '-' ? 1 : 0;
    const bool overflow = std::isinf(value);
    const bool tiny = std::fabs(value) <= std::numeric_limits<double>::min() &&
                      below_normal_threshold(std::string_view(copy).substr(sign));
    if (overflow || tiny) {
        number.scan = Scan::out_of_range;
        return number;
    }
    number.scan = Scan::ok;
    number.value = value;
    return number;
}

Reading read_samples(std::string_view input) {
    Reading reading;
    std::size_t next = 0;
    std::uint64_t line_number = 0;
    bool input_over = false;
    while (!input_over) {
        // Text up to a line feed, the end of the input or a Ctrl-Z.
        std::string line;
        bool line_feed = false;
        for (;;) {
            if (next == input.size() || input[next] == '\x1a') {
                input_over = true;
                break;
            }
            const char c = input[next++];
            if (c == '\n') {
                line_feed = true;
                break;
            }
            line += c;
        }
        if (!line_feed && line.empty()) {
            break;
        }
        // A CR is a line end of its own unless it is the CR of a closing
        // CR LF; it ends a line only between lines or after a fourth number.
        const auto lone_cr = [&](std::size_t at) {
            return line[at] == '\r' && !(line_feed && at + 1 == line.size());
        };

        // The text may hold several lines that lone CRs end.
        std::size_t start = 0;
        bool more_lines = true;
        while (more_lines) {
            more_lines = false;
            ++line_number;
            std::size_t pos = start;
            while (pos < line.size() && is_white(line[pos]) && !lone_cr(pos)) {
                ++pos;
            }
            if (pos < line.size() && lone_cr(pos)) {
                start = pos + 1;   // a blank line ended by a CR
                more_lines = true;
                continue;
            }
            if (pos == line.size()) {
                break;   // blank line
            }
            const std::size_t text_start = pos;
            double values[4] = {};
            Fault fault = Fault::none;
            int count = 0;
            for (; count < 4; ++count) {
                while (pos < line.size() && is_white(line[pos])) {
                    ++pos;
                }
                if (pos == line.size()) {
                    fault = line_feed ? Fault::line_ended : Fault::input_ended;
                    break;
                }
                const Number number = scan_number(std::string_view(line).substr(pos));
                if (number.scan != Scan::ok) {
                    fault = number.scan == Scan::out_of_range ? Fault::out_of_range : Fault::not_a_number;
                    break;
                }
                values[count] = number.value;
                pos += number.length;
            }
            if (fault == Fault::none) {
                reading.samples.push_back(Sample{values[0], values[1], values[2], values[3]});
                for (; pos < line.size(); ++pos) {
                    if (lone_cr(pos)) {
                        start = pos + 1;
                        more_lines = true;
                        break;
                    }
                }
                continue;
            }
            const std::string_view text = std::string_view(line).substr(text_start);
            reading.fault = text.substr(0, 3) == "\xef\xbb\xbf" ? Fault::byte_order_mark : fault;
            reading.bad_line = line_number;
            reading.numbers_read = count;
            reading.excerpt = excerpt_of(text, line_feed);
            return reading;
        }
    }
    return reading;
}

RecordBytes record_bytes(const Sample& sample, std::int32_t day, std::int32_t leapsec) {
    const std::int32_t whole = trunc32(sample.time);
    // Wraps modulo 2^32, as a 32-bit subtraction does.
    const std::int64_t second_of_day = std::int64_t{trunc32(std::fmod(sample.time, 86400.0))} - leapsec;
    const long double fraction = static_cast<long double>(sample.time) - static_cast<long double>(whole);
    const std::int32_t microsecond = trunc32(fraction * 1000000.0L);
    const std::int32_t att1_scaled = trunc32(static_cast<long double>(sample.att1) * 10000000.0L);
    const std::int32_t att2_scaled = trunc32(static_cast<long double>(sample.att2) * 10000000.0L);

    RecordBytes bytes{};
    put_be(&bytes[0], static_cast<std::uint32_t>(day), 4);
    put_be(&bytes[4], static_cast<std::uint64_t>(second_of_day) & 0xffffffffU, 4);
    put_be(&bytes[8], static_cast<std::uint32_t>(microsecond), 4);
    put_be(&bytes[12], static_cast<std::uint32_t>(att1_scaled), 4);
    put_be(&bytes[16], static_cast<std::uint32_t>(att2_scaled), 4);
    put_be(&bytes[20], bits_of(sample.att3), 8);
    return bytes;   // the four reserved doubles stay +0.0
}

void update(Range& range, double time) {
    if (time < range.first) {
        range.first = time;
    }
    if (time > range.last) {
        range.last = time;
    }
}

std::string summary_line(const Range& range, std::int32_t leapsec) {
    int parts[6];
    const double bounds[2] = {range.first, range.last};
    for (int b = 0; b < 2; ++b) {
        const long double x = static_cast<long double>(bounds[b]) - static_cast<long double>(leapsec);
        parts[3 * b] = trunc32(std::fmod(static_cast<double>(x / 3600.0L), 24.0));
        parts[3 * b + 1] = trunc32(std::fmod(static_cast<double>(x / 60.0L), 60.0));
        parts[3 * b + 2] = trunc32(std::fmod(static_cast<double>(x), 60.0));
    }
    char text[96];
    std::snprintf(text, sizeof text, "%2d%2d%2d_%2d%2d%2d\n", parts[0], parts[1], parts[2], parts[3], parts[4],
                  parts[5]);
    return text;
}

Run convert(std::string_view input, std::int32_t day, std::int32_t leapsec) {
    Run run;
    run.reading = read_samples(input);
    Range range;
    for (const Sample& sample : run.reading.samples) {
        if (sample.time == 0.0) {
            continue;
        }
        update(range, sample.time);
        const RecordBytes bytes = record_bytes(sample, day, leapsec);
        run.records.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    run.summary = summary_line(range, leapsec);
    return run;
}

}  // namespace reference
