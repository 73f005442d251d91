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

}  // namespace
