// The built program against the reference on generated inputs: output bytes,
// summary line, exit status and the report of a bad line.
#include <gtest/gtest.h>

#include <string>

#include "generator.h"
#include "reference.h"
#include "support/run_program.h"

namespace {

TEST(ProgramProof, GeneratedInputsConvertAsTheReferenceDoes) {
    proof::TextGenerator generator(77);
    test_support::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.zvo");
    int bad_runs = 0;
    for (int i = 0; i < 60; ++i) {
        std::string text;
        for (int part = 0; part < 4; ++part) {
            text += generator.input();
        }
        // Zero time tags, which the program drops.
        if (i % 3 == 0) {
            text.insert(0, "0 1 2 3\n-0.0 4 5 6\n");
        }
        test_support::write_file(input, text);
        const auto day = static_cast<std::int32_t>(generator.below(400));
        const auto leapsec = static_cast<std::int32_t>(generator.below(40));
        const reference::Run want = reference::convert(text, day, leapsec);
        // The output holds the records of the run before; an input whose first
        // line is not a sample leaves them as they are.
        const std::string before = test_support::read_file(output);
        const bool left_alone = want.reading.fault != reference::Fault::none && want.reading.samples.empty();
        // Every other run held to the baseline vector code; the others take
        // the AVX2 form where the processor has it.
        test_support::RunOptions options;
        if (i % 2 == 1) {
            options.environment.push_back("QUORVEL_VECTORS=baseline");
        }
        const auto result = test_support::run_program(
            {QUORVEL_BINARY, input, output, std::to_string(day), std::to_string(leapsec)}, options);
        SCOPED_TRACE("input " + std::to_string(i) + (i % 2 == 1 ? ", baseline" : ""));
        EXPECT_TRUE(test_support::read_file(output) == (left_alone ? before : want.records));
        EXPECT_EQ(result.out, want.summary);
        if (want.reading.fault == reference::Fault::none) {
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.err, "");
            continue;
        }
        ++bad_runs;
        const std::size_t records = want.records.size() / 60;
        EXPECT_EQ(result.exit_status, 3);
        const std::string prefix = "quorvel: " + input + ": line " + std::to_string(want.reading.bad_line) + ": ";
        EXPECT_EQ(result.err.substr(0, prefix.size()), prefix) << result.err;
        EXPECT_NE(result.err.find(": '" + want.reading.excerpt + "'; stopped after " + std::to_string(records) +
                                  (records == 1 ? " record" : " records") +
                                  (left_alone ? "; output file left as it was\n" : "\n")),
                  std::string::npos)
            << result.err;
    }
    EXPECT_GT(bad_runs, 10);
}

}  // namespace
