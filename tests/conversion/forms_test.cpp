// The forms a build has and the one a run takes: the fallback always, first;
// on an x86-64 build with the vector forms SSE2 and AVX2 after it; the
// choice the last of them this processor runs.
#include "conversion/forms.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "reader/line/number_places.h"

namespace {

std::vector<std::string> names_of_built_forms() {
    std::vector<std::string> names;
    for (const quorvel::Form* form : quorvel::built_forms()) {
        names.emplace_back(form->name);
    }
    return names;
}

TEST(Forms, TheBuildHasTheFormsOfItsProcessorFamily) {
#if defined(__x86_64__) && QUORVEL_TEST_VECTOR_FORMS
    const std::vector<std::string> expected = {"fallback", "sse2", "avx2"};
#else
    const std::vector<std::string> expected = {"fallback"};
#endif
    EXPECT_EQ(names_of_built_forms(), expected);
    for (const quorvel::Form* form : quorvel::built_forms()) {
        EXPECT_NE(form->put_stretch_records, nullptr) << form->name;
    }
    EXPECT_EQ(quorvel::built_forms().front(), &quorvel::fallback_form);
    EXPECT_TRUE(quorvel::runs_here(quorvel::fallback_form));
}

TEST(Forms, ARunTakesTheLastFormThisProcessorRuns) {
    const quorvel::Form* last_runnable = nullptr;
    for (const quorvel::Form* form : quorvel::built_forms()) {
        if (quorvel::runs_here(*form)) {
            last_runnable = form;
        }
    }
    ASSERT_NE(last_runnable, nullptr);
    EXPECT_EQ(&quorvel::chosen_form(), last_runnable);
#if defined(__x86_64__) && QUORVEL_TEST_VECTOR_FORMS
    EXPECT_TRUE(quorvel::runs_here(quorvel::sse2_form));   // every x86-64 processor has SSE2
    EXPECT_EQ(quorvel::runs_here(quorvel::avx2_form),
              __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0);
#endif
}

TEST(Forms, AFormIsFoundByItsNameAlone) {
    for (const quorvel::Form* form : quorvel::built_forms()) {
        EXPECT_EQ(quorvel::built_form(form->name), form) << form->name;
    }
    for (const char* name : {"nope", "", "baseline", "SSE2", "avx", "avx2 ", "fallbac"}) {
        EXPECT_EQ(quorvel::built_form(name), nullptr) << name;
    }
#if !(defined(__x86_64__) && QUORVEL_TEST_VECTOR_FORMS)
    EXPECT_EQ(quorvel::built_form("sse2"), nullptr);
    EXPECT_EQ(quorvel::built_form("avx2"), nullptr);
#endif
}

// The vector forms' own rules take a time tag of at most six decimals and
// attitudes of at most seven; att3's decimals do not count.
TEST(Forms, FieldUnitsAreWholeMicrosecondsAndUnitsOf10ToTheMinus7) {
    struct Case {
        std::array<int, 4> decimals;
        bool has_units;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, true}, {{6, 7, 7, 8}, true}, {{7, 0, 0, 0}, false},
        {{0, 8, 0, 0}, false}, {{0, 0, 8, 0}, false}, {{3, 7, 7, 0}, true},
    };
    for (const Case& c : cases) {
        quorvel::NumberPlaces places{};
        places.decimals = c.decimals;
        EXPECT_EQ(quorvel::has_field_units(places), c.has_units)
            << c.decimals[0] << " " << c.decimals[1] << " " << c.decimals[2] << " " << c.decimals[3];
    }
}

}  // namespace
