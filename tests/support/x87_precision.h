// The x87 precision control in the test programs (platform/processor.h). The
// programs round each double operation once from their start; a test program
// that runs the converter's code does the same before its first test,
// through the environment registered here. The x87 oracle
// (x87_oracle.h) asks for the full 64-bit significand for its own
// operations. On every other host the arithmetic is left as it is.
#pragma once

#include <gtest/gtest.h>

#include "platform/processor.h"

namespace test_support {

class DoublePrecision : public testing::Environment {
public:
    void SetUp() override { quorvel::use_double_precision(); }
};

// Registered once in each test program that includes this header.
inline testing::Environment* const double_precision = testing::AddGlobalTestEnvironment(new DoublePrecision);

}  // namespace test_support
