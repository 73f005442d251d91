// Messages on standard error, the escaping of anything echoed in them, and
// the messages both programs give alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// Copies text to out with backslash, quote and every byte that is not
// printable ASCII escaped (\\, \', \t, \r, \n, \xHH). Always NUL-terminates,
// cutting at a whole escape when out is too small; returns the length.
std::size_t escape(std::string_view text, char* out, std::size_t out_size);

// Copies text escaped as escape() does when the result fits in out_size - 1
// characters; otherwise its start and its end, "..." between them, each cut
// at a whole escape. Always NUL-terminates; returns the length.
std::size_t escape_shortened(std::string_view text, char* out, std::size_t out_size);

// The longest path or argument a message shows: a path of PATH_MAX printable
// bytes whole. Longer ones are shortened in the middle, so that every message
// still fits its line and ends with its reason.
inline constexpr std::size_t quoted_capacity = 4096;

// A path or argument escaped for a message, shortened as escape_shortened does.
struct Quoted {
    char text[quoted_capacity + 1];
};
Quoted quoted(std::string_view text);

// The longest message line. Every message has at most one quoted name, one
// excerpt of a line and short words around them, so it fits whole.
inline constexpr std::size_t message_capacity = 8192;

// Writes "PROGRAM: " and the formatted text as one line on standard error.
[[gnu::format(printf, 2, 3)]] void report(const char* program, const char* format, ...);

// The message for an input that could not be opened or read, as both
// programs give it: "cannot read standard input: REASON" for -, whichever
// failed, else "cannot ACTION input file 'PATH': REASON".
void report_input_error(const char* program, const char* action, const char* input_path, int error);

}  // namespace quorvel
