/*
 * Escapes text for messages and writes each message to standard error as one line. escape copies
 * text into a caller's buffer within its size, quoted applies it to a Quoted buffer, and report
 * and report_as both pass their arguments to report_line. report_line formats "PROGRAM: " and the
 * message into one 8192-byte buffer and ends it with a newline.
 */
#include "diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace quorvel {

std::size_t escape(std::string_view text, char* out, std::size_t out_size) {
    // With no room even for the terminator, nothing is written.
    if (out_size == 0) {
        return 0;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t length = 0;
    for (const char c : text) {
        char piece[4];
        std::size_t piece_length = 2;
        piece[0] = '\\';
        switch (c) {
            case '\\': piece[1] = '\\'; break;
            case '\'': piece[1] = '\''; break;
            case '\t': piece[1] = 't'; break;
            case '\r': piece[1] = 'r'; break;
            case '\n': piece[1] = 'n'; break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                // Space through '~' are copied as they are; a byte from 0x7f upward becomes \xHH,
                // since it is compared as unsigned.
                if (byte >= 0x20 && byte < 0x7f) {
                    piece[0] = c;
                    piece_length = 1;
                } else {
                    piece[1] = 'x';
                    piece[2] = hex[byte >> 4];
                    piece[3] = hex[byte & 0xf];
                    piece_length = 4;
                }
            }
        }
        // The >= keeps one byte for the NUL, and a piece that does not fit whole ends the copy.
        // For example, with out_size 4 and text "a\n", 'a' makes length 1, "\n" brings it to 3,
        // and out[3] gets the NUL.
        if (length + piece_length >= out_size) {
            break;
        }
        std::memcpy(out + length, piece, piece_length);
        length += piece_length;
    }
    out[length] = '\0';
    return length;
}

namespace {

[[gnu::format(printf, 2, 0)]] void report_line(const char* program, const char* format, va_list arguments) {
    char line[8192];
    const int prefix = std::snprintf(line, sizeof line - 2, "%s: ", program);
    // snprintf returns the untruncated length, so the prefix is clamped to what the buffer holds.
    std::size_t length = prefix > 0 ? std::min(sizeof line - 2, static_cast<std::size_t>(prefix)) : 0;
    // The size leaves a byte free for the newline after the body.
    const int body = std::vsnprintf(line + length, sizeof line - length - 1, format, arguments);
    if (body > 0) {
        // A truncated body is counted only up to the buffer's end, so the newline overwrites the
        // terminator.
        length = std::min(sizeof line - 2, length + static_cast<std::size_t>(body));
    }
    line[length++] = '\n';
    // One write keeps the line whole when several programs share the terminal;
    // a failure to report has nowhere left to be reported.
    platform::write_text(platform::standard_error, line, length);
}

}  // namespace

Quoted quoted(std::string_view text) {
    Quoted result;
    escape(text, result.text, sizeof result.text);
    return result;
}

void report(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report_line("quorvel", format, arguments);
    va_end(arguments);
}

void report_as(const char* program, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report_line(program, format, arguments);
    va_end(arguments);
}

}  // namespace quorvel
