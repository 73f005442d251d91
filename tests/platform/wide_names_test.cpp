#include "platform/wide_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvel::bytes_to_wide;
using quorvel::NameConversion;
using quorvel::wide_to_bytes;

std::string to_bytes(const std::u16string& wide, std::size_t room = 64) {
    char out[64];
    const NameConversion converted = wide_to_bytes(wide.c_str(), out, room);
    EXPECT_EQ(converted.error, 0);
    return std::string(out, converted.length);
}

std::u16string to_wide(const std::string& bytes, int expected_error = 0, std::size_t room = 64) {
    char16_t out[64];
    const NameConversion converted = bytes_to_wide(bytes.c_str(), out, room);
    EXPECT_EQ(converted.error, expected_error) << bytes;
    return std::u16string(out, converted.length);
}

// The bytes are UTF-8's wherever the units are valid UTF-16; a surrogate
// without its partner is encoded as a code point of its own, in three bytes.
TEST(WideNames, EveryUnitSequenceHasBytesOfItsOwnAndComesBack) {
    struct Case {
        std::u16string wide;
        std::string bytes;
    };
    for (const Case& c : {
             Case{u"out.zvo", "out.zvo"},
             Case{u"donn\u00e9es_\u65e5\u672c.txt", "donn\xc3\xa9" "es_\xe6\x97\xa5\xe6\x9c\xac.txt"},
             Case{u"\U0001f600", "\xf0\x9f\x98\x80"},                         // a pair: four bytes
             Case{u"out\xd800.zvo", "out\xed\xa0\x80.zvo"},                   // a lone high surrogate
             Case{u"out\xdfff.zvo", "out\xed\xbf\xbf.zvo"},                   // a lone low surrogate
             Case{u"\xd83d", "\xed\xa0\xbd"},                                 // a high one at the end
             Case{std::u16string(u"\xde00\xd83d"), "\xed\xb8\x80\xed\xa0\xbd"},  // the halves in the wrong order
             Case{u"out\xfffd.zvo", "out\xef\xbf\xbd.zvo"},                   // the replacement character itself
             Case{u"\x7f\x80\x7ff\x800\xffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
         }) {
        EXPECT_EQ(to_bytes(c.wide), c.bytes);
        EXPECT_EQ(to_wide(c.bytes), c.wide) << c.bytes;
    }
    // A lone surrogate and U+FFFD stay two names.
    EXPECT_NE(to_bytes(u"out\xd800.zvo"), to_bytes(u"out\xfffd.zvo"));
}

TEST(WideNames, BytesThatAreNoNameAreRefused) {
    for (const char* bytes : {"\x80", "a\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf",
                              "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xc3", "\xe6\x97", "\xc3" "a"}) {
        to_wide(bytes, EILSEQ);
    }
}

// Room counts the terminating zero: a name fills it exactly or is too long.
TEST(WideNames, TooLittleRoomIsNameTooLong) {
    EXPECT_EQ(to_bytes(u"ab\u00e9", 5), "ab\xc3\xa9");
    char bytes[4];
    EXPECT_EQ(wide_to_bytes(u"ab\u00e9", bytes, sizeof bytes).error, ENAMETOOLONG);
    EXPECT_EQ(to_wide("ab\xf0\x9f\x98\x80", 0, 5), u"ab\U0001f600");
    to_wide("ab\xf0\x9f\x98\x80", ENAMETOOLONG, 4);
}

}  // namespace
