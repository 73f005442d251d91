/*
 * Escapes bytes for messages and writes prefixed lines to standard error. escaped_byte maps one
 * byte to its printed piece of one, two or four characters. escape copies pieces until the buffer
 * is full, and escape_shortened first measures the whole escaped text, then keeps a head and a
 * tail around "..." when it does not fit. quoted runs escape_shortened into a fixed buffer, and
 * report formats "PROGRAM: " and the text into one line given to a single write.
 */
#include "programs/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "programs/file_guards.h"

namespace quorvel {

namespace {

// One byte as it appears in a message: itself or its escape.
struct Piece {
    char text[4];
    std::size_t length;
};

// Printable ASCII other than backslash and quote stands for itself; the five named bytes take two
// characters; any other byte, such as 0xc3, becomes \xc3, four characters.
Piece escaped_byte(char c) {
    static constexpr char hex[] = "0123456789abcdef";
    Piece piece{{'\\', '\0', '\0', '\0'}, 2};
    switch (c) {
        case '\\': piece.text[1] = '\\'; break;
        case '\'': piece.text[1] = '\''; break;
        case '\t': piece.text[1] = 't'; break;
        case '\r': piece.text[1] = 'r'; break;
        case '\n': piece.text[1] = 'n'; break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f) {
                piece.text[0] = c;
                piece.length = 1;
            } else {
                piece.text[1] = 'x';
                piece.text[2] = hex[byte >> 4];
                piece.text[3] = hex[byte & 0xf];
                piece.length = 4;
            }
        }
    }
    return piece;
}

constexpr std::string_view ellipsis = "...";

}  // namespace

std::size_t escape(std::string_view text, char* out, std::size_t out_size) {
    if (out_size == 0) {
        return 0;
    }
    std::size_t length = 0;
    for (const char c : text) {
        const Piece piece = escaped_byte(c);
        // Using >= keeps one byte for the NUL, and a piece that does not fit whole ends the copy:
        // "a\n" into out_size 3 gives "a", since 1 + 2 reaches 3.
        if (length + piece.length >= out_size) {
            break;
        }
        std::memcpy(out + length, piece.text, piece.length);
        length += piece.length;
    }
    out[length] = '\0';
    return length;
}

std::size_t escape_shortened(std::string_view text, char* out, std::size_t out_size) {
    if (out_size == 0) {
        return 0;
    }
    const std::size_t room = out_size - 1;
    std::size_t whole = 0;
    for (const char c : text) {
        whole += escaped_byte(c).length;
    }
    // Below three bytes of room no "..." fits, so the text is cut at its end by escape instead.
    if (whole <= room || room < ellipsis.size()) {
        return escape(text, out, out_size);
    }
    // The start takes half of the room left beside the "...", the end the rest.
    const std::size_t shown = room - ellipsis.size();
    std::size_t length = 0;
    std::size_t head = 0;
    for (; head < text.size(); ++head) {
        const Piece piece = escaped_byte(text[head]);
        // For "abcdefghijkl" and out_size 11: room 10, shown 7, so the head keeps "abc", 3 being
        // half of 7 rounded down.
        if (length + piece.length > shown / 2) {
            break;
        }
        std::memcpy(out + length, piece.text, piece.length);
        length += piece.length;
    }
    std::memcpy(out + length, ellipsis.data(), ellipsis.size());
    length += ellipsis.size();
    // The end, found from the back, then written in order.
    std::size_t tail = text.size();
    std::size_t tail_length = 0;
    // Stopping at head keeps the tail from repeating a byte the head wrote; the example goes on
    // with "..." (length 6) and then "ijkl", giving "abc...ijkl", exactly 10.
    while (tail > head) {
        const std::size_t piece_length = escaped_byte(text[tail - 1]).length;
        if (length + tail_length + piece_length > room) {
            break;
        }
        tail_length += piece_length;
        --tail;
    }
    for (; tail < text.size(); ++tail) {
        const Piece piece = escaped_byte(text[tail]);
        std::memcpy(out + length, piece.text, piece.length);
        length += piece.length;
    }
    out[length] = '\0';
    return length;
}

namespace {

[[gnu::format(printf, 2, 0)]] void report_line(const char* program, const char* format, va_list arguments) {
    char line[message_capacity];
    const int prefix = std::snprintf(line, sizeof line - 2, "%s: ", program);
    // snprintf returns the length it would have written, not what fit, so it is capped; a negative
    // result, a formatting error, counts as nothing.
    std::size_t length = prefix > 0 ? std::min(sizeof line - 2, static_cast<std::size_t>(prefix)) : 0;
    const int body = std::vsnprintf(line + length, sizeof line - length - 1, format, arguments);
    if (body > 0) {
        // The clamp leaves index sizeof line - 2 as the furthest the line feed can go, so a cut
        // message still ends its line; no NUL is needed, as the write takes a length.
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
    escape_shortened(text, result.text, sizeof result.text);
    return result;
}

void report(const char* program, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report_line(program, format, arguments);
    va_end(arguments);
}

// For standard input the action is not shown, so an open failure and a read failure read alike.
void report_input_error(const char* program, const char* action, const char* input_path, int error) {
    if (names_standard_stream(input_path)) {
        report(program, "cannot read standard input: %s", std::strerror(error));
    } else {
        report(program, "cannot %s input file '%s': %s", action, quoted(input_path).text, std::strerror(error));
    }
}

}  // namespace quorvel
