# The test suite again, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run. Then the proof's
# reader tests with clang's coverage counters, which must reach every path
# of the reader (tests/proof/reader_paths.cmake).
set -euo pipefail
scripts/stage-needs 20-sanitizers || exit $?
# As many jobs as the caller asks for (CMAKE_BUILD_PARALLEL_LEVEL,
# CTEST_PARALLEL_LEVEL), else one for each processor.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
# The flags, and the sanitizers' options for the test run, are the sanitize
# and coverage presets' (CMakePresets.json).
build="${QUORVEL_BUILD:-build-tests}/sanitize"
cmake --preset sanitize -B "$build" > /dev/null
cmake --build "$build"
ctest --preset sanitize --test-dir "$build"

# Only the proof's tests are built; the test preset runs the one test.
coverage="${QUORVEL_BUILD:-build-tests}/coverage"
cmake --preset coverage -B "$coverage" > /dev/null
cmake --build "$coverage" --target proof_tests
ctest --preset coverage --test-dir "$coverage"
