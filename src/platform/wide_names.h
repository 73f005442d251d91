// Names between the UTF-16 of Windows and the byte strings the programs work
// in: WTF-8, the generalised UTF-8 in which a surrogate that is not half of a
// pair gets three bytes of its own (ED A0 80 to ED BF BF), as any other unit
// of the Basic Multilingual Plane does. NTFS takes such names, so every UTF-16 name
// turns into bytes and back unchanged, and two names never meet in one byte
// string, as they would if a lone surrogate became U+FFFD.
//
// Templates over the 16-bit unit type: wchar_t on Windows, char16_t in tests.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace quorvel {

struct NameConversion {
    std::size_t length;   // units or bytes written, the terminating zero left out
    int error;            // 0, ENAMETOOLONG when out is too small, EILSEQ for bytes that are no name
};

// Converts the zero-terminated wide into WTF-8 in out, zero
// terminated; out_size counts the room, the terminating zero included.
template <typename Unit>
NameConversion wide_to_bytes(const Unit* wide, char* out, std::size_t out_size) {
    std::size_t length = 0;
    auto put = [&](std::uint32_t byte) {
        if (length + 1 < out_size) {
            out[length] = static_cast<char>(byte);
        }
        ++length;
    };
    for (const Unit* p = wide; *p != 0; ++p) {
        std::uint32_t code = static_cast<std::uint16_t>(*p);
        if (code >= 0xd800 && code < 0xdc00) {
            const auto next = static_cast<std::uint16_t>(p[1]);
            if (next >= 0xdc00 && next < 0xe000) {
                code = 0x10000 + ((code - 0xd800) << 10) + (next - 0xdc00);
                ++p;
            }
        }
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xc0 | (code >> 6));
            put(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {   // a lone surrogate among them
            put(0xe0 | (code >> 12));
            put(0x80 | ((code >> 6) & 0x3f));
            put(0x80 | (code & 0x3f));
        } else {
            put(0xf0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3f));
            put(0x80 | ((code >> 6) & 0x3f));
            put(0x80 | (code & 0x3f));
        }
    }
    if (length + 1 > out_size) {
        if (out_size > 0) {
            out[0] = '\0';
        }
        return {0, ENAMETOOLONG};
    }
    out[length] = '\0';
    return {length, 0};
}

// Converts the zero-terminated generalised UTF-8 in text back into UTF-16 in
// out, zero terminated; out_size counts units, the terminating zero included.
// Overlong forms, stray or missing continuation bytes and values past
// U+10FFFF are refused.
template <typename Unit>
NameConversion bytes_to_wide(const char* text, Unit* out, std::size_t out_size) {
    std::size_t length = 0;
    auto put = [&](std::uint32_t unit) {
        if (length + 1 < out_size) {
            out[length] = static_cast<Unit>(unit);
        }
        ++length;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const std::uint32_t lead = *p++;
        std::uint32_t code = lead;
        int follow = 0;
        std::uint32_t smallest = 0;
        if (lead >= 0xc2 && lead < 0xe0) {
            code = lead & 0x1f;
            follow = 1;
            smallest = 0x80;
        } else if (lead >= 0xe0 && lead < 0xf0) {
            code = lead & 0x0f;
            follow = 2;
            smallest = 0x800;
        } else if (lead >= 0xf0 && lead < 0xf5) {
            code = lead & 0x07;
            follow = 3;
            smallest = 0x10000;
        } else if (lead >= 0x80) {
            return {0, EILSEQ};
        }
        for (int i = 0; i < follow; ++i, ++p) {
            if ((*p & 0xc0) != 0x80) {
                return {0, EILSEQ};
            }
            code = (code << 6) | (*p & 0x3f);
        }
        if (code < smallest || code > 0x10ffff) {
            return {0, EILSEQ};
        }
        if (code >= 0x10000) {
            put(0xd800 + ((code - 0x10000) >> 10));
            put(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            put(code);
        }
    }
    if (length + 1 > out_size) {
        if (out_size > 0) {
            out[0] = 0;
        }
        return {0, ENAMETOOLONG};
    }
    out[length] = 0;
    return {length, 0};
}

}  // namespace quorvel
