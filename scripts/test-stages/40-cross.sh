# quorvel built for other machines and tested there, each with its preset of
# CMakePresets.json and the toolchain file of cmake/toolchains/ it names:
# aarch64 and s390x (64-bit, big-endian s390x),
# armhf and i686 (32-bit; armhf's long double is double, i686's is x87),
# statically linked and run under qemu-user, and Windows x86-64 (mingw-w64,
# run under wine). ctest in each build folder runs the unit tests under the
# emulator, and tests/cross: every fixture and a few hundred generated inputs
# give the bytes, messages and statuses of a native build, files beyond 2
# and 4 GiB are handled, and on Windows the cases only it has.
#
# QUORVEL_CROSS selects the platforms (default: all of them), e.g.
# QUORVEL_CROSS="aarch64 windows".
set -euo pipefail
scripts/stage-needs 40-cross || exit $?
# As many jobs as the caller asks for (CMAKE_BUILD_PARALLEL_LEVEL,
# CTEST_PARALLEL_LEVEL), else one for each processor.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
build="${QUORVEL_BUILD:-build-tests}/cross"
platforms=(${QUORVEL_CROSS:-aarch64 s390x armhf i686 windows})

# The native build to compare with, and the generator of its inputs.
configure() {   # preset, folder, cmake arguments...
  local preset=$1 folder=$2
  shift 2
  mkdir -p "$folder"
  cmake --preset "$preset" -B "$folder" "$@" \
    > "$folder/configure.log" 2>&1 || { cat "$folder/configure.log"; exit 1; }
}
configure cross-native "$build/native"
cmake --build "$build/native" --target quorvel quorvel-dump make_inputs > "$build/native/build.log" 2>&1 \
  || { cat "$build/native/build.log"; exit 1; }
native="$(cd "$build/native" && pwd)"

# wine sets up its prefix (the one the package stage uses too) on first use;
# done here, so that no run's standard error carries its notes.
export WINEPREFIX WINEDEBUG=-all
WINEPREFIX="$(mkdir -p "${QUORVEL_BUILD:-build-tests}/wine" && cd "${QUORVEL_BUILD:-build-tests}/wine" && pwd)"
if [[ " ${platforms[*]} " == *" windows "* ]]; then
  "$(command -v wine64 || echo /usr/lib/wine/wine64)" wineboot --init > /dev/null 2>&1 || true
fi

# One platform at a time: on two cores a platform's tests beside the next
# one's build slow both down more than they gain.
failed=()
for platform in "${platforms[@]}"; do
  folder="$build/$platform"
  echo "--- $platform"
  configure "$platform" "$folder" -DQUORVEL_REFERENCE_BUILD="$native"
  if ! cmake --build "$folder" > "$folder/build.log" 2>&1; then
    cat "$folder/build.log"
    failed+=("$platform")
    continue
  fi
  ctest --preset "$platform" --test-dir "$folder" || failed+=("$platform")
done
[ "${#failed[@]}" -eq 0 ] || { echo "cross: failed on ${failed[*]}"; exit 1; }
