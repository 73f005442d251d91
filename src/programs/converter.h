// quorvel's main in a form of the hot loop: what the program does with its
// command line, in the form given. quorvel passes the form its processor
// runs best; a test-only program passes one by name.
#pragma once

#include "conversion/form.h"

namespace quorvel {

// The exit statuses: 0 success (--help and --version too); exit_usage, a
// wrong argument count; exit_io_failure, a file could not be opened, read or
// written, or the output file is -; 3, the conversion stopped at a line that
// is not a sample.
int converter_main(int argc, char** argv, const Form& form);

}  // namespace quorvel
