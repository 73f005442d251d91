// Messages on standard error, and the escaping of anything echoed in them.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// Copies text to out with backslash, quote and every byte that is not
// printable ASCII escaped (\\, \', \t, \r, \n, \xHH). Always NUL-terminates,
// cutting at a whole escape when out is too small; returns the length.
std::size_t escape(std::string_view text, char* out, std::size_t out_size);

// A path or argument escaped for a message; room for any path escaped whole.
struct Quoted {
    char text[4 * 4096 + 1];
};
Quoted quoted(std::string_view text);

// Writes "quorvel: " and the formatted text as one line on standard error.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);

// The same for another program of the suite: "PROGRAM: " and the text.
[[gnu::format(printf, 2, 3)]] void report_as(const char* program, const char* format, ...);

}  // namespace quorvel
