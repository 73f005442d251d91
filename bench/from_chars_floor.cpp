// The from_chars floor: what reading egi sample text with std::from_chars
// costs, nothing else done. Block reads into one fixed buffer, a plain scan of
// the four numbers of each line (sign, digits, one decimal point, an exponent
// after a digit) and std::from_chars on each, then a skip to the line feed.
// Nothing is encoded and nothing is written; a checksum of the values keeps
// the work from being optimized away.
//
//   from_chars_floor [--product-scan] FILE
//
// The default scan is not the converter's scanner: it has neither the
// scanner's fast path for plain decimals nor its range rule, and so tells what
// a straightforward from_chars reader costs. --product-scan calls the
// converter's own quorvel::scan_number from the library instead.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The scanner's own entry for tests; a revision measured with --commit may
// predate it and declare scan_number with the scanner.
#if __has_include("support/scan_number.h")
#include "support/scan_number.h"
#else
#include "reader/number_scanner.h"
#endif

namespace {

constexpr std::array<bool, 256> make_space_table() {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[c] = true;
    }
    return table;
}
constexpr std::array<bool, 256> space_table = make_space_table();

inline bool is_space(char c) { return space_table[static_cast<unsigned char>(c)]; }
inline bool is_blank(char c) { return c != '\n' && is_space(c); }
inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10U; }

// The plain scan: sign, digits, one decimal point, an exponent after a digit,
// then from_chars on the digits; a subnormal value is out of range.
inline quorvel::NumberScan plain_scan(const char* text) {
    using quorvel::NumberStatus;
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const char* const digits = p;
    while (is_digit(*p)) {
        ++p;
    }
    bool seen_digit = p != digits;
    if (*p == '.') {
        const char* const fraction = ++p;
        while (is_digit(*p)) {
            ++p;
        }
        seen_digit = seen_digit || p != fraction;
    }
    if (!seen_digit) {
        return {p, NumberStatus::no_number, 0.0};
    }
    const char* convert_end = p;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') {
            ++p;
        }
        const char* const exponent = p;
        while (is_digit(*p)) {
            ++p;
        }
        if (p != exponent) {
            convert_end = p;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(digits, convert_end, value);
    if (result.ec == std::errc::result_out_of_range) {
        return {p, NumberStatus::out_of_range, 0.0};
    }
    if (result.ec != std::errc{} || result.ptr != convert_end) {
        return {p, NumberStatus::no_number, 0.0};
    }
    if (std::fpclassify(value) == FP_SUBNORMAL) {
        return {p, NumberStatus::out_of_range, 0.0};
    }
    return {p, NumberStatus::ok, negative ? -value : value};
}

struct Totals {
    std::uint64_t lines = 0;
    std::uint64_t bad_lines = 0;
    std::uint64_t checksum = 0;
};

// The converter's own scan, told how far it may read ahead; a revision
// measured with --commit may predate that form and scan a NUL-ended text.
template <typename Text>
quorvel::NumberScan product_scan_at(Text p, Text readable_end) {
    if constexpr (requires { quorvel::scan_number(p, readable_end); }) {
        return quorvel::scan_number(p, readable_end);
    } else {
        return quorvel::scan_number(p);
    }
}

// Parses the lines in text[0, limit); text[limit - 1] is a line feed, or limit
// is the end of the data with a NUL after it. Returns where parsing stopped.
template <bool product_scan>
std::size_t parse_lines(const char* text, std::size_t limit, Totals& totals) {
    std::size_t pos = 0;
    for (;;) {
        const char* p = text + pos;
        while (is_space(*p)) {
            ++p;
        }
        pos = static_cast<std::size_t>(p - text);
        if (pos >= limit) {
            return pos;
        }
        bool good = true;
        for (int index = 0; index < 4 && good; ++index) {
            if (index > 0) {
                while (is_blank(*p)) {
                    ++p;
                }
            }
            const quorvel::NumberScan scan = product_scan ? product_scan_at(p, text + limit + 1) : plain_scan(p);
            good = scan.status == quorvel::NumberStatus::ok;
            totals.checksum = std::rotl(totals.checksum, 5) ^ std::bit_cast<std::uint64_t>(scan.value);
            p = scan.stop;
        }
        totals.bad_lines += good ? 0 : 1;
        pos = static_cast<std::size_t>(p - text);
        const void* line_feed = std::memchr(text + pos, '\n', limit - pos);
        ++totals.lines;
        if (line_feed == nullptr) {
            return limit;
        }
        pos = static_cast<std::size_t>(static_cast<const char*>(line_feed) - text) + 1;
    }
}

constexpr std::size_t capacity = std::size_t{1} << 20;
constexpr std::size_t block_size = std::size_t{256} << 10;

template <bool product_scan>
int run(int fd) {
    static std::array<char, capacity + 1> buffer;
    std::size_t end = 0;
    Totals totals;
    for (;;) {
        const std::size_t request = std::min(block_size, capacity - end);
        ssize_t got = 0;
        do {
            got = ::read(fd, buffer.data() + end, request);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            std::perror("from_chars_floor: read");
            return 2;
        }
        const bool done = got == 0;
        end += static_cast<std::size_t>(got);
        buffer[end] = '\0';
        std::size_t limit = end;
        if (!done) {
            // Whole lines only: the rest waits for the next block.
            const void* last = ::memrchr(buffer.data(), '\n', end);
            if (last == nullptr) {
                if (end == capacity) {
                    std::fputs("from_chars_floor: a line longer than the buffer\n", stderr);
                    return 2;
                }
                continue;
            }
            limit = static_cast<std::size_t>(static_cast<const char*>(last) - buffer.data()) + 1;
        }
        const std::size_t stopped = std::min(parse_lines<product_scan>(buffer.data(), limit, totals), end);
        std::memmove(buffer.data(), buffer.data() + stopped, end - stopped);
        end -= stopped;
        if (done) {
            break;
        }
    }
    std::fprintf(stderr, "from_chars_floor: %llu lines, %llu bad, checksum %016llx\n",
                 static_cast<unsigned long long>(totals.lines), static_cast<unsigned long long>(totals.bad_lines),
                 static_cast<unsigned long long>(totals.checksum));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool product_scan = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--product-scan") == 0) {
        product_scan = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fputs("usage: from_chars_floor [--product-scan] FILE\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[arg], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("from_chars_floor: open");
        return 2;
    }
    const int status = product_scan ? run<true>(fd) : run<false>(fd);
    ::close(fd);
    return status;
}
