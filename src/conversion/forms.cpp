// The one place that chooses among the forms a build has, by what each
// states it needs. A new form is a file of its own beside the others, its
// declaration in forms.h, one line in the list below, and its file and
// macro in CMakeLists.txt (docs/architecture.md).
#include "conversion/forms.h"

namespace quorvel {

namespace {

constexpr const Form* forms[] = {
    &fallback_form,
#if defined(QUORVEL_FORM_SSE2)
    &sse2_form,
#endif
#if defined(QUORVEL_FORM_AVX2)
    &avx2_form,
#endif
};

}  // namespace

std::span<const Form* const> built_forms() {
    return forms;
}

bool runs_here(const Form& form) {
    switch (form.needs) {
        case FormNeeds::baseline: return true;
        case FormNeeds::avx2_fma:
#if defined(__x86_64__)
            // The processor test checks that the system saves the wide registers too.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
            return false;
#endif
    }
    return false;
}

const Form& chosen_form() {
    for (auto form = forms + std::size(forms); form != forms;) {
        --form;
        if (runs_here(**form)) {
            return **form;
        }
    }
    return fallback_form;
}

const Form* built_form(std::string_view name) {
    for (const Form* form : forms) {
        if (form->name == name) {
            return form;
        }
    }
    return nullptr;
}

}  // namespace quorvel
