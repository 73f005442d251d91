# The libFuzzer targets of fuzz/, built with clang, each run for a bounded time
# (FUZZ_SECONDS, default 60) from the committed seed corpus. Any crash, any
# sanitizer report and any difference from the reference fails the stage; the
# input that caused it is left in the build folder.
set -euo pipefail
scripts/stage-needs 30-fuzz || exit $?
# As many jobs as the caller asks for (CMAKE_BUILD_PARALLEL_LEVEL,
# CTEST_PARALLEL_LEVEL), else one for each processor.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
build="${QUORVEL_BUILD:-build-tests}/fuzz"
seconds="${FUZZ_SECONDS:-60}"
# The fuzz preset (CMakePresets.json): clang, the converter instrumented too.
cmake --preset fuzz -B "$build" > /dev/null
cmake --build "$build" --target reader_fuzz record_fuzz

for target in reader record; do
  # New inputs go to a corpus in the build folder; the seeds stay as committed.
  work="$build/corpus-$target"
  mkdir -p "$work"
  case "$target" in
    reader) max_len=4096 ;;
    record) max_len=64 ;;
  esac
  echo "--- ${target}_fuzz for ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$build/${target}-" "$work" "fuzz/corpus/$target" \
      > "$build/${target}.log" 2>&1; then
    tail -n 60 "$build/${target}.log"
    echo "${target}_fuzz failed; the input is in $build/${target}-*"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$build/${target}.log" || true
done
