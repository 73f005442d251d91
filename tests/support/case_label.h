// Readable, distinct ctest names for table-driven cases: the case's text, with
// every byte but letters and digits written as _ and its hex code.
#pragma once

#include <ostream>

namespace test_support {

inline void print_label(const char* text, std::ostream* out) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            *out << *p;
        } else {
            *out << '_' << hex[c >> 4] << hex[c & 0xf];
        }
    }
}

}  // namespace test_support
