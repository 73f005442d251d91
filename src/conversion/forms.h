// The forms of the hot loop this build has, and the one choice of which a
// run takes.
#pragma once

#include <span>
#include <string_view>

#include "conversion/form.h"

namespace quorvel {

// Each form's own file defines its form; those this build has are listed
// by built_forms.
extern const Form fallback_form;
extern const Form sse2_form;
extern const Form avx2_form;

// Every form this build has, the fallback first and the fastest last.
std::span<const Form* const> built_forms();

// Whether this processor can run the form.
bool runs_here(const Form& form);

// The form a run takes: the last of built_forms that this processor runs.
const Form& chosen_form();

// The form of that name this build has, or null.
const Form* built_form(std::string_view name);

}  // namespace quorvel
