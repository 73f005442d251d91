/*
 * Turns a line the reader refused into the two parts of a message: an escaped excerpt of its
 * start, ending in "..." when more of the line follows, and a phrase naming the fault with the
 * count of numbers reached. Both write NUL-terminated text into buffers the caller provides.
 */
#include "programs/bad_line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "programs/messages.h"

namespace quorvel {

void bad_line_excerpt(const SampleReader& reader, char* out, std::size_t out_size) {
    const BadLineText line = bad_line_text(reader);
    const std::string_view text = line.text;
    bool more_follows = line.may_go_on;
    std::size_t length = 0;
    // The excerpt stops at the first LF or at excerpt_length bytes, whichever comes first.
    while (length < text.size() && length < SampleReader::excerpt_length && text[length] != '\n') {
        ++length;
    }
    if (length < text.size()) {
        // CR LF ends the line like LF, also right after the excerpt's limit.
        const std::string_view rest = text.substr(length);
        more_follows = !rest.starts_with('\n') && !rest.starts_with("\r\n");
        // For "1 2\r\n" the scan stops at the LF, so length is 4; the CR before it is then
        // dropped, leaving "1 2" with no "...".
        if (rest.starts_with('\n') && length > 0 && text[length - 1] == '\r') {
            --length;
        }
    }
    const std::size_t written = escape(text.substr(0, length), out, out_size);
    // "..." and its zero need four bytes after the escaped text; without that room the excerpt
    // goes out unmarked.
    if (more_follows && written + 4 <= out_size) {
        std::memcpy(out + written, "...", 4);
    }
}

void describe_fault(LineFault fault, int numbers_read, char* out, std::size_t out_size) {
    switch (fault) {
        case LineFault::none:
            std::snprintf(out, out_size, "no fault");
            return;
        case LineFault::line_ended:
            std::snprintf(out, out_size, "the line ends after %d of 4 numbers", numbers_read);
            return;
        case LineFault::input_ended:
            std::snprintf(out, out_size, "the input ends after %d of 4 numbers", numbers_read);
            return;
        case LineFault::not_a_number:
            // numbers_read counts the numbers read whole, so the faulty one is the next: after 2,
            // number 3.
            std::snprintf(out, out_size, "number %d is not a number", numbers_read + 1);
            return;
        case LineFault::out_of_range:
            std::snprintf(out, out_size, "number %d is out of range", numbers_read + 1);
            return;
        case LineFault::number_too_long:
            std::snprintf(out, out_size, "number %d is longer than %zu characters", numbers_read + 1,
                          SampleReader::max_number_length);
            return;
        case LineFault::byte_order_mark:
            std::snprintf(out, out_size, "the line starts with a UTF-8 byte-order mark");
            return;
    }
}

}  // namespace quorvel
