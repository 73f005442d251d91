// A record's two scaled attitude values, trunc32_scaled of each, computed
// together in the two lanes of a vector where the host has SSE2; elsewhere,
// for any operand outside the range of attitude values (2^-32 up to 2^20 in
// magnitude), and for a scale below 2^12 in magnitude, one after the other.
// Both ways give the same values: the lanes do trunc32_scaled's arithmetic.
#pragma once

#include <bit>
#include <cstdint>

#include "numeric/trunc32.h"
#include "platform/processor.h"

namespace quorvel {

struct ScaledPair {
    std::int32_t first;
    std::int32_t second;
};

namespace fallback {

inline ScaledPair trunc32_scaled_pair(double first, double second, std::int32_t scale) {
    return ScaledPair{trunc32_scaled(first, scale), trunc32_scaled(second, scale)};
}

}  // namespace fallback

#if defined(QUORVEL_SSE2)

namespace sse2 {

// truncate_scaled_significand in each lane. SSE2 shifts both lanes of a
// vector by one count, so the last shift is made once with each lane's count
// and the lanes are taken from the two results.
inline ScaledPair trunc32_scaled_pair(double first, double second, std::int32_t scale) {
    const std::uint32_t factor = detail::magnitude_of(scale);
    const auto width = static_cast<int>(std::bit_width(factor));
    const __m128i bits = _mm_castpd_si128(_mm_set_pd(second, first));
    const __m128i biased = _mm_and_si128(_mm_srli_epi64(bits, 52), _mm_set1_epi64x(0x7ff));
    // Both biased exponents in [record_exponent_low, scaled_exponent_high): the
    // low 32 bits of each lane, compared as signed words.
    const __m128i offset = _mm_sub_epi32(biased, _mm_set1_epi32(detail::record_exponent_low));
    const __m128i inside =
        _mm_and_si128(_mm_cmpgt_epi32(offset, _mm_set1_epi32(-1)),
                      _mm_cmplt_epi32(offset, _mm_set1_epi32(detail::scaled_exponent_high -
                                                             detail::record_exponent_low)));
    if (width < 13 || (_mm_movemask_epi8(inside) & 0x0F0F) != 0x0F0F) {
        return fallback::trunc32_scaled_pair(first, second, scale);
    }
    const __m128i significand = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x((std::int64_t{1} << 52) - 1)),
                                             _mm_set1_epi64x(std::int64_t{1} << 52));
    const __m128i factors = _mm_set1_epi64x(factor);
    const __m128i low_product = _mm_mul_epu32(significand, factors);
    const __m128i upper =
        _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(significand, 32), factors), _mm_srli_epi64(low_product, 32));
    const __m128i lowest = _mm_and_si128(low_product, _mm_set1_epi64x(0xffffffff));
    // Half the product's last 64-bit place: 2^(w - 13), doubled when the
    // product reaches 2^(52 + w).
    const __m128i doubled = _mm_srl_epi64(upper, _mm_cvtsi32_si128(width + 20));
    const __m128i half = _mm_sll_epi64(_mm_add_epi64(doubled, _mm_set1_epi64x(1)), _mm_cvtsi32_si128(width - 13));
    const __m128i whole = _mm_add_epi64(upper, _mm_srli_epi64(_mm_add_epi64(lowest, half), 32));
    const __m128i counts = _mm_sub_epi64(_mm_set1_epi64x(1075 - 32), biased);
    const __m128i first_cut = _mm_srl_epi64(whole, counts);
    const __m128i second_cut = _mm_srl_epi64(whole, _mm_unpackhi_epi64(counts, counts));
    const auto first_whole = static_cast<std::uint64_t>(_mm_cvtsi128_si64(first_cut));
    const auto second_whole = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(second_cut, second_cut)));
    const bool scale_negative = scale < 0;
    return ScaledPair{
        detail::signed_result(first_whole, detail::fields_of(first).negative != scale_negative),
        detail::signed_result(second_whole, detail::fields_of(second).negative != scale_negative),
    };
}

}  // namespace sse2

using sse2::trunc32_scaled_pair;

#else

using fallback::trunc32_scaled_pair;

#endif

}  // namespace quorvel
