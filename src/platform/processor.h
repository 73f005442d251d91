// What the processor decides, chosen here once for the whole program:
// - whether the vector code (byte_classes.h, line_layout.h,
//   digit_conversion.h, scaled_pair.h) uses SSE2, which
//   every x86-64 processor has, or its fallback, which every other host
//   runs and which QUORVEL_FALLBACK_VECTORS selects on x86-64 as well, so
//   that the fallback can be tested at native speed;
// - how one double multiplication or division is made to round once, to the
//   nearest double, which Clinger's fast path in the scanner and the line
//   fast path's division rely on;
// - how a number conversion of the standard library is kept from rounding
//   twice on x87.
//
// x87 (32-bit x86 without SSE2 arithmetic) computes in 80-bit registers: a
// product or quotient is rounded to a 64-bit significand and then again to
// 53 bits when it is stored, and one result in a few thousand comes out one
// unit off the nearest double. The x87 precision control set to 53 bits
// makes each operation round once to 53 bits, as IEEE double arithmetic
// does. The exponent range stays wider, which makes a difference only to
// results below the smallest normal double: no number the fast paths convert
// is one, and the scanner's range rule refuses them whatever their bits. The
// library's conversion gets the same setting, so that it runs on the double
// arithmetic it was written for, whatever steps it takes.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string_view>

#if ((defined(__SSE2__) && defined(__x86_64__)) || defined(_M_X64)) && !defined(QUORVEL_FALLBACK_VECTORS)
#include <emmintrin.h>
#define QUORVEL_SSE2 1
#endif

namespace quorvel {

// The vector code this build chose, for a test to ask: "sse2" or "fallback".
#if defined(QUORVEL_SSE2)
inline constexpr std::string_view vector_code = "sse2";
#else
inline constexpr std::string_view vector_code = "fallback";
#endif

}  // namespace quorvel

#if defined(__i386__) || defined(_M_IX86)
#if !defined(__GNUC__)
#error "32-bit x86 needs the x87 precision control set in GNU inline assembly: build with GCC or Clang"
#endif
#define QUORVEL_X87 1
#endif

namespace quorvel {

#if defined(QUORVEL_X87)

namespace detail {

inline std::uint16_t x87_control_word() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// The precision control is bits 8 and 9 of the control word; 10 is 53 bits.
inline std::uint16_t with_double_precision(std::uint16_t word) {
    return static_cast<std::uint16_t>((word & ~0x0300U) | 0x0200U);
}

}  // namespace detail

// Double precision for the lifetime of the object, for a library call. The
// memory clobbers keep the call between the two settings.
struct DoublePrecision {
    std::uint16_t saved = detail::x87_control_word();

    DoublePrecision() {
        const std::uint16_t wanted = detail::with_double_precision(saved);
        __asm__ volatile("fldcw %0" : : "m"(wanted) : "memory");
    }
    ~DoublePrecision() { __asm__ volatile("fldcw %0" : : "m"(saved) : "memory"); }
    DoublePrecision(const DoublePrecision&) = delete;
    DoublePrecision& operator=(const DoublePrecision&) = delete;
};

#else

struct DoublePrecision {};

#endif

// Whether rounded_product and rounded_quotient round once here: wherever
// double arithmetic is done in double (FLT_EVAL_METHOD 0) and on x87. On
// another host that keeps wider intermediates, the fast paths stay off.
#if FLT_EVAL_METHOD == 0

inline constexpr bool rounds_once = true;

inline double rounded_product(double a, double b) { return a * b; }
inline double rounded_quotient(double a, double b) { return a / b; }

#elif defined(QUORVEL_X87)

inline constexpr bool rounds_once = true;

namespace detail {

// The operands pass through the instruction that sets double precision and
// the result through the one that restores the setting, so that the compiler
// cannot move the operation outside them.
template <typename Operation>
[[gnu::always_inline]] inline double in_double_precision(double a, double b, Operation operation) {
    const std::uint16_t saved = x87_control_word();
    const std::uint16_t wanted = with_double_precision(saved);
    __asm__ volatile("fldcw %2" : "+m"(a), "+m"(b) : "m"(wanted));
    double result = operation(a, b);
    __asm__ volatile("fldcw %1" : "+m"(result) : "m"(saved));
    return result;
}

}  // namespace detail

inline double rounded_product(double a, double b) {
    return detail::in_double_precision(a, b, [](double x, double y) { return x * y; });
}
inline double rounded_quotient(double a, double b) {
    return detail::in_double_precision(a, b, [](double x, double y) { return x / y; });
}

#else

inline constexpr bool rounds_once = false;

inline double rounded_product(double a, double b) { return a * b; }
inline double rounded_quotient(double a, double b) { return a / b; }

#endif

}  // namespace quorvel
