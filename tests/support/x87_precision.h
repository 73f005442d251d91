// The x87 precision control in the test programs (platform/processor.h). The
// programs round each double operation once from their start; a test program
// that runs the converter's code does the same before its first test,
// through the environment registered here. An oracle that computes in the
// x87 80-bit type, as the record format was defined, asks for the full
// 64-bit significand for its own operation (extended_product). On every
// other host both leave the arithmetic as it is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/processor.h"

namespace test_support {

class DoublePrecision : public testing::Environment {
public:
    void SetUp() override { quorvel::use_double_precision(); }
};

// Registered once in each test program that includes this header.
inline testing::Environment* const double_precision = testing::AddGlobalTestEnvironment(new DoublePrecision);

// a * b rounded once to a 64-bit significand. The operands pass through the
// instruction that sets the precision and the product through the one that
// restores it, so that the compiler cannot move the operation outside them.
inline long double extended_product(long double a, long double b) {
#if defined(QUORVEL_X87)
    const std::uint16_t saved = quorvel::detail::x87_control_word();
    const auto wanted = static_cast<std::uint16_t>(saved | 0x0300U);
    __asm__ volatile("fldcw %2" : "+m"(a), "+m"(b) : "m"(wanted));
    long double product = a * b;
    __asm__ volatile("fldcw %1" : "+m"(product) : "m"(saved));
    return product;
#else
    return a * b;
#endif
}

}  // namespace test_support
