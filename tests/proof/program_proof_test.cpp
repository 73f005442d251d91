// The built program against the reference on generated inputs: output bytes,
// summary line, exit status and the report of a bad line; quorvel itself
// and quorvel-in-form in each form this processor runs, which must agree
// with it bit for bit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion/forms.h"
#include "generator.h"
#include "reference.h"
#include "support/run_program.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A way to run the converter: quorvel, or quorvel-in-form in one form.
struct Program {
    std::string label;
    std::vector<std::string> command;   // the words before INPUTFILE
};

std::vector<Program> programs() {
    std::vector<Program> all = {{"quorvel", {QUORVEL_BINARY}}};
    for (const quorvel::Form* form : quorvel::built_forms()) {
        if (quorvel::runs_here(*form)) {
            const std::string name(form->name);
            all.push_back({"form " + name, {QUORVEL_IN_FORM_BINARY, name}});
        }
    }
    return all;
}

RunResult run(const Program& program, const std::vector<std::string>& arguments,
              const test_support::RunOptions& options = {}) {
    std::vector<std::string> argv = program.command;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, options);
}

// What a bad line's report ends with: the excerpt and the records written.
std::string report_end(const reference::Run& want, bool left_alone) {
    const std::size_t records = want.records.size() / 60;
    return ": '" + want.reading.excerpt + "'; stopped after " + std::to_string(records) +
           (records == 1 ? " record" : " records") + (left_alone ? "; output file left as it was\n" : "\n");
}

TEST(ProgramProof, GeneratedInputsConvertAsTheReferenceDoes) {
    const std::vector<Program> all = programs();
    proof::TextGenerator generator(77);
    TempDir dir;
    const std::string input = dir.file("in.txt");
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
        write_file(input, text);
        const auto day = static_cast<std::int32_t>(generator.below(400));
        const auto leapsec = static_cast<std::int32_t>(generator.below(40));
        const reference::Run want = reference::convert(text, day, leapsec);
        const bool bad = want.reading.fault != reference::Fault::none;
        bad_runs += bad ? 1 : 0;
        // Each program's output holds the records of its run before; an
        // input whose first line is not a sample leaves them as they are.
        const bool left_alone = bad && want.reading.samples.empty();
        RunResult quorvel_result;
        std::string quorvel_records;
        for (const Program& program : all) {
            SCOPED_TRACE("input " + std::to_string(i) + ", " + program.label);
            const std::string output = dir.file(program.label + ".zvo");
            const std::string before = read_file(output);
            const RunResult result = run(program, {input, output, std::to_string(day), std::to_string(leapsec)});
            const std::string records = read_file(output);
            EXPECT_TRUE(records == (left_alone ? before : want.records));
            EXPECT_EQ(result.out, want.summary);
            if (!bad) {
                EXPECT_EQ(result.exit_status, 0);
                EXPECT_EQ(result.err, "");
            } else {
                EXPECT_EQ(result.exit_status, 3);
                const std::string prefix =
                    "quorvel: " + input + ": line " + std::to_string(want.reading.bad_line) + ": ";
                EXPECT_EQ(result.err.substr(0, prefix.size()), prefix) << result.err;
                EXPECT_NE(result.err.find(report_end(want, left_alone)), std::string::npos) << result.err;
            }
            if (&program == &all.front()) {
                quorvel_result = result;
                quorvel_records = records;
                continue;
            }
            // Whatever the reference does not pin, quorvel does.
            EXPECT_TRUE(records == quorvel_records);
            EXPECT_EQ(result.out, quorvel_result.out);
            EXPECT_EQ(result.err, quorvel_result.err);
            EXPECT_EQ(result.exit_status, quorvel_result.exit_status);
            EXPECT_EQ(result.signal, 0);
        }
    }
    EXPECT_GT(bad_runs, 10);
}

// The kinds of line a recorder writes: every layout the fast path takes and
// some it declines, each line of a kind drawn from the time tag t (a count
// of milliseconds) and three random values.
std::string line_of_kind(int kind, std::uint64_t t, proof::TextGenerator& random) {
    const auto value = [&](int whole) {
        const double magnitude = static_cast<double>(random.below(10'000'000)) / 1e7 +
                                 static_cast<double>(random.below(static_cast<std::uint64_t>(whole)));
        return random.below(2) == 0 ? magnitude : -magnitude;
    };
    char line[160];
    const unsigned long long seconds = t / 1000;
    const unsigned long long millis = t % 1000;
    const double a = value(3);
    const double b = value(2);
    const double c = std::fabs(value(360));
    switch (kind) {
        case 0: std::snprintf(line, sizeof line, "%llu.%03llu %.7f %.7f %.7f\n", seconds, millis, a, b, c); break;
        case 1: std::snprintf(line, sizeof line, "%llu.%03llu %.7f %.7f %.7f\r\n", seconds, millis, a, b, c); break;
        case 2: std::snprintf(line, sizeof line, "%llu.%03llu\t%.7f\t%.7f\t%.7f\n", seconds, millis, a, b, c); break;
        case 3: std::snprintf(line, sizeof line, "%12.3f %13.7f %13.7f %13.7f\n", static_cast<double>(t) / 1000, a, b, c); break;
        case 4: std::snprintf(line, sizeof line, "  %llu.%03llu  \t%.7f %.7f   %.7f \t\n", seconds, millis, a, b, c); break;
        case 5: std::snprintf(line, sizeof line, "%llu.%03llu %.7f %.7f %.7f OK %d\n", seconds, millis, a, b, c,
                              static_cast<int>(random.below(200))); break;
        case 6: std::snprintf(line, sizeof line, "%llu.%03llu %.7f %.7f %.7f 0x%02X -%.1f\r\n", seconds, millis, a, b,
                              c, static_cast<unsigned>(random.below(256)), c); break;
        case 7: std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", static_cast<double>(t) / 1000, a, b, c); break;
        case 8: std::snprintf(line, sizeof line, "%llu.%03llu %.8f %.8f %.8f\n", seconds, millis, a, b, c); break;
        case 9: std::snprintf(line, sizeof line, "%llu.%03llu %.9f %.7e +%.7f\n", seconds, millis, a, b, c); break;
        default: std::snprintf(line, sizeof line, "%llu.%03llu %.7f %.7f %.7f\n", seconds, millis, a, b, c); break;
    }
    return line;
}

constexpr int line_kinds = 10;

// Each kind of line alone, and kinds that change at every line, in files
// long enough to cross several input blocks and output blocks (4096
// records), through every program against the reference.
TEST(ProgramProof, EveryKindOfLineAndKindsChangingAtEveryLine) {
    const std::vector<Program> all = programs();
    proof::TextGenerator random(91);
    TempDir dir;
    const std::string input = dir.file("in.txt");
    for (int kind = -1; kind < line_kinds; ++kind) {
        std::string text;
        std::uint64_t t = 259'200'000 + random.below(86'400'000);
        for (int line = 0; line < 9000; ++line) {
            t += 10;
            // Now and then a line of another kind, or a time tag across the
            // day's end; in the mixed file, a kind drawn at every line.
            const int drawn = static_cast<int>(random.below(line_kinds));
            text += line_of_kind(kind < 0 || random.below(50) == 0 ? drawn : kind, t, random);
        }
        write_file(input, text);
        const reference::Run want = reference::convert(text, 2207, 18);
        ASSERT_EQ(want.reading.fault, reference::Fault::none);
        for (const Program& program : all) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", " + program.label);
            const std::string output = dir.file(program.label + ".zvo");
            const RunResult result = run(program, {input, output, "2207", "18"});
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_TRUE(read_file(output) == want.records);
            EXPECT_EQ(result.out, want.summary);
        }
    }
}

// The report of a bad line counts the records written, not the lines read:
// lines whose time tag is zero make none, here inside a stretch of lines of
// one layout, which a form takes whole.
TEST(ProgramProof, BadLineReportCountsRecordsNotLines) {
    struct Case {
        const char* label;
        std::string text;
        std::size_t records;   // the lines with a time tag that is not zero
        int bad_line;
    };
    std::string long_run;
    int zeros = 0;
    for (int n = 1; n <= 300; ++n) {
        const bool zero = n % 7 == 3;
        zeros += zero ? 1 : 0;
        char line[64];
        std::snprintf(line, sizeof line, "%06d.%03d 0.1234567 -0.7654321 12.5000000\n", zero ? 0 : 345600 + n,
                      zero ? 0 : 125);
        long_run += line;
    }
    const Case cases[] = {
        {"one layout, then x", "1.5 0 0 0\n2.5 0 0 0\n0.0 0 0 0\nx\n", 2, 4},
        {"zeros between", "1.500 0.1 0.2 3.0\n2.500 0.1 0.2 3.0\n0.000 0.1 0.2 3.0\n3.500 0.1 0.2 3.0\n"
                          "0.000 0.1 0.2 3.0\n4.500 0.1 0.2 3.0\n1 2 3\n",
         4, 7},
        {"zeros first", "0.000 0.1 0.2 3.0\n0.000 0.1 0.2 3.0\n0.000 0.1 0.2 3.0\n1.000 0.1 0.2 3.0\nx\n", 1, 5},
        {"a long run", long_run + "345600.5 0.5\n", 300 - static_cast<std::size_t>(zeros), 301},
    };
    TempDir dir;
    const std::string input = dir.file("in.txt");
    for (const Case& c : cases) {
        write_file(input, c.text);
        const reference::Run want = reference::convert(c.text, 1, 0);
        ASSERT_EQ(want.records.size(), c.records * 60) << c.label;
        const std::string message = "quorvel: " + input + ": line " + std::to_string(c.bad_line) + ": ";
        for (const Program& program : programs()) {
            SCOPED_TRACE(std::string(c.label) + ", " + program.label);
            const std::string output = dir.file("out.zvo");
            const RunResult result = run(program, {input, output, "1", "0"});
            EXPECT_EQ(result.exit_status, 3);
            EXPECT_EQ(result.err.substr(0, message.size()), message) << result.err;
            EXPECT_TRUE(result.err.ends_with("'; stopped after " + std::to_string(c.records) +
                                             (c.records == 1 ? " record\n" : " records\n")))
                << result.err;
            EXPECT_TRUE(read_file(output) == want.records);
            EXPECT_EQ(result.out, want.summary);
        }
    }
}

// quorvel-in-form runs no form this build lacks or this processor cannot
// run: status 1, one line on standard error, and no output file.
TEST(ProgramProof, InFormRefusesAFormItCannotRun) {
    TempDir dir;
    const std::string input = dir.file("in.txt");
    write_file(input, "1.5 0 0 0\n2.5 0 0 0\n");
    std::vector<std::string> refused = {"", "baseline", "AVX2", "sse", "avx2 ", "fallback2", "neon"};
    std::vector<std::string> runnable;
    for (const std::string name : {"fallback", "sse2", "avx2"}) {
        const quorvel::Form* form = quorvel::built_form(name);
        (form != nullptr && quorvel::runs_here(*form) ? runnable : refused).push_back(name);
    }
    ASSERT_FALSE(runnable.empty());
    const std::string output = dir.file("out.zvo");
    for (const std::string& name : refused) {
        SCOPED_TRACE("form '" + name + "'");
        const RunResult result = run_program({QUORVEL_IN_FORM_BINARY, name, input, output, "1", "0"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("quorvel-in-form: ") && result.err.ends_with("\n") &&
                    result.err.find('\n') == result.err.size() - 1)
            << result.err;
        EXPECT_NE(result.err.find("'" + name + "'"), std::string::npos) << result.err;
        EXPECT_FALSE(exists(output));
    }
    for (const std::string& name : runnable) {
        SCOPED_TRACE("form " + name);
        const RunResult result = run_program({QUORVEL_IN_FORM_BINARY, name, input, output, "1", "0"});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(output).size(), 120U);
        std::remove(output.c_str());
    }
    const RunResult bare = run_program({QUORVEL_IN_FORM_BINARY});
    EXPECT_EQ(bare.exit_status, 1);
    EXPECT_NE(bare.err, "");
}

#if defined(QEMU_X86_64)
// On a processor without AVX2 (an older one, emulated) the AVX2 form is
// refused, and the others give what they give here.
TEST(ProgramProof, InFormRefusesAvx2WithoutIt) {
    if (quorvel::built_form("avx2") == nullptr) {
        GTEST_SKIP() << "this build has no AVX2 form";
    }
    TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string text = "345600.125 0.1234567 -0.7654321 12.5\n345601.125 0.1234567 -0.7654321 12.5\n";
    write_file(input, text);
    const reference::Run want = reference::convert(text, 1, 0);
    const std::string output = dir.file("out.zvo");
    const RunResult refused = run_program({QEMU_X86_64, "-cpu", "Nehalem", QUORVEL_IN_FORM_BINARY, "avx2", input,
                                           output, "1", "0"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "quorvel-in-form: this processor cannot run form 'avx2'\n");
    EXPECT_FALSE(exists(output));
    for (const char* name : {"fallback", "sse2"}) {
        SCOPED_TRACE(name);
        const RunResult result = run_program({QEMU_X86_64, "-cpu", "Nehalem", QUORVEL_IN_FORM_BINARY, name, input,
                                              output, "1", "0"});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_TRUE(read_file(output) == want.records);
        EXPECT_EQ(result.out, want.summary);
    }
}
#endif

}  // namespace
