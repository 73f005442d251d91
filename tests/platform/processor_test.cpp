// The vector code is the one the build asked for: the fallback wherever
// QUORVEL_FALLBACK_VECTORS is defined, SSE2 on every other x86-64 build (every
// x86-64 processor has it), the fallback on any other processor.
#include "platform/processor.h"

#include <gtest/gtest.h>

namespace {

TEST(Processor, VectorCodeIsTheOneTheBuildAskedFor) {
#if defined(QUORVEL_FALLBACK_VECTORS)
    EXPECT_EQ(quorvel::vector_code, "fallback");
#elif defined(__x86_64__) || defined(_M_X64)
    EXPECT_EQ(quorvel::vector_code, "sse2");
#else
    EXPECT_EQ(quorvel::vector_code, "fallback");
#endif
}

// AVX2 wherever it is built and the processor has it, unless the setting
// holds the run to the baseline; any other setting changes nothing.
TEST(Processor, TheFormOfARunIsAVX2UnlessHeldToTheBaseline) {
    struct Case {
        const char* setting;
        bool has_avx2;
        quorvel::Vectors expected;
    };
    using quorvel::Vectors;
    const Case cases[] = {
        {nullptr, true, Vectors::avx2},       {nullptr, false, Vectors::baseline},
        {"baseline", true, Vectors::baseline}, {"baseline", false, Vectors::baseline},
        {"avx2", true, Vectors::avx2},        {"avx2", false, Vectors::baseline},
        {"", true, Vectors::avx2},            {"baseline2", true, Vectors::avx2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quorvel::choose_vectors(c.setting, c.has_avx2), c.expected) << (c.setting ? c.setting : "(none)");
    }
    EXPECT_EQ(quorvel::vectors_name(Vectors::avx2), "avx2");
    EXPECT_EQ(quorvel::vectors_name(Vectors::baseline), quorvel::vector_code);
#if !defined(QUORVEL_AVX2)
    EXPECT_FALSE(quorvel::processor_has_avx2());
#endif
}

}  // namespace
