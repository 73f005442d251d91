// What the processor decides for the whole program: that each double
// multiplication and division rounds once, to the nearest double, which
// Clinger's fast path in the scanner, the line fast path's division and the
// library's conversion rely on. (Which form of the hot loop a processor
// runs is chosen in conversion/forms.cpp.)
//
// x87 (32-bit x86 without SSE2 arithmetic) computes in 80-bit registers: a
// product or quotient is rounded to a 64-bit significand and then again to
// 53 bits when it is stored, and one result in a few thousand comes out one
// unit off the nearest double. The x87 precision control set to 53 bits
// makes each operation round once to 53 bits, as IEEE double arithmetic
// does; the programs set it once, at start (platform::start), for all their
// arithmetic and the library's conversion alike. The exponent range stays
// wider, which makes a difference only to results below the smallest normal
// double: no number the fast paths convert is one, and the scanner's range
// rule refuses them whatever their bits. Nothing in the programs computes in
// long double, which the setting would cut to 53 bits.
//
// Any other host that keeps double intermediates wider (FLT_EVAL_METHOD not
// 0) is refused when it is built: it would need its own way of rounding once,
// its library's conversion may round twice as x87's does, and its records
// must first be shown to be the same bytes as everywhere else.
#pragma once

#include <cfloat>
#include <cstdint>

#if defined(__i386__) || defined(_M_IX86)
#if !defined(__GNUC__)
#error "32-bit x86 needs the x87 precision control set in GNU inline assembly: build with GCC or Clang"
#endif
#define QUORVEL_X87 1
#elif FLT_EVAL_METHOD != 0
#error "double arithmetic keeps wider intermediates here: the number fast paths need each operation rounded once"
#endif

namespace quorvel {

#if defined(QUORVEL_X87)

namespace detail {

inline std::uint16_t x87_control_word() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void set_x87_control_word(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }

// The precision control is bits 8 and 9 of the control word; 10 is 53 bits.
inline std::uint16_t with_double_precision(std::uint16_t word) {
    return static_cast<std::uint16_t>((word & ~0x0300U) | 0x0200U);
}

}  // namespace detail

// Rounds every double operation of the calling thread once, to 53 bits, from
// here on.
inline void use_double_precision() {
    detail::set_x87_control_word(detail::with_double_precision(detail::x87_control_word()));
}

#else

inline void use_double_precision() {}

#endif

}  // namespace quorvel
