// What the processor decides, chosen here once for the whole program:
// - whether the vector code (byte_classes.h, line_layout.h,
//   digit_conversion.h, record/digit_fields.h) uses SSE2, which
//   every x86-64 processor has, or its fallback, which every other host
//   runs and which QUORVEL_FALLBACK_VECTORS selects on x86-64 as well, so
//   that the fallback can be tested at native speed: the build's baseline;
// - on x86-64 with SSE2, whether the conversion's hot loop runs its AVX2
//   form (with FMA), built beside the baseline and chosen at run time where
//   the processor has both (chosen_vectors), as coreutils chooses its AVX2
//   wc. The environment variable QUORVEL_VECTORS=baseline holds a run to
//   the baseline, as the tests do to prove both on one machine;
// - that each double multiplication and division rounds once, to the nearest
//   double, which Clinger's fast path in the scanner, the line fast path's
//   division and the library's conversion rely on.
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
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#if ((defined(__SSE2__) && defined(__x86_64__)) || defined(_M_X64)) && !defined(QUORVEL_FALLBACK_VECTORS)
#include <emmintrin.h>
#define QUORVEL_SSE2 1
#endif

namespace quorvel {

#if defined(QUORVEL_SSE2)
namespace sse2 {

// A vector constant as the optimiser must keep it: whole, in a register or
// in memory. A splat of a double it would otherwise rebuild from the scalar
// at each use in a loop, in two instructions, and a product by a constant
// it may turn into shifts and additions.
template <typename Vector>
[[gnu::always_inline]] inline Vector kept(Vector value) {
#if defined(__GNUC__)
    __asm__("" : "+x"(value));
#endif
    return value;
}

}  // namespace sse2
#endif

// The vector code this build chose, for a test to ask: "sse2" or "fallback".
#if defined(QUORVEL_SSE2)
inline constexpr std::string_view vector_code = "sse2";
#else
inline constexpr std::string_view vector_code = "fallback";
#endif

}  // namespace quorvel

// The AVX2 form needs GCC's or Clang's target attribute and their
// processor test; QUORVEL_NO_AVX2 leaves it out of a build.
#if defined(QUORVEL_SSE2) && defined(__GNUC__) && !defined(QUORVEL_NO_AVX2)
#include <immintrin.h>
#define QUORVEL_AVX2 1
#define QUORVEL_AVX2_TARGET [[gnu::target("avx2,fma")]]
#endif

namespace quorvel {

#if defined(QUORVEL_AVX2)
namespace avx2 {

// sse2::kept for the AVX2 form's vectors.
QUORVEL_AVX2_TARGET inline __m256d kept(__m256d value) {
    __asm__("" : "+x"(value));
    return value;
}

}  // namespace avx2
#endif

// Whether the line fast path hands the record its numbers' units, and the
// record takes its fields from them (record/digit_fields.h): where the
// exact residual is cheap, in vector lanes or in one fused multiply-add the
// host does in hardware (FP_FAST_FMA: aarch64, s390x). Elsewhere the
// fallback keeps the arithmetic on the doubles: one operation after
// another, the exact residual (Dekker's product, and later the value split
// at 36 bits) took 38% and 31% more user time a line than what it
// replaced (the fallback built on x86-64).
#if defined(QUORVEL_SSE2) || defined(FP_FAST_FMA)
inline constexpr bool fields_from_units = true;
#else
inline constexpr bool fields_from_units = false;
#endif

// The forms of the conversion's hot loop: the baseline (SSE2 or the
// fallback, as the build chose) and, where it is built, AVX2 with FMA.
enum class Vectors { baseline, avx2 };

// Whether this processor can run the AVX2 form (the system saving the wide
// registers included, which the processor test checks).
inline bool processor_has_avx2() {
#if defined(QUORVEL_AVX2)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The form a run takes: AVX2 where it is built and the processor has it,
// unless setting (the value of QUORVEL_VECTORS, or null) is "baseline".
// "avx2" asks for it where it can run, as no setting does.
inline Vectors choose_vectors(const char* setting, bool has_avx2) {
    const bool baseline = setting != nullptr && std::string_view(setting) == "baseline";
    return has_avx2 && !baseline ? Vectors::avx2 : Vectors::baseline;
}

// The form of this run: asked of the processor and the environment each
// time, so the caller asks once.
inline Vectors chosen_vectors() { return choose_vectors(std::getenv("QUORVEL_VECTORS"), processor_has_avx2()); }

// The name of a form, for the tests and the benchmark: "avx2", or the
// baseline's vector_code.
inline std::string_view vectors_name(Vectors vectors) {
    return vectors == Vectors::avx2 ? std::string_view("avx2") : vector_code;
}

}  // namespace quorvel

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
