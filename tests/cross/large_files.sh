#!/usr/bin/env bash
# Files larger than 32 bits of offset reach: inputs of 2.2 and 4.4 GB that
# begin with a sample line and go on as a hole of NUL bytes (a bad line at
# once: status 3 after one record), and existing outputs of 3 and 5 GiB that
# a one-line input empties down to its record. The files are sparse, so they
# take no disk, and are deleted afterwards.
#
# Usage: large_files.sh EMULATOR PROGRAM WORK (EMULATOR empty for a native build)
set -euo pipefail
read -ra emulator <<< "$1"
program=$2 work=$3
rm -rf "$work"
mkdir -p "$work/run"
trap 'rm -rf "$work"' EXIT
windows=0
[[ $program != *.exe ]] || windows=1

printf '100 0.5 -0.5 2.5\n' > "$work/one.txt"
for size in 2200000000 4400000000; do
  cp "$work/one.txt" "$work/in-$size.txt"
  truncate -s "$size" "$work/in-$size.txt"
done
# Its record (day 5, leapsec 2): 5, 98, 0, 5000000, -5000000, 2.5, zeros.
record="$work/record"
{ printf '\0\0\0\5\0\0\0\142\0\0\0\0\0\114\113\100\377\263\264\300\100\4'; head -c 38 /dev/zero; } > "$record"
summary=" 0 138_ 0 138"
# A bad line's message shows its first 40 bytes.
nul_excerpt=$(printf '\\x00%.0s' {1..40})

failed=0
total=0
# One run in WORK/run, two below nothing: the names are as given. Console
# text from Windows is compared without its CR.
check() {   # what, output name, input name, expected status, expected standard error
  local status size
  (cd "$work/run" && "${emulator[@]}" "$program" "$3" "$2" 5 2 > stdout 2> stderr) && status=0 || status=$?
  if [ "$windows" = 1 ]; then
    tr -d '\r' < "$work/run/stdout" > "$work/run/stdout.lf" && mv "$work/run/stdout.lf" "$work/run/stdout"
    # wine's own notes, which WINEDEBUG does not always silence, are not the program's.
    grep -avE '^(wine: |[0-9a-f]{4}:(err|fixme|warn):)' "$work/run/stderr" | tr -d '\r' > "$work/run/stderr.lf" || true
    mv "$work/run/stderr.lf" "$work/run/stderr"
  fi
  total=$((total + 1))
  size="is missing"
  [ ! -e "$work/run/$2" ] || size="has $(wc -c < "$work/run/$2") bytes"
  if [ "$status" = "$4" ] && cmp -s "$work/run/$2" "$record" &&
     [ "$(cat "$work/run/stdout")" = "$summary" ] && [ "$(cat "$work/run/stderr")" = "$5" ]; then
    return
  fi
  failed=$((failed + 1))
  echo "$1: status $status (expected $4), $2 $size (expected 60), standard error: $(head -c 300 "$work/run/stderr")"
}

for size in 2200000000 4400000000; do
  rm -f "$work/run/out.zvo"
  check "an input of $size bytes" out.zvo "../in-$size.txt" 3 \
    "quorvel: ../in-$size.txt: line 2: number 1 is not a number: '$nul_excerpt...'; stopped after 1 record"
done
for size in 3221225472 5368709120; do
  truncate -s "$size" "$work/run/big.zvo"
  check "an existing output of $size bytes" big.zvo ../one.txt 0 ""
  rm -f "$work/run/big.zvo"
done
echo "$((total - failed)) of $total runs on files beyond 2 and 4 GiB as expected (inputs of 2.2 and 4.4 GB, existing outputs of 3 and 5 GiB)"
[ "$failed" -eq 0 ]
