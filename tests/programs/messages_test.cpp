#include "programs/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST(Escape, CutsAtAWholeEscape) {
    EXPECT_EQ(escaped("ab\x01", 5), "ab");
    EXPECT_EQ(escaped("abcdef", 4), "abc");
    char out[1] = {'x'};
    EXPECT_EQ(quorvel::escape("abc", out, 1), 0U);
    EXPECT_EQ(out[0], '\0');
}

std::string shortened(std::string_view text, std::size_t room) {
    char out[64];
    const std::size_t length = quorvel::escape_shortened(text, out, room);
    EXPECT_EQ(length, std::string(out).size());
    EXPECT_LT(length, room);
    return out;
}

// Room for 11 characters and the NUL: what fits goes whole; a longer text
// keeps up to 4 characters of its start and as much of its end as the room
// left takes, "..." between them, each cut between two bytes' escapes.
TEST(EscapeShortened, KeepsTheStartAndTheEndAroundThreeDots) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    for (const Case c : {
             Case{"abcdefghijk", "abcdefghijk"},
             Case{"\x01\x02x", "\\x01\\x02x"},
             Case{"abcdefghijkl", "abcd...ijkl"},
             Case{"abcdefghijklmnopqrstuvwxyz", "abcd...wxyz"},
             Case{"a\x01" "bcdefghijk", "a...efghijk"},  // \x01 would end past the start's 4
             Case{"abc\td\x7fghij\x80", "abc...j\\x80"},
             Case{"abcd\x01\x02\x03\x04", "abcd...\\x04"},
             Case{"\x01\x02\x03\x04", "\\x01...\\x04"},
             Case{"it's a long one", "it\\'... one"},
         }) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(shortened(c.text, 12), c.expected);
    }
}

TEST(EscapeShortened, TooLittleRoomForTheDotsCutsAtTheEnd) {
    EXPECT_EQ(shortened("abcdef", 3), "ab");
    EXPECT_EQ(shortened("abcdef", 7), "abcdef");
    EXPECT_EQ(shortened("abcdefg", 7), "a...fg");
}

// The name in a message: a PATH_MAX path of plain bytes whole, more shortened.
TEST(EscapeShortened, QuotedNamesFitTheirMessage) {
    const std::string path(4096, 'p');
    EXPECT_EQ(std::string(quorvel::quoted(path).text), path);
    const std::string longer = std::string(2100, 'a') + std::string(2100, 'z');
    EXPECT_EQ(std::string(quorvel::quoted(longer).text), std::string(2046, 'a') + "..." + std::string(2047, 'z'));
}

}  // namespace
