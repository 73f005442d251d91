# The optimized build and the whole test suite.
set -euo pipefail
cmake -S . -B "${QUORVEL_BUILD:-build-tests}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUORVEL_BENCH=ON > /dev/null
cmake --build "${QUORVEL_BUILD:-build-tests}" -j "$(nproc)"
ctest --test-dir "${QUORVEL_BUILD:-build-tests}" --output-on-failure -j "$(nproc)"
