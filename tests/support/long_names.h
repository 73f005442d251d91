// Names too long for a message, and the check that a message shows one
// shortened by the rule: its start and its end around "...", each cut between
// two bytes' escapes, and the message's own words after it whole.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

// A name, and what stands for each of its bytes in a message: the byte
// itself when it is printable ASCII, \\ and \' for a backslash and a quote,
// \t, \r and \n, else \xHH.
struct LongName {
    std::string name;
    std::vector<std::string> pieces;
};

inline LongName long_name(const std::string& name) {
    static constexpr char hex[] = "0123456789abcdef";
    LongName result{name, {}};
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            result.pieces.push_back(std::string("\\") + c);
        } else if (c == '\t' || c == '\r' || c == '\n') {
            result.pieces.push_back(c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\n");
        } else if (byte >= 0x20 && byte < 0x7f) {
            result.pieces.emplace_back(1, c);
        } else {
            result.pieces.push_back(std::string("\\x") + hex[byte >> 4] + hex[byte & 0xf]);
        }
    }
    return result;
}

// Checks that message is before, then name shortened to at most 4096
// characters with both its halves shown, then after.
inline void expect_shortened(const std::string& message, const std::string& before, const LongName& name,
                      const std::string& after) {
    ASSERT_GT(message.size(), before.size() + after.size()) << message;
    EXPECT_EQ(message.substr(0, before.size()), before);
    EXPECT_EQ(message.substr(message.size() - after.size()), after);
    const std::string shown = message.substr(before.size(), message.size() - before.size() - after.size());
    EXPECT_LE(shown.size(), 4096U);
    const std::size_t dots = shown.find("...");
    ASSERT_NE(dots, std::string::npos);
    const std::string head = shown.substr(0, dots);
    const std::string tail = shown.substr(dots + 3);
    // The start is whole escapes from the first byte on, the end whole ones up to the last.
    std::string expected_head;
    for (std::size_t i = 0; expected_head.size() < head.size(); ++i) {
        expected_head += name.pieces.at(i);
    }
    std::string expected_tail;
    for (std::size_t i = name.pieces.size(); expected_tail.size() < tail.size(); --i) {
        expected_tail = name.pieces.at(i - 1) + expected_tail;
    }
    EXPECT_EQ(head, expected_head);
    EXPECT_EQ(tail, expected_tail);
    // Both halves are shown, about as long as each other.
    EXPECT_GT(head.size(), 1900U);
    EXPECT_GT(tail.size(), 1900U);
}

// A path of many folders under root, each name at most 255 bytes, length
// bytes in all.
inline std::string deep_path(const std::string& root, const std::string& unit, std::size_t length) {
    std::string path = root;
    while (path.size() < length) {
        path += "/";
        for (std::size_t i = 0; i < 60 && path.size() < length; ++i) {
            path += unit;
        }
    }
    return path;
}

}  // namespace test_support
