/*
 * Runs the built converter on a one-line input and checks its exit status, its exact standard
 * output, its empty standard error and a 60-byte output file.
 */
#include <gtest/gtest.h>

#include "support/run_program.h"

using test_support::run_program;

TEST(Converter, WorkedExample) {
    test_support::TempDir dir;
    test_support::write_file(dir.file("in.txt"), "100 0.5 -0.5 2.5\n");
    const auto result = run_program({QUORVEL_BINARY, dir.file("in.txt"), dir.file("out.zvo"), "5", "2"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, " 0 138_ 0 138\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(test_support::read_file(dir.file("out.zvo")).size(), 60U);
}
