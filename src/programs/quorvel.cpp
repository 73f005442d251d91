// quorvel: converts egi attitude samples (text) to ZVO binary attitude records.
#include "conversion/forms.h"
#include "platform/platform.h"
#include "programs/converter.h"

namespace {

int program_main(int argc, char** argv) { return quorvel::converter_main(argc, argv, quorvel::chosen_form()); }

}  // namespace

QUORVEL_ENTRY_POINT("quorvel", program_main)
