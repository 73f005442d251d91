# The optimized build and the whole test suite, then the suite once more with
# the fallback of the vector code.
set -euo pipefail
scripts/stage-needs 10-release || exit $?
# As many jobs as the caller asks for (CMAKE_BUILD_PARALLEL_LEVEL,
# CTEST_PARALLEL_LEVEL), else one for each processor.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
# Both builds are presets of CMakePresets.json, each in its folder under
# QUORVEL_BUILD.
build="${QUORVEL_BUILD:-build-tests}/release"
cmake --preset release -B "$build" > /dev/null
cmake --build "$build"
ctest --preset release --test-dir "$build"

# The suite again with the fallback of the vector code in place of SSE2, as
# every host without SSE2 builds it, here at native speed (the fallback
# preset). The x87 comparison takes a tenth of its operands: it has been run
# in full above.
fallback="${QUORVEL_BUILD:-build-tests}/fallback"
cmake --preset fallback -B "$fallback" > /dev/null
cmake --build "$fallback"
# Processor.VectorCodeIsTheOneTheBuildAskedFor fails if this build still runs SSE2.
ctest --preset fallback --test-dir "$fallback"
