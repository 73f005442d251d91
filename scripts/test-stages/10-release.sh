# The optimized build and the whole test suite.
set -euo pipefail
cmake -S . -B "${QUORVEL_BUILD:-build}" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "${QUORVEL_BUILD:-build}" -j "$(nproc)"
ctest --test-dir "${QUORVEL_BUILD:-build}" --output-on-failure -j "$(nproc)"
