# The optimized build and the whole test suite.
set -euo pipefail
scripts/stage-needs cmake g++ make libgtest-dev || exit $?
build="${QUORVEL_BUILD:-build-tests}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUORVEL_WERROR=ON -DQUORVEL_BENCH=ON > /dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
