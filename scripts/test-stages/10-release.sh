# The optimized build and the whole test suite, then the suite once more with
# the fallback of the vector code.
set -euo pipefail
scripts/stage-needs 10-release || exit $?
build="${QUORVEL_BUILD:-build-tests}/release"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUORVEL_WERROR=ON -DQUORVEL_BENCH=ON > /dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"

# The suite again with the fallback of the vector code in place of SSE2, as
# every host without SSE2 builds it, here at native speed. The x87
# comparison takes a tenth of its operands: it has been run in full above.
fallback="${QUORVEL_BUILD:-build-tests}/fallback"
cmake -S . -B "$fallback" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUORVEL_WERROR=ON \
  -DQUORVEL_FALLBACK_VECTORS=ON -DCMAKE_CXX_FLAGS=-DQUORVEL_X87_OPERANDS=1000000 > /dev/null
cmake --build "$fallback" -j "$(nproc)"
# Processor.VectorCodeIsTheOneTheBuildAskedFor fails if this build still runs SSE2.
ctest --test-dir "$fallback" --output-on-failure --no-tests=error -j "$(nproc)"
