# The optimized build and the whole test suite, then the suite once more with
# the fallback of the vector code.
set -euo pipefail
scripts/stage-needs 10-release || exit $?
# Both builds are presets of CMakePresets.json, each in its folder under
# QUORVEL_BUILD.
build="${QUORVEL_BUILD:-build-tests}/release"
cmake --preset release -B "$build" > /dev/null
cmake --build "$build" -j "$(nproc)"
ctest --preset release --test-dir "$build" -j "$(nproc)"

# The suite again with the fallback of the vector code in place of SSE2, as
# every host without SSE2 builds it, here at native speed (the fallback
# preset). The x87 comparison takes a tenth of its operands: it has been run
# in full above.
fallback="${QUORVEL_BUILD:-build-tests}/fallback"
cmake --preset fallback -B "$fallback" > /dev/null
cmake --build "$fallback" -j "$(nproc)"
# Processor.VectorCodeIsTheOneTheBuildAskedFor fails if this build still runs SSE2.
ctest --preset fallback --test-dir "$fallback" -j "$(nproc)"
