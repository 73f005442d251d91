# The test suite again, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run. Then the proof's
# reader tests with clang's coverage counters, which must reach every path
# of the reader (tests/proof/reader_paths.cmake).
set -euo pipefail
scripts/stage-needs 20-sanitizers || exit $?
build="${QUORVEL_BUILD:-build-tests}/sanitize"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUORVEL_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" > /dev/null
cmake --build "$build" -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"

coverage="${QUORVEL_BUILD:-build-tests}/coverage"
cmake -S . -B "$coverage" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUORVEL_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-O1 -fprofile-instr-generate -fcoverage-mapping" > /dev/null
cmake --build "$coverage" -j "$(nproc)" --target proof_tests
ctest --test-dir "$coverage" -R '^ReaderProof[.]ReachesEveryPath$' -V --no-tests=error
