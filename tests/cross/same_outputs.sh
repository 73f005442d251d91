#!/usr/bin/env bash
# Runs every fixture of tests/data and a few hundred generated inputs full of
# awkward values (make_inputs.cpp) through a cross build's quorvel, under its
# emulator, and through a native build's: the output file, standard output,
# standard error and exit status must be byte for byte the same (on Windows
# the same text with CR LF line ends), so that a record file never depends
# on the machine that wrote it. A case that differs runs once more on both
# sides (an emulator, wine's cmd above all on a loaded machine, now and then
# fails to start a program at all, which is no difference of the program's):
# one that then agrees is reported as a warning; one that differs again
# keeps its files in WORK/differences/NUMBER, shows where it differs and
# fails the comparison.
#
# Usage: same_outputs.sh EMULATOR PROGRAM NATIVE_BUILD SOURCE WORK FILE_KIND
set -euo pipefail
read -ra emulator <<< "$1"
program=$2 native_build=$3 source=$4 work=$5 kind=$6
generated_count=300

windows=0
suffix=""
[[ $program != *.exe ]] || { windows=1; suffix=.exe; }
for built in "$program" "$(dirname "$program")/quorvel-dump$suffix"; do
  # shellcheck disable=SC2053
  [[ $(file -b "$built") == *$kind* ]] || { echo "not a program of this platform ($kind): $(file -b "$built")"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/inputs" "$work/native" "$work/target"
cp "$source"/tests/data/*.txt "$work/inputs/"
"$native_build/tests/cross/make_inputs" "$work/inputs" "$generated_count"

# The cases, one a line: number, input name, day, leapsec.
fixture_pairs=("5 2" "0 18" "-1 -2147483648" "12abc x")
generated_pairs=("5 2" "0 18" "123 -37" "7 2147483647" "-1 -2147483648" "12abc x" "3 99999999999")
cases=0
index=0
for input in "$work"/inputs/*.txt; do
  name=${input##*/}
  if [[ $name == generated-* ]]; then
    pairs=("${generated_pairs[index % ${#generated_pairs[@]}]}")
    index=$((index + 1))
  else
    pairs=("${fixture_pairs[@]}")
  fi
  for pair in "${pairs[@]}"; do
    echo "$cases $name $pair"
    cases=$((cases + 1))
  done
done > "$work/cases"
cases_file="$work/cases"

# Every case runs in a folder of its own, two below the inputs on both sides,
# so that the input's name in messages is the same. The cases run in two
# halves at once (by the parity of their number): most of the time of a run
# under an emulator is the emulator's start, on one core.
run_linux() {   # side, half, program, runner...
  local side=$1 half=$2 built=$3 number name day leapsec
  shift 3
  while read -r number name day leapsec; do
    [ $((number % 2)) -eq "$half" ] || continue
    mkdir -p "$work/$side/$number"
    (
      cd "$work/$side/$number"
      set +e
      "$@" "$built" "../../inputs/$name" out.bin "$day" "$leapsec" > stdout 2> stderr
      echo "$?" > status
    )
  done < "$cases_file"
}

wine_path() { echo "Z:${1//\//\\}"; }

# Windows runs go through a batch file for cmd, one a half: one process of
# wine for many runs, and standard streams that are Windows files. A run
# that did not happen leaves no status file and shows as a difference.
run_windows() {   # half
  local number name day leapsec
  {
    echo "@echo off"
    while read -r number name day leapsec; do
      [ $((number % 2)) -eq "$1" ] || continue
      mkdir -p "$work/target/$number"
      echo "cd \"$(wine_path "$work/target/$number")\""
      echo "\"$(wine_path "$program")\" ../../inputs/$name out.bin $day $leapsec >stdout 2>stderr"
      echo ">status echo %ERRORLEVEL%"
    done < "$cases_file"
  } | sed 's/$/\r/' > "$work/run-$1.bat"
  "${emulator[@]}" cmd /c "$(wine_path "$work/run-$1.bat")" > "$work/run-$1.log" 2>&1 || true
}

for half in 0 1; do
  run_linux native "$half" "$native_build/quorvel"
  if [ "$windows" = 1 ]; then
    run_windows "$half" &
  else
    run_linux target "$half" "$program" "${emulator[@]}" &
  fi
done
wait

# What the native run wrote, as the platform is to write it.
expected() {   # case number, file name
  if [ "$windows" = 1 ] && [ "$2" != out.bin ]; then
    sed 's/$/\r/' "$work/native/$1/$2"
  else
    cat "$work/native/$1/$2"
  fi
}

# Where two files differ: both sizes, the first byte that differs (for
# records, also which record and which byte of it) and the 16 bytes of its
# row from each side, in hex.
show_difference() {   # expected file, platform file, file name
  local offset sizes row side file bytes
  offset=$( (cmp -l "$1" "$2" 2> /dev/null || true) | awk 'NR == 1 { print $1; exit }')
  sizes=("$(wc -c 2> /dev/null < "$1" || echo 0)" "$(wc -c 2> /dev/null < "$2" || echo 0)")
  # One is a prefix of the other, or missing.
  [ -n "$offset" ] || offset=$(( (sizes[0] < sizes[1] ? sizes[0] : sizes[1]) + 1 ))
  [ -e "$2" ] || sizes[1]="no file, 0"
  echo -n "  $3: native has ${sizes[0]} bytes, this platform ${sizes[1]}; the first difference is byte $offset"
  [ "$3" != out.bin ] || echo -n " (byte $(( (offset - 1) % 60 + 1 )) of record $(( (offset - 1) / 60 )), counting from 0)"
  echo
  row=$(( (offset - 1) / 16 * 16 ))
  for side in native platform; do
    [ "$side" = native ] && file=$1 || file=$2
    bytes=$(od -An -tx1 -v -j "$row" -N 16 "$file" 2> /dev/null | tr -s ' \n' ' ' || true)
    printf '    %-8s from byte %d:%s\n' "$side" "$((row + 1))" "${bytes% }"
  done
}

# The first file of a case that differs from the native run's, or nothing.
differing_file() {   # case number
  local file
  for file in out.bin stdout stderr status; do
    [ -e "$work/native/$1/$file" ] || [ -e "$work/target/$1/$file" ] || continue
    if ! cmp -s <(expected "$1" "$file" 2> /dev/null) "$work/target/$1/$file"; then
      echo "$file"
      return
    fi
  done
}

# The case once more on both sides, each in a fresh folder.
run_again() {   # number name day leapsec
  rm -rf "$work/native/$1" "$work/target/$1"
  echo "$1 $2 $3 $4" > "$work/again"
  cases_file="$work/again"
  local half=$(($1 % 2))
  run_linux native "$half" "$native_build/quorvel"
  if [ "$windows" = 1 ]; then
    run_windows "$half"
  else
    run_linux target "$half" "$program" "${emulator[@]}"
  fi
  cases_file="$work/cases"
}

differing=0
again=0
while read -r number name day leapsec; do
  file=$(differing_file "$number")
  [ -n "$file" ] || continue
  first_try="$work/first-try/$number"
  mkdir -p "$first_try"
  cp -r "$work/target/$number" "$first_try/platform"
  run_again "$number" "$name" "$day" "$leapsec" < /dev/null
  if [ -z "$(differing_file "$number")" ]; then
    again=$((again + 1))
    echo "warning: differed from native in $file once and agreed when run again: $name $day $leapsec" \
      "(the first run's files in $first_try)"
    continue
  fi
  file=$(differing_file "$number")
  differing=$((differing + 1))
  kept="$work/differences/$number"
  mkdir -p "$kept"
  cp -r "$work/native/$number" "$kept/native"
  cp -r "$work/target/$number" "$kept/platform"
  cp "$work/inputs/$name" "$kept/"
  expected "$number" "$file" > "$kept/expected-$file" 2> /dev/null || true
  echo "differs from native in $file, twice: $name $day $leapsec (files in $kept, run as ../../inputs/$name out.bin $day $leapsec)"
  show_difference "$kept/expected-$file" "$work/target/$number/$file" "$file"
done < "$work/cases"
summary="$((cases - differing)) of $cases runs identical to native (output file, stdout, stderr, exit status)"
[ "$again" -eq 0 ] || summary="$summary; $again of them only when run again"
echo "$summary"
[ "$differing" -eq 0 ] && [ "$cases" -gt 0 ]
