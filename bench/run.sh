#!/usr/bin/env bash
# Throughput benchmark of quorvel: builds the converter and the benchmark
# programs, generates egi input once, and measures, side by side:
#   speed   quorvel, the plain iostream baseline, the parse-only from_chars
#           floor and the I/O floor on the default input, in one interleaved
#           timing: medians, MB/s, lines/s, peak memory, the three ratios
#           (quorvel / I/O floor, quorvel / from_chars floor, speed-up over
#           the baseline), and a check that quorvel and the baseline wrote the
#           same bytes. The I/O floor (bench/io_floor.cpp) reads the same input in
#           quorvel's 256 KiB blocks and writes as many bytes as quorvel's
#           records in its 240 KiB blocks into the same output folder; `cat`
#           of the input plus `dd` of the records is timed beside it. quorvel
#           and the I/O floor are timed a second time writing into the build
#           folder, which is on disk, so the first ratio is given for a
#           memory-backed and for a disk-backed output folder
#   memory  quorvel's peak resident memory on the default input, on 1 GiB of
#           input streamed through a pipe, and on one line with a 100 MiB tail
#   linear  quorvel's time per line on 200,000 lines and on the default input
#   instructions  (not run by default; needs valgrind) instructions a line of
#           quorvel, the floor and the baseline under callgrind on 200,000
#           lines, and quorvel's costliest functions: counts that load on a
#           shared machine does not disturb
#   breakdown  (not run by default; needs perf, valgrind or both) where
#           quorvel's time goes: perf samples (cpu-clock, kernel call chains)
#           over --runs runs on the default input, split into kernel read,
#           kernel write, other kernel work, scan, encode, summary and the
#           rest, by the source file each sampled instruction was inlined
#           from (the digit work of eight_bytes.h counts as scan); and beside it callgrind's user-space instructions on
#           200,000 lines by the same parts
#
# Usage: bench/run.sh [--parts speed,memory,linear] [--lines N] [--runs N]
#                     [--build DIR] [--no-build] [--own-loop] [--jobs N]
#                     [--commit REV] [--source DIR] [--out DIR]
#   --parts     which parts to run, comma-separated: speed, memory, linear,
#               instructions, breakdown (default: speed,memory,linear)
#   --lines     lines of the default input (default 2000000, about 90 MB)
#   --runs      timed runs of each program (default 5; medians are reported);
#               for breakdown, the runs sampled by perf
#   --build     build and data folder (default /tmp/quorvel-bench)
#   --no-build  use the programs already built in the build folder
#   --own-loop  time with this script's own interleaved loop, not hyperfine
#   --jobs      parallel build jobs (default 2)
#   --commit    measure the converter as committed at REV (e.g. HEAD), not the
#               work tree; the benchmark programs come from the work tree
#   --source    measure the converter in another source folder (a copy of
#               this project with changes to try)
#   --out       folder for the records written (default: a fresh folder in
#               /dev/shm when it exists, else in the build folder); it is
#               removed at the end. Memory-backed output keeps disk writeback
#               out of the timings, and every program writes the same bytes.
#               The speed part also writes into a fresh folder in the build
#               folder, for the disk-backed ratio.
#
# Every program is built as the release build is (CMake's Release flags,
# -O3, and link-time optimization where the compiler has it), plus -g, which
# leaves the code as it is and lets the breakdown name the source files.
#
# Timings on a shared machine are noisy: compare ratios from one run of this
# script, not absolute figures across runs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
parts="speed,memory,linear"
lines=2000000
runs=5
build=/tmp/quorvel-bench
do_build=1
own_loop=0
jobs=2
commit_rev=""
out=""
source="$root"
day=5
leapsec=18

while [ $# -gt 0 ]; do
  case "$1" in
    --parts) parts="$2"; shift 2 ;;
    --lines) lines="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --own-loop) own_loop=1; shift ;;
    --jobs) jobs="$2"; shift 2 ;;
    --commit) commit_rev="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --source) source="$(cd "$2" && pwd)"; shift 2 ;;
    # The comment block at the top, up to the first line of code.
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for part in ${parts//,/ }; do
  case "$part" in
    speed|memory|linear|instructions|breakdown) ;;
    *) echo "run.sh: --parts takes speed, memory, linear, instructions, breakdown" >&2; exit 2 ;;
  esac
done
wants() { case ",$parts," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
if ! command -v hyperfine >/dev/null 2>&1; then
  own_loop=1
fi

bin="$build/bin"
data="$build/data"
mkdir -p "$data"
if [ -z "$out" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    out="$(mktemp -d /dev/shm/quorvel-bench.XXXXXX)"
  else
    out="$(mktemp -d "$build/out.XXXXXX")"
  fi
else
  mkdir -p "$out"
fi
# The disk-backed twin of the output folder, for the speed part.
out_disk="$(mktemp -d "$build/out-disk.XXXXXX")"
trap 'rm -f "$out"/out-*.bin "$out_disk"/out-*.bin; rmdir "$out" "$out_disk" 2>/dev/null || true' EXIT

if [ -n "$commit_rev" ]; then
  source="$build/source"
  if [ "$do_build" -eq 1 ]; then
    rm -rf "$source" && mkdir -p "$source"
    git -C "$root" archive "$commit_rev" | tar -x -C "$source"
  fi
fi

if [ "$do_build" -eq 1 ]; then
  # The release build's flags for every program alike, so that the figures
  # are what users get and the comparison is of code, not flags; -g on top
  # lets the breakdown name the source file each instruction was inlined
  # from. A folder configured by an older run.sh keeps its cached flags, so
  # they are set here in full.
  cmake -S "$root/bench" -B "$bin" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_SOURCE="$source" \
    -DCMAKE_CXX_FLAGS="-g" -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" >"$build/cmake.log" 2>&1 \
    || { cat "$build/cmake.log" >&2; exit 1; }
  cmake --build "$bin" -j "$jobs" >"$build/build.log" 2>&1 \
    || { cat "$build/build.log" >&2; exit 1; }
fi
quorvel="$bin/quorvel/quorvel"
programs="$bin"
# A converter whose top level adds bench/ itself builds the programs there.
[ -x "$bin/quorvel/bench/parse_floor" ] && programs="$bin/quorvel/bench"
baseline="$programs/iostream_baseline"
floor="$programs/parse_floor"
generate="$programs/egi_generate"
rusage_run="$programs/rusage_run"
io_floor="$programs/io_floor"

if [ -n "$commit_rev" ]; then
  commit="$(git -C "$root" rev-parse --short "$commit_rev")"
elif [ "$source" != "$root" ]; then
  commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), converter from $source"
else
  commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  if [ -n "$(git -C "$root" status --porcelain -- src CMakeLists.txt 2>/dev/null)" ]; then
    commit="$commit + uncommitted changes in src/"
  fi
fi
echo "quorvel benchmark: commit $commit, $(nproc) cores, $(uname -m)"
echo "timing: $([ "$own_loop" -eq 1 ] && echo "own interleaved loop" || echo hyperfine), $runs runs each, medians"

# Input files are kept between runs of the script: the generator is deterministic.
input_for() {
  local count="$1" file="$data/egi-$1.txt"
  if [ ! -s "$file" ]; then
    "$generate" --lines "$count" >"$file.part" && mv "$file.part" "$file"
  fi
  echo "$file"
}

# rusage_run's report line, field by name.
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" "$2" | tail -n 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_commands NAME... : each NAME has a command line in the array cmd_NAME.
# Sets median_NAME (wall seconds, median) and cpu_NAME (user + system
# seconds: the median with the own loop, the mean with hyperfine). On a
# shared machine the CPU time is the steadier of the two. Records of earlier
# runs are removed first, so that no run pays for freeing another's file.
time_commands() {
  local name
  if [ "$own_loop" -eq 1 ]; then
    for name in "$@"; do : >"$build/times-$name"; : >"$build/cpu-$name"; done
    local round
    # Interleaved, so that a burst of load elsewhere hits every program alike.
    for round in $(seq 0 "$runs"); do
      for name in "$@"; do
        local -n command="cmd_$name"
        rm -f "$out"/out-*.bin "$out_disk"/out-*.bin
        "$rusage_run" "${command[@]}" >/dev/null 2>"$build/rusage-$name" \
          || { cat "$build/rusage-$name" >&2; exit 1; }
        [ "$round" -eq 0 ] && continue   # warm-up
        field wall_s "$build/rusage-$name" >>"$build/times-$name"
        awk -v u="$(field user_s "$build/rusage-$name")" -v s="$(field sys_s "$build/rusage-$name")" \
          'BEGIN { print u + s }' >>"$build/cpu-$name"
      done
    done
    for name in "$@"; do
      printf -v "median_$name" '%s' "$(median <"$build/times-$name")"
      printf -v "cpu_$name" '%s' "$(median <"$build/cpu-$name")"
    done
  else
    local commands=()
    for name in "$@"; do
      local -n command="cmd_$name"
      commands+=("$(printf '%q ' "${command[@]}")")
    done
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$build/hyperfine.json" \
      --prepare "rm -f $(printf '%q' "$out")/out-*.bin $(printf '%q' "$out_disk")/out-*.bin" \
      "${commands[@]}" >"$build/hyperfine.log" 2>&1 || { cat "$build/hyperfine.log" >&2; exit 1; }
    local medians users systems
    mapfile -t medians < <(sed -n 's/^ *"median": *\([^,]*\),*$/\1/p' "$build/hyperfine.json")
    mapfile -t users < <(sed -n 's/^ *"user": *\([^,]*\),*$/\1/p' "$build/hyperfine.json")
    mapfile -t systems < <(sed -n 's/^ *"system": *\([^,]*\),*$/\1/p' "$build/hyperfine.json")
    local i=0
    for name in "$@"; do
      printf -v "median_$name" '%s' "${medians[$i]}"
      printf -v "cpu_$name" '%s' "$(awk -v u="${users[$i]}" -v s="${systems[$i]}" 'BEGIN { print u + s }')"
      i=$((i + 1))
    done
  fi
}

# Peak resident memory of one run, in KiB; the command's status must be 0.
peak_rss() {
  local report="$build/rusage-peak"
  "$rusage_run" "$@" >/dev/null 2>"$report" || { cat "$report" >&2; exit 1; }
  field max_rss_kib "$report"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.2f MiB", k / 1024 }'; }

status=0

if wants speed; then
  input="$(input_for "$lines")"
  bytes="$(stat -c %s "$input")"
  echo
  echo "== speed: $lines lines, $bytes bytes"
  "$rusage_run" --stdout-to "$build/summary-quorvel" "$quorvel" "$input" "$out/out-quorvel.bin" "$day" "$leapsec" \
    2>"$build/rusage-quorvel" || { cat "$build/rusage-quorvel" >&2; exit 1; }
  "$rusage_run" --stdout-to "$build/summary-baseline" "$baseline" "$input" "$out/out-baseline.bin" "$day" "$leapsec" \
    2>"$build/rusage-baseline" || { cat "$build/rusage-baseline" >&2; exit 1; }
  "$rusage_run" "$floor" "$input" 2>"$build/rusage-floor" >/dev/null || { cat "$build/rusage-floor" >&2; exit 1; }
  if cmp -s "$out/out-quorvel.bin" "$out/out-baseline.bin" && cmp -s "$build/summary-quorvel" "$build/summary-baseline"; then
    echo "output: quorvel and the baseline wrote identical bytes ($(stat -c %s "$out/out-quorvel.bin") bytes, summary line '$(tr -d '\n' <"$build/summary-quorvel")')"
  else
    echo "output: MISMATCH between quorvel and the baseline (records or summary line)"
    cmp "$out/out-quorvel.bin" "$out/out-baseline.bin" | head -n 1 || true
    status=1
  fi
  if [ ! -x "$io_floor" ]; then
    echo "run.sh: $io_floor is not built (a converter that builds the benchmark programs itself, from an older bench/)" >&2
    exit 1
  fi
  # The I/O floor writes what quorvel wrote: 60 bytes a record.
  record_bytes="$(stat -c %s "$out/out-quorvel.bin")"
  "$rusage_run" "$io_floor" "$input" "$out/out-io.bin" "$record_bytes" 2>"$build/rusage-io" >/dev/null \
    || { cat "$build/rusage-io" >&2; exit 1; }
  if [ "$(stat -c %s "$out/out-io.bin")" != "$record_bytes" ]; then
    echo "io_floor wrote $(stat -c %s "$out/out-io.bin") bytes, not $record_bytes" >&2
    exit 1
  fi
  rss_quorvel="$(field max_rss_kib "$build/rusage-quorvel")"
  rss_baseline="$(field max_rss_kib "$build/rusage-baseline")"
  rss_floor="$(field max_rss_kib "$build/rusage-floor")"
  rss_io="$(field max_rss_kib "$build/rusage-io")"

  cmd_quorvel=("$quorvel" "$input" "$out/out-quorvel.bin" "$day" "$leapsec")
  cmd_baseline=("$baseline" "$input" "$out/out-baseline.bin" "$day" "$leapsec")
  cmd_floor=("$floor" "$input")
  cmd_io=("$io_floor" "$input" "$out/out-io.bin" "$record_bytes")
  # The same two into the disk-backed folder: there the kernel's write path
  # costs more, and the ratio is what a conversion onto a disk sees.
  cmd_quorvel_disk=("$quorvel" "$input" "$out_disk/out-quorvel.bin" "$day" "$leapsec")
  cmd_io_disk=("$io_floor" "$input" "$out_disk/out-io.bin" "$record_bytes")
  rss_quorvel_disk="$rss_quorvel"
  rss_io_disk="$rss_io"
  speed_programs=(quorvel baseline floor io quorvel_disk io_disk)
  # The same floor from the shell's tools, as one command: three process
  # starts instead of one, cat's own block size, dd's 240 KiB blocks.
  if dd if=/dev/zero of=/dev/null bs=4 count=6 iflag=count_bytes status=none 2>/dev/null; then
    cmd_catdd=(sh -c 'cat "$1" >/dev/null && exec dd if=/dev/zero of="$2" bs=245760 count="$3" iflag=count_bytes status=none'
               sh "$input" "$out/out-dd.bin" "$record_bytes")
    rss_catdd=""
    speed_programs+=(catdd)
  fi
  time_commands "${speed_programs[@]}"

  printf '%-14s %9s %9s %9s %12s %12s\n' program "wall s" "CPU s" "MB/s" "lines/s" "peak RSS"
  for name in "${speed_programs[@]}"; do
    t_name="median_$name"
    c_name="cpu_$name"
    r_name="rss_$name"
    case "$name" in
      baseline) label=iostream ;; floor) label=from_chars ;; io) label="I/O floor" ;; catdd) label="cat + dd" ;;
      quorvel_disk) label="quorvel, disk" ;; io_disk) label="I/O, disk" ;;
      *) label="$name" ;;
    esac
    awk -v n="$label" -v t="${!t_name}" -v c="${!c_name}" -v b="$bytes" -v l="$lines" -v r="${!r_name}" \
      'BEGIN { printf "%-14s %9.3f %9.3f %9.1f %12.0f %12s\n", n, t, c, b / t / 1e6, l / t,
               (r == "" ? "-" : sprintf("%.2f MiB", r / 1024)) }'
  done
  echo "(MB/s and lines/s from the wall time, of the input; CPU is user + system)"
  echo "(I/O floor: reads the input in 256 KiB blocks, writes $record_bytes bytes in 240 KiB blocks, nothing computed)"
  echo "(records written into $out ($(stat -f -c %T "$out")); \"quorvel, disk\" and \"I/O, disk\" into $out_disk ($(stat -f -c %T "$out_disk")))"
  awk -v q="$median_quorvel" -v b="$median_baseline" -v f="$median_floor" -v i="$median_io" \
      -v qc="$cpu_quorvel" -v bc="$cpu_baseline" -v fc="$cpu_floor" -v ic="$cpu_io" \
      -v qd="$median_quorvel_disk" -v qdc="$cpu_quorvel_disk" -v id="$median_io_disk" -v idc="$cpu_io_disk" \
      -v d="${median_catdd:-}" -v dc="${cpu_catdd:-}" \
      -v fs="$(stat -f -c %T "$out")" -v fsd="$(stat -f -c %T "$out_disk")" 'BEGIN {
    printf "%-34s %6.2f  wall, %6.2f  CPU (target <= 2.0)%s\n", "quorvel time / I/O floor time:", q / i, qc / ic,
      (q / i <= 2.0 ? "" : "  MISSED")
    printf "%-34s %6.2f  wall, %6.2f  CPU\n", "  records into " fs ":", q / i, qc / ic
    printf "%-34s %6.2f  wall, %6.2f  CPU\n", "  records into " fsd ":", qd / id, qdc / idc
    printf "%-34s %6.2f  wall, %6.2f  CPU (target < 1.0)%s\n", "quorvel time / from_chars floor:", q / f, qc / fc,
      (q / f < 1.0 ? "" : "  MISSED")
    printf "%-34s %6.1fx wall, %6.1fx CPU (target >= 20x)%s\n", "speed-up over the iostream baseline:", b / q, bc / qc,
      (b / q >= 20 ? "" : "  MISSED")
    if (d != "")
      printf "%-34s %6.2f  wall, %6.2f  CPU (for reference)\n", "quorvel time / cat + dd time:", q / d, qc / dc
  }'
fi

if wants memory; then
  echo
  echo "== memory: peak resident memory of quorvel (target <= 4 MiB)"
  input="$(input_for "$lines")"
  rss_default="$(peak_rss "$quorvel" "$input" "$out/out-quorvel.bin" "$day" "$leapsec")"
  echo "default input, $lines lines:                $(mib "$rss_default")"

  gib=$((1024 * 1024 * 1024))
  # Streamed: generated into a pipe, records to /dev/null, nothing on disk.
  report="$build/rusage-gib"
  if ! "$generate" --bytes "$gib" | "$rusage_run" "$quorvel" /dev/stdin /dev/null "$day" "$leapsec" \
       >/dev/null 2>"$report"; then
    cat "$report" >&2; exit 1
  fi
  rss_gib="$(field max_rss_kib "$report")"
  echo "1 GiB of input through a pipe:              $(mib "$rss_gib")  ($(field wall_s "$report") s)"

  tail_bytes=$((100 * 1024 * 1024))
  report="$build/rusage-tail"
  if ! "$generate" --lines 1 --tail "$tail_bytes" \
       | "$rusage_run" "$quorvel" /dev/stdin "$out/out-tail.bin" "$day" "$leapsec" >/dev/null 2>"$report"; then
    cat "$report" >&2; exit 1
  fi
  rss_tail="$(field max_rss_kib "$report")"
  echo "one line with a 100 MiB tail, through a pipe: $(mib "$rss_tail")  ($(stat -c %s "$out/out-tail.bin") bytes written)"
  awk -v a="$rss_default" -v b="$rss_gib" -v c="$rss_tail" 'BEGIN {
    m = a; if (b > m) m = b; if (c > m) m = c
    printf "largest: %.2f MiB%s\n", m / 1024, (m <= 4096 ? "" : "  MISSED")
  }'
fi

if wants linear; then
  echo
  echo "== linear: quorvel's time per line (target: within 20%)"
  small=200000
  small_input="$(input_for "$small")"
  large_input="$(input_for "$lines")"
  : >"$data/empty.txt"
  cmd_empty=("$quorvel" "$data/empty.txt" "$out/out-empty.bin" "$day" "$leapsec")
  cmd_small=("$quorvel" "$small_input" "$out/out-small.bin" "$day" "$leapsec")
  cmd_large=("$quorvel" "$large_input" "$out/out-quorvel.bin" "$day" "$leapsec")
  # The floor on the same inputs tells the machine's part from the converter's.
  cmd_floor_empty=("$floor" "$data/empty.txt")
  cmd_floor_small=("$floor" "$small_input")
  cmd_floor_large=("$floor" "$large_input")
  saved_runs="$runs"
  # Short runs are the noisier: at least 15 of each.
  [ "$runs" -lt 15 ] && runs=15
  time_commands empty small large floor_empty floor_small floor_large
  runs="$saved_runs"
  for program in quorvel floor; do
    prefix=""
    [ "$program" = floor ] && prefix="floor_"
    e_name="median_${prefix}empty"; s_name="median_${prefix}small"; l_name="median_${prefix}large"
    ec_name="cpu_${prefix}empty"; sc_name="cpu_${prefix}small"; lc_name="cpu_${prefix}large"
    awk -v p="$program" -v e="${!e_name}" -v s="${!s_name}" -v l="${!l_name}" -v ns="$small" -v nl="$lines" \
        -v ec="${!ec_name}" -v sc="${!sc_name}" -v lc="${!lc_name}" 'BEGIN {
      printf "%-8s %9s  %9s %9s %13s %13s %13s %13s\n", p, "lines", "wall s", "CPU s", "wall ns/line",
        "CPU ns/line", "wall, net", "CPU, net"
      printf "%-8s %9d  %9.4f %9.4f\n", "", 0, e, ec
      ps = s / ns * 1e9; pl = l / nl * 1e9
      cs = sc / ns * 1e9; cl = lc / nl * 1e9
      qs = (s - e) / ns * 1e9; ql = (l - e) / nl * 1e9
      ds = (sc - ec) / ns * 1e9; dl = (lc - ec) / nl * 1e9
      printf "%-8s %9d  %9.4f %9.4f %13.1f %13.1f %13.1f %13.1f\n", "", ns, s, sc, ps, cs, qs, ds
      printf "%-8s %9d  %9.4f %9.4f %13.1f %13.1f %13.1f %13.1f\n", "", nl, l, lc, pl, cl, ql, dl
      r = ps / pl
      printf "%s time per line, small / large: %.2f wall, %.2f CPU; net of start-up %.2f wall, %.2f CPU",
        p, r, cs / cl, qs / ql, ds / dl
      if (p == "quorvel") printf " (target within 20%%)%s", (r >= 1 / 1.2 && r <= 1.2 ? "" : "  MISSED")
      printf "\n"
    }'
  done
  echo "(net: less the run on an empty input, which is start-up alone)"
fi

if wants instructions; then
  echo
  echo "== instructions: callgrind on 200,000 lines"
  if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind is not installed (Debian package valgrind); skipped"
  else
    small=200000
    small_input="$(input_for "$small")"
    cmd_quorvel=("$quorvel" "$small_input" "$out/out-small.bin" "$day" "$leapsec")
    cmd_floor=("$floor" "$small_input")
    cmd_baseline=("$baseline" "$small_input" "$out/out-baseline-small.bin" "$day" "$leapsec")
    for name in quorvel floor baseline; do
      declare -n command="cmd_$name"
      valgrind --tool=callgrind --callgrind-out-file="$build/callgrind-$name.out" "${command[@]}" \
        >/dev/null 2>"$build/callgrind-$name.log" || { cat "$build/callgrind-$name.log" >&2; exit 1; }
      unset -n command
      printf -v "ir_$name" '%s' "$(sed -n 's/^summary: *//p' "$build/callgrind-$name.out")"
    done
    awk -v q="$ir_quorvel" -v f="$ir_floor" -v b="$ir_baseline" -v n="$small" 'BEGIN {
      printf "instructions a line: quorvel %.0f, floor %.0f, baseline %.0f\n", q / n, f / n, b / n
      printf "baseline / quorvel: %.1fx; quorvel / floor: %.2f\n", b / q, q / f
    }'
    if command -v callgrind_annotate >/dev/null 2>&1; then
      echo "quorvel's costliest functions (instructions, share):"
      callgrind_annotate "$build/callgrind-quorvel.out" 2>/dev/null \
        | sed -n '/file:function/,/^$/p' | sed -n '3,12p' \
        | sed -e 's/ \[[^]]*\]$//' -e 's/([^()]*)$//' -e 's/^/  /' | cut -c1-120
    fi
  fi
fi

if wants breakdown; then
  echo
  echo "== breakdown: where quorvel's time goes"
  input="$(input_for "$lines")"
  quorvel_path="$(readlink -f "$quorvel")"
  # A converter built elsewhere has its sources elsewhere; the debug
  # information names them by absolute path.
  sources="$(cd "$source" && pwd)/src/"

  # attribute ROWS: each row is kind, address, symbol, object and weight,
  # tab-separated, with kind "kernel read", "kernel write", "kernel other" or
  # "user" and the address in hexadecimal as in the object's file. Prints the
  # weight of each part. Everything of the converter is inlined into main,
  # so a part is told by the innermost source file of the converter's own
  # that an instruction was inlined from, not by its function; standard
  # headers inlined into it count where they were inlined.
  attribute() {
    local rows="$1"
    awk -F '\t' -v q="$quorvel_path" '$1 == "user" && $4 == q { print "0x" $2 }' "$rows" | sort -u \
      | addr2line -a -i -e "$quorvel_path" >"$rows.places"
    awk -F '\t' -v q="$quorvel_path" -v src="$sources" '
      function part_of(file,   base) {
        base = file; sub(/.*\//, "", base)
        if (base ~ /^(number_scanner|sample_reader|fast_path|byte_classes|line_layout|digit_conversion|eight_bytes)\./) return "scan"
        if (base ~ /^(extended|trunc32|uint128|byte_order|scaled_pair|encoder|attitude_record|record_writer|buffered_output)\./) return "encode"
        if (base ~ /^time_range\./) return "summary"
        if (base == "quorvel.cpp") return "main loop"
        return "other: " base
      }
      # __memchr_avx2 and __memmove_avx_unaligned_erms as memchr and memmove.
      function libc_name(name) {
        sub(/^_+/, "", name)
        if (name ~ /^(mem|str)/) sub(/_.*/, "", name)
        return "libc: " name
      }
      function key(addr) { sub(/^(0x)?0*/, "", addr); return addr }
      # addr2line: an address, then its source places, innermost first.
      FILENAME == ARGV[1] {
        if ($0 ~ /^0x[0-9a-f]+$/) { current = key($0); next }
        file = $0; sub(/ \(discriminator [0-9]+\)$/, "", file); sub(/:[^:]*$/, "", file)
        if (!(current in part) && index(file, src) == 1) part[current] = part_of(file)
        next
      }
      {
        if ($1 != "user") name = $1
        else if ($4 == q) { a = key($2); name = a in part ? part[a] : "quorvel, no source place" }
        else if ($4 ~ /\/ld-linux[^\/]*$|\/ld-[^\/]*\.so[^\/]*$/) name = "dynamic loader"
        else if ($4 ~ /\/libc[.-][^\/]*$/) name = libc_name($3)
        else { name = $4; sub(/.*\//, "", name); name = "other: " name }
        weight[name] += $5
      }
      END { for (name in weight) printf "%s\t%.0f\n", name, weight[name] }' "$rows.places" "$rows"
  }

  : >"$build/parts-perf"
  : >"$build/parts-callgrind"
  perf_note="perf is not installed (Debian package linux-perf)"
  if command -v perf >/dev/null 2>&1 && ! perf record -e cpu-clock -o "$build/perf-check.data" -- true >/dev/null 2>&1; then
    perf_note="perf cannot sample here (kernel.perf_event_paranoid, or a container without perf events)"
  elif command -v perf >/dev/null 2>&1; then
    # Hardware cycles where the machine counts them; a virtual machine often
    # does not, and the kernel's clock then samples as well.
    event=cpu-clock
    if perf stat -x, -e cycles true 2>&1 >/dev/null | grep -q '^[0-9]'; then
      event=cycles
    fi
    : >"$build/perf-rows"
    for run in $(seq 1 "$runs"); do
      rm -f "$out"/out-*.bin
      # Kernel call chains tell a read call from a write call; the user part
      # of a chain is not needed (and without frame pointers not reliable).
      perf record -q -e "$event" -F 10000 -g -o "$build/perf.data" -- \
        "$quorvel" "$input" "$out/out-quorvel.bin" "$day" "$leapsec" >/dev/null 2>"$build/perf.log" \
        || { cat "$build/perf.log" >&2; exit 1; }
      # A sample is its frames, innermost first, then an empty line.
      perf script -i "$build/perf.data" -F ip,sym,dso 2>/dev/null | awk '
        function emit() {
          if (frames == 0) return
          kind = leaf_dso ~ /^\[kernel/ ? (io != "" ? "kernel " io : "kernel other") : "user"
          printf "%s\t%s\t%s\t%s\t1\n", kind, leaf_addr, leaf_sym, leaf_dso
          frames = 0; io = ""
        }
        /^[ \t]*$/ { emit(); next }
        {
          line = $0; sub(/^[ \t]+/, "", line)
          dso = ""
          if (match(line, / \([^()]*\)$/)) { dso = substr(line, RSTART + 2, RLENGTH - 3); line = substr(line, 1, RSTART - 1) }
          addr = line; sub(/ .*/, "", addr); sym = line; sub(/^[^ ]* ?/, "", sym)
          if (frames++ == 0) { leaf_addr = addr; leaf_sym = sym; leaf_dso = dso }
          if (dso ~ /^\[kernel/ && io == "") {
            if (sym ~ /^((__x64_|__ia32_|__arm64_)?sys|ksys|vfs)_(read|pread64|readv)$/) io = "read"
            else if (sym ~ /^((__x64_|__ia32_|__arm64_)?sys|ksys|vfs)_(write|pwrite64|writev)$/) io = "write"
          }
        }
        END { emit() }' >>"$build/perf-rows"
    done
    attribute "$build/perf-rows" >"$build/parts-perf"
    perf_note="perf: $(awk -F '\t' '{ n += $2 } END { print n + 0 }' "$build/parts-perf") samples of $event over $runs run$([ "$runs" -eq 1 ] || echo s) on $lines lines"
    # Without the right to sample the kernel, perf takes user space alone.
    if ! grep -q '^kernel' "$build/parts-perf"; then
      perf_note="$perf_note; no kernel samples (kernel rows need root or kernel.perf_event_paranoid <= 1)"
    fi
  fi

  small=200000
  callgrind_note="valgrind is not installed (Debian package valgrind)"
  if command -v valgrind >/dev/null 2>&1; then
    small_input="$(input_for "$small")"
    rm -f "$out"/out-*.bin
    # Costs by instruction, with addresses and names written out in full.
    valgrind --tool=callgrind --dump-instr=yes --compress-pos=no --compress-strings=no \
      --callgrind-out-file="$build/callgrind-breakdown.out" \
      "$quorvel" "$small_input" "$out/out-small.bin" "$day" "$leapsec" \
      >/dev/null 2>"$build/callgrind-breakdown.log" || { cat "$build/callgrind-breakdown.log" >&2; exit 1; }
    # A cost line is address, source line and instructions; the line after a
    # calls= line is the cost of the call, counted where it is spent.
    awk '
      /^ob=/ { object = substr($0, 4); next }
      /^fn=/ { function_name = substr($0, 4); next }
      /^calls=/ { skip = 1; next }
      /^0x[0-9a-f]+ / {
        if (skip) { skip = 0; next }
        address = substr($1, 3); cost[object "\t" address "\t" function_name] += $3
      }
      END { for (place in cost) { split(place, p, "\t"); printf "user\t%s\t%s\t%s\t%.0f\n", p[2], p[3], p[1], cost[place] } }' \
      "$build/callgrind-breakdown.out" >"$build/callgrind-rows"
    attribute "$build/callgrind-rows" >"$build/parts-callgrind"
    callgrind_note="callgrind: $(awk -F '\t' '{ n += $2 } END { printf "%.0f", n }' "$build/parts-callgrind") instructions in user space on $small lines"
  fi

  echo "$perf_note"
  echo "$callgrind_note"
  # The parts that matter first, then the rest by share; rows below 0.5% in
  # both columns are summed into one.
  awk -F '\t' '
    FILENAME == ARGV[1] { perf[$1] += $2; perf_total += $2; seen[$1] = 1; next }
    { instr[$1] += $2; instr_total += $2; seen[$1] = 1 }
    function share(value, total) { return total > 0 ? sprintf("%6.1f%%", 100 * value / total) : "      -" }
    function row(label, name) {
      printf "%-76s %11s %15s\n", label, share(perf[name], perf_total),
        (name ~ /^kernel/ ? "      -" : share(instr[name], instr_total))
      done[name] = 1
    }
    END {
      printf "%-76s %11s %15s\n", "part", "time (perf)", "instructions"
      row("kernel read (read calls)", "kernel read")
      row("kernel write (write calls)", "kernel write")
      row("scan (number_scanner, sample_reader, fast_path, byte_classes, line_layout, digit_conversion, eight_bytes)", "scan")
      row("encode (extended, uint128, scaled_pair, attitude_record, record_writer)", "encode")
      row("summary (time_range)", "summary")
      row("main loop (programs/quorvel.cpp)", "main loop")
      row("kernel other (exec, page faults, exit)", "kernel other")
      n = 0
      for (name in seen) if (!(name in done)) {
        p = perf_total > 0 ? perf[name] / perf_total : 0
        i = instr_total > 0 ? instr[name] / instr_total : 0
        if (p < 0.005 && i < 0.005) { rest_perf += perf[name]; rest_instr += instr[name]; continue }
        order[++n] = name; weight[name] = p > i ? p : i
      }
      for (a = 1; a <= n; a++) for (b = a + 1; b <= n; b++)
        if (weight[order[b]] > weight[order[a]]) { t = order[a]; order[a] = order[b]; order[b] = t }
      for (a = 1; a <= n; a++) row(order[a], order[a])
      perf["rest"] = rest_perf; instr["rest"] = rest_instr
      row("the rest, each below 0.5%", "rest")
      for (name in perf) if (name ~ /^kernel/) kernel += perf[name]
      if (perf_total > 0)
        printf "kernel %.1f%%, user space %.1f%% of the time sampled\n", 100 * kernel / perf_total,
          100 * (perf_total - kernel) / perf_total
    }' "$build/parts-perf" "$build/parts-callgrind"
  echo "(time: perf samples of quorvel on the default input; instructions: callgrind on $small lines,"
  echo " user space only, which the kernel rows do not have)"
fi

exit "$status"
