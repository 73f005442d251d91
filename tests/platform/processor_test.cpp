// The x87 precision control: from the test program's start (as from the
// programs'), each double multiplication and division rounds once, to the
// nearest double. On every other host the arithmetic is IEEE double's
// already, and the same quotients and products must come out.
#include "platform/processor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "support/x87_precision.h"

namespace {

// Operands whose quotient, rounded first to a 64-bit significand
// and then to a double, misses the nearest double by one unit; the bits are
// the nearest doubles, worked out in exact rational arithmetic. They pass
// through volatile so that the compiler cannot work them out itself.
TEST(Processor, EachDoubleOperationRoundsOnce) {
    struct Quotient {
        double dividend;
        double divisor;
        std::uint64_t nearest;
    };
    const Quotient quotients[] = {
        {612384122378.0, 1e6, 0x4122b0403ea85447},
        {114409748.0, 1e8, 0x3ff24e3928c09383},
        {449370711.0, 1e6, 0x407c15ee6ea85447},
        {367353576814.0, 1e6, 0x41166be64ea85447},
    };
    for (const Quotient& q : quotients) {
        volatile double dividend = q.dividend;
        volatile double divisor = q.divisor;
        const double quotient = dividend / divisor;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(quotient), q.nearest) << q.dividend << " / " << q.divisor;
    }
}

#if defined(QUORVEL_X87)
// The precision control is bits 8 and 9 of the control word: 10 for 53 bits,
// every other bit as it was.
TEST(Processor, DoublePrecisionSetsThePrecisionControlAlone) {
    for (const std::uint16_t word : {std::uint16_t{0x037F}, std::uint16_t{0x007F}, std::uint16_t{0x0100},
                                     std::uint16_t{0xFCFF}, std::uint16_t{0xFFFF}}) {
        const std::uint16_t set = quorvel::detail::with_double_precision(word);
        EXPECT_EQ(set & 0x0300U, 0x0200U) << word;
        EXPECT_EQ(set & ~0x0300U & 0xFFFFU, word & ~0x0300U & 0xFFFFU) << word;
    }
    EXPECT_EQ(quorvel::detail::x87_control_word() & 0x0300U, 0x0200U);
}
#endif

}  // namespace
