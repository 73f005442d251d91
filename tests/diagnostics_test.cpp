/*
 * Tests quorvel::escape, which copies text into a caller's buffer with tab, CR, LF, quote and
 * backslash written as backslash escapes and other unprintable bytes as \xNN. It never splits an
 * escape, and it always ends the buffer with a NUL.
 */
#include "diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The room defaults to the buffer's full 256 bytes; the length check shows that the returned count
// excludes the terminating NUL.
std::string escaped(std::string_view text, std::size_t room = 256) {
    char out[256];
    const std::size_t length = quorvel::escape(text, out, room);
    EXPECT_EQ(length, std::string(out).size());
    return out;
}

TEST(Escape, LeavesPrintableTextAlone) {
    EXPECT_EQ(escaped("flight 12/in.txt"), "flight 12/in.txt");
}

TEST(Escape, EscapesEverythingElse) {
    EXPECT_EQ(escaped("a\tb\r\n"), "a\\tb\\r\\n");
    EXPECT_EQ(escaped("it's \\"), "it\\'s \\\\");
    EXPECT_EQ(escaped(std::string_view("\x00\x1b\x7f\xef\xbb\xbf", 6)), "\\x00\\x1b\\x7f\\xef\\xbb\\xbf");
}

// The room includes the NUL. Five leaves four characters, which cannot hold "ab" plus the
// four-character \x01, so the whole escape is dropped.
TEST(Escape, CutsAtAWholeEscape) {
    EXPECT_EQ(escaped("ab\x01", 5), "ab");
    EXPECT_EQ(escaped("abcdef", 4), "abc");
    char out[1] = {'x'};
    EXPECT_EQ(quorvel::escape("abc", out, 1), 0U);
    EXPECT_EQ(out[0], '\0');
}

}  // namespace
