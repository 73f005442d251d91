// quorvel-in-form FORM INPUTFILE OUTPUTFILE DAY LEAPSEC: quorvel itself, run
// in the form of the hot loop named (fallback, sse2, avx2) rather than the
// one the processor would take, so that the tests, the fuzz target and the
// benchmark prove and measure each form through the program's own entry.
// Built with the tests, never installed. A form this build lacks, or one
// this processor cannot run, is refused with status 1.
#include <cstdio>
#include <cstring>

#include "conversion/forms.h"
#include "platform/platform.h"
#include "programs/converter.h"

namespace {

int program_main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: quorvel-in-form FORM INPUTFILE OUTPUTFILE DAY LEAPSEC\n", stderr);
        return 1;
    }
    const quorvel::Form* form = quorvel::built_form(argv[1]);
    if (form == nullptr) {
        std::fprintf(stderr, "quorvel-in-form: no form '%s' in this build; it has:", argv[1]);
        for (const quorvel::Form* built : quorvel::built_forms()) {
            std::fprintf(stderr, " %.*s", static_cast<int>(built->name.size()), built->name.data());
        }
        std::fputs("\n", stderr);
        return 1;
    }
    if (!quorvel::runs_here(*form)) {
        std::fprintf(stderr, "quorvel-in-form: this processor cannot run form '%s'\n", argv[1]);
        return 1;
    }
    // The form's name takes the program name's place: quorvel sees its own
    // command line.
    argv[1] = argv[0];
    return quorvel::converter_main(argc - 1, argv + 1, *form);
}

}  // namespace

QUORVEL_ENTRY_POINT("quorvel-in-form", program_main)
