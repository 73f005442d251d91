# The test suite again, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run. Then the proof's
# reader tests with clang's coverage counters, which must reach every path
# of the reader (tests/proof/reader_paths.cmake).
set -euo pipefail
scripts/stage-needs 20-sanitizers || exit $?
# The flags, and the sanitizers' options for the test run, are the sanitize
# and coverage presets' (CMakePresets.json).
build="${QUORVEL_BUILD:-build-tests}/sanitize"
cmake --preset sanitize -B "$build" > /dev/null
cmake --build "$build" -j "$(nproc)"
ctest --preset sanitize --test-dir "$build" -j "$(nproc)"

# Only the proof's tests are built; the test preset runs the one test.
coverage="${QUORVEL_BUILD:-build-tests}/coverage"
cmake --preset coverage -B "$coverage" > /dev/null
cmake --build "$coverage" -j "$(nproc)" --target proof_tests
ctest --preset coverage --test-dir "$coverage"
