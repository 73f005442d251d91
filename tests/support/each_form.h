// The forms of the hot loop as a test's parameters: each test runs once for
// every form this build has, named by it, and is skipped where this
// processor cannot run the form.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/forms.h"

namespace test_support {

inline std::vector<std::string> form_names() {
    std::vector<std::string> names;
    for (const quorvel::Form* form : quorvel::built_forms()) {
        names.emplace_back(form->name);
    }
    return names;
}

inline std::string form_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

class EachForm : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!quorvel::runs_here(form())) {
            GTEST_SKIP() << "this processor cannot run the " << form().name << " form";
        }
    }
    const quorvel::Form& form() const { return *quorvel::built_form(GetParam()); }
};

}  // namespace test_support
