#!/usr/bin/env bash
# Throughput benchmark of quorvel: builds the converter and the benchmark
# programs, generates egi input once, and measures, side by side:
#   speed   quorvel, the plain iostream baseline, the from_chars floor
#           (bench/from_chars_floor.cpp: a plain scan and from_chars, nothing
#           encoded or written) and the I/O floor on the default input, in one hyperfine
#           run: medians, MB/s, lines/s, peak memory, the three ratios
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
#   instructions  (not run by default) instructions a line of quorvel, the
#           floor and the baseline under callgrind on 200,000 lines, and
#           where quorvel's go: by the folder of src/ that each instruction
#           was inlined from (platform, numeric, reader, reader/line, record,
#           programs), then its costliest functions: counts that load on a
#           shared machine does not disturb
#   variants  (not run by default) each form of the conversion, run by the
#           test-only program quorvel-in-form (fallback, sse2, avx2; a form
#           it refuses with status 1 is named as not available on this
#           processor), beside quorvel in the form it chooses itself:
#           instructions a line under callgrind on 200,000 lines less an
#           empty run, and the time on the default input over the I/O
#           floor's, timed together; and a check that all wrote the same
#           bytes
#
# Usage: bench/run.sh [--parts speed,memory,linear] [--lines N] [--runs N]
#                     [--build DIR] [--no-build] [--jobs N]
#                     [--commit REV] [--source DIR] [--out DIR]
#   --parts     which parts to run, comma-separated: speed, memory, linear,
#               instructions, variants (default: speed,memory,linear)
#   --lines     lines of the default input (default 2000000, about 90 MB)
#   --runs      timed runs of each program (default 5; medians are reported)
#   --build     build and data folder (default /tmp/quorvel-bench)
#   --no-build  use the programs already built in the build folder
#   --jobs      parallel build jobs (default 2)
#   --commit    measure the project as committed at REV (e.g. HEAD), not the
#               work tree, its benchmark programs included
#   --source    measure the project in another source folder (a copy of
#               this one with changes to try)
#   --out       folder for the records written (default: a fresh folder in
#               /dev/shm when it exists, else in the build folder); it is
#               removed at the end. Memory-backed output keeps disk writeback
#               out of the timings, and every program writes the same bytes.
#               The speed part also writes into a fresh folder in the build
#               folder, for the disk-backed ratio.
#
# Every program is built with the converter, as the release build is
# (CMake's Release flags, -O3, and link-time optimization where the compiler
# has it), plus -g, which leaves the code as it is and lets the instructions
# part name the source folders. hyperfine times the programs (Debian package
# hyperfine) one after the other, each after a warm-up run, in the same
# minutes, so that a ratio compares programs under much the same load; callgrind
# counts their instructions (valgrind).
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
    speed|memory|linear|instructions|variants) ;;
    *) echo "run.sh: --parts takes speed, memory, linear, instructions, variants" >&2; exit 2 ;;
  esac
done
wants() { case ",$parts," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
needs() {   # command, Debian package
  command -v "$1" >/dev/null 2>&1 || { echo "run.sh: $1 is missing (Debian package $2)" >&2; exit 1; }
}
needs hyperfine hyperfine
! wants instructions || needs valgrind valgrind
! wants variants || needs valgrind valgrind
# hyperfine's JSON report is read with python3's json module.
needs python3 python3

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

# One build folder a variant of the converter, each with the benchmark
# programs beside it; the parts measure the release build.
build_variant() {   # name, cmake arguments...
  local folder="$build/$1"
  shift
  [ "$do_build" -eq 1 ] || return 0
  # The release build's flags for every program alike, so that the figures
  # are what users get and the comparison is of code, not flags; -g on top
  # lets the instructions part name the source folder each instruction was
  # inlined from. A folder configured by an older run.sh keeps its cached
  # flags, so they are set here in full.
  cmake -S "$source" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_BENCH=ON \
    -DCMAKE_CXX_FLAGS="-g" -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" "$@" >"$folder.cmake.log" 2>&1 \
    || { cat "$folder.cmake.log" >&2; exit 1; }
  cmake --build "$folder" -j "$jobs" >"$folder.build.log" 2>&1 || { cat "$folder.build.log" >&2; exit 1; }
}
build_variant release
quorvel="$build/release/quorvel"
programs="$build/release/bench"
baseline="$programs/iostream_baseline"
floor="$programs/from_chars_floor"
# A revision from before its name measures the same floor as parse_floor.
[ -x "$floor" ] || [ ! -x "$programs/parse_floor" ] || floor="$programs/parse_floor"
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
echo "timing: hyperfine, $runs runs each, medians"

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

# time_commands NAME... : each NAME has a command line in the array cmd_NAME.
# Sets median_NAME (wall seconds, median) and cpu_NAME (user + system
# seconds, mean). On a shared machine the CPU time is the steadier of the
# two. Records of earlier runs are removed first, so that no run pays for
# freeing another's file.
time_commands() {
  local name commands=()
  for name in "$@"; do
    local -n command="cmd_$name"
    commands+=("$(printf '%q ' "${command[@]}")")
  done
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$build/hyperfine.json" \
    --prepare "rm -f $(printf '%q' "$out")/out-*.bin $(printf '%q' "$out_disk")/out-*.bin" \
    "${commands[@]}" >"$build/hyperfine.log" 2>&1 || { cat "$build/hyperfine.log" >&2; exit 1; }
  # One line a command, in the order given: its median wall time, and its
  # mean user and system time together.
  local reports
  mapfile -t reports < <(python3 -c '
import json, sys
with open(sys.argv[1]) as report:
    for result in json.load(report)["results"]:
        print(repr(float(result["median"])), repr(float(result["user"]) + float(result["system"])))
' "$build/hyperfine.json")
  if [ "${#reports[@]}" -ne "$#" ]; then
    echo "run.sh: hyperfine reported ${#reports[@]} commands of $#" >&2
    exit 1
  fi
  local i=0
  for name in "$@"; do
    read -r "median_$name" "cpu_$name" <<< "${reports[$i]}"
    i=$((i + 1))
  done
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
  small=200000
  small_input="$(input_for "$small")"
  # quorvel's costs by instruction, with addresses and names written out in
  # full, for the folders below.
  cmd_quorvel=(--dump-instr=yes --compress-pos=no --compress-strings=no
               "$quorvel" "$small_input" "$out/out-small.bin" "$day" "$leapsec")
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

  # Everything of the converter is inlined into main, so an instruction's
  # folder is that of the innermost source file of src/ it was inlined from
  # (addr2line -i), not its function's; standard headers inlined into the
  # converter count where they were inlined. A cost line is address, source
  # line and instructions; the line after a calls= line is the cost of the
  # call, counted where it is spent.
  quorvel_path="$(readlink -f "$quorvel")"
  sources="$(cd "$source" && pwd)/src/"
  awk -v q="$quorvel_path" '
    /^ob=/ { object = substr($0, 4); next }
    /^fn=/ { function_name = substr($0, 4); next }
    /^calls=/ { skip = 1; next }
    /^0x[0-9a-f]+ / {
      if (skip) { skip = 0; next }
      address = substr($1, 3); cost[(object == q ? address : "other\t" object)] += $3
    }
    END { for (place in cost) printf "%s\t%.0f\n", place, cost[place] }' \
    "$build/callgrind-quorvel.out" >"$build/callgrind-rows"
  awk -F '\t' 'NF == 2 { print "0x" $1 }' "$build/callgrind-rows" | addr2line -a -i -e "$quorvel_path" \
    >"$build/callgrind-places"
  awk -F '\t' -v src="$sources" '
    function key(addr) { sub(/^(0x)?0*/, "", addr); return addr }
    # addr2line: an address, then its source places, innermost first.
    FILENAME == ARGV[1] {
      if ($0 ~ /^0x[0-9a-f]+$/) { current = key($0); next }
      file = $0; sub(/ \(discriminator [0-9]+\)$/, "", file); sub(/:[^:]*$/, "", file)
      if (!(current in folder) && index(file, src) == 1) {
        file = substr(file, length(src) + 1); sub(/\/[^\/]*$/, "", file); folder[current] = "src/" file
      }
      next
    }
    {
      if (NF == 3) { name = $2; sub(/.*\//, "", name); name = "outside quorvel: " name }
      else { a = key($1); name = a in folder ? folder[a] : "quorvel, outside src/" }
      weight[name] += $NF; total += $NF
    }
    END { for (name in weight) printf "%.0f\t%s\n", weight[name], name }' "$build/callgrind-places" "$build/callgrind-rows" \
    | sort -rn | awk -F '\t' -v n="$small" '
    { weight[NR] = $1; name[NR] = $2; total += $1 }
    function row(label, value) { printf "  %-40s %6.1f%% %8.1f a line\n", label, 100 * value / total, value / n }
    END {
      print "quorvel'"'"'s instructions by the folder of src/ they come from:"
      for (i = 1; i <= NR; i++) if (weight[i] >= total / 1000) row(name[i], weight[i]); else rest += weight[i]
      if (rest > 0) row("the rest, each below 0.1%", rest)
    }'
  if command -v callgrind_annotate >/dev/null 2>&1; then
    echo "quorvel's costliest functions (instructions, share):"
    callgrind_annotate "$build/callgrind-quorvel.out" 2>/dev/null \
      | sed -n '/file:function/,/^$/p' | sed -n '3,12p' \
      | sed -e 's/ \[[^]]*\]$//' -e 's/([^()]*)$//' -e 's/^/  /' | cut -c1-120
  fi
fi

if wants variants; then
  # quorvel-in-form FORM INPUT OUTPUT DAY LEAPSEC runs the converter's own
  # run function in the named form, and exits with status 1 (and one line on
  # standard error) for a form it does not know or this processor cannot
  # run; it is built with the benchmark programs, beside quorvel.
  in_form="$build/release/quorvel-in-form"
  if [ ! -x "$in_form" ]; then
    echo "run.sh: $in_form is not built (a converter from before quorvel-in-form)" >&2
    exit 1
  fi
  echo
  echo "== variants: each form of the conversion, and quorvel in the form it chooses"
  input="$(input_for "$lines")"
  small=200000
  small_input="$(input_for "$small")"
  : >"$data/empty.txt"
  variant_names=(chosen)
  declare -A variant_label=([chosen]="quorvel, its own choice")
  prefix_chosen=("$quorvel")
  refused=()
  for form in fallback sse2 avx2; do
    form_status=0
    "$in_form" "$form" "$data/empty.txt" "$out/out-probe.bin" "$day" "$leapsec" >/dev/null 2>"$build/in-form-$form.log" \
      || form_status=$?
    case "$form_status" in
      0) ;;
      1)
        refused+=("$form: $(head -n 1 "$build/in-form-$form.log")")
        continue ;;
      *)
        echo "run.sh: quorvel-in-form $form failed on an empty input, status $form_status:" >&2
        cat "$build/in-form-$form.log" >&2
        exit 1 ;;
    esac
    variant_names+=("$form")
    variant_label[$form]="quorvel-in-form $form"
    declare -n prefix="prefix_$form"
    prefix=("$in_form" "$form")
    unset -n prefix
  done
  for name in "${variant_names[@]}"; do
    declare -n prefix="prefix_$name"
    declare -n command="cmd_$name"
    command=("${prefix[@]}" "$input" "$out/out-$name.bin" "$day" "$leapsec")
    "${command[@]}" >"$build/summary-$name"
    for size in small empty; do
      [ "$size" = small ] && file="$small_input" || file="$data/empty.txt"
      valgrind --tool=callgrind --callgrind-out-file="$build/callgrind-$name-$size.out" \
        "${prefix[@]}" "$file" "$out/out-$name-$size.bin" "$day" "$leapsec" \
        >/dev/null 2>"$build/callgrind-$name-$size.log" || { cat "$build/callgrind-$name-$size.log" >&2; exit 1; }
      printf -v "ir_${name}_$size" '%s' "$(sed -n 's/^summary: *//p' "$build/callgrind-$name-$size.out")"
    done
    unset -n prefix command
  done
  for name in "${variant_names[@]:1}"; do
    if ! cmp -s "$out/out-chosen.bin" "$out/out-$name.bin" || ! cmp -s "$build/summary-chosen" "$build/summary-$name"; then
      echo "output: MISMATCH between quorvel and the ${variant_label[$name]}"
      status=1
    fi
  done
  record_bytes="$(stat -c %s "$out/out-chosen.bin")"
  cmd_io=("$io_floor" "$input" "$out/out-io.bin" "$record_bytes")
  time_commands "${variant_names[@]}" io
  printf '%-36s %12s %9s %9s %14s\n' variant "instr./line" "wall s" "CPU s" "/ I/O floor"
  for name in "${variant_names[@]}"; do
    s_name="ir_${name}_small"; e_name="ir_${name}_empty"; t_name="median_$name"; c_name="cpu_$name"
    awk -v n="${variant_label[$name]}" -v s="${!s_name}" -v e="${!e_name}" -v l="$small" -v t="${!t_name}" \
        -v c="${!c_name}" -v i="$median_io" -v ic="$cpu_io" 'BEGIN {
      printf "%-36s %12.1f %9.3f %9.3f %6.2f wall, %5.2f CPU\n", n, (s - e) / l, t, c, t / i, c / ic }'
  done
  awk -v t="$median_io" -v c="$cpu_io" 'BEGIN { printf "%-36s %12s %9.3f %9.3f\n", "I/O floor", "-", t, c }'
  for line in "${refused[@]}"; do
    echo "not available on this processor: $line"
  done
  # Which form quorvel took, as its instructions tell: the form whose count a
  # line is nearest its own.
  nearest="$(for name in "${variant_names[@]:1}"; do
    s_name="ir_${name}_small"; e_name="ir_${name}_empty"
    awk -v n="$name" -v s="${!s_name}" -v e="${!e_name}" -v qs="$ir_chosen_small" -v qe="$ir_chosen_empty" \
      'BEGIN { d = (s - e) - (qs - qe); printf "%.0f %s\n", (d < 0 ? -d : d), n }'
  done | sort -n | head -n 1)"
  if [ -n "$nearest" ]; then
    awk -v d="${nearest%% *}" -v n="${nearest#* }" -v l="$small" \
      'BEGIN { printf "quorvel'"'"'s own choice, by its instructions: %s (%.1f a line apart)\n", n, d / l }'
  fi
  echo "(instructions: user space, callgrind, on $small lines less an empty run; times on $lines lines,"
  echo " records into $out ($(stat -f -c %T "$out")), timed together by hyperfine)"
fi

exit "$status"
