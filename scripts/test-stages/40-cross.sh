# quorvel built for other machines and run there: aarch64 and s390x (64-bit,
# big-endian s390x), armhf and i686 (32-bit; armhf's long double is double),
# statically linked and run under qemu-user, and Windows x86-64 (mingw-w64,
# run under wine). Every fixture and a few hundred generated inputs full of
# awkward values go through each build: the output file, standard output,
# standard error and exit status must be byte for byte those of the x86-64
# Linux build (on Windows the same text with CR LF line ends), so a record
# file never depends on the machine that wrote it. Windows also gets the cases
# that only it has: file identity across a hard link, a Unicode file name,
# wildcard expansion, and quorvel-dump reading records through standard input.
# The unit tests run on every platform too: under qemu on the Linux ones,
# under wine on Windows.
#
# QUORVEL_CROSS selects the platforms (default: all of them), e.g.
# QUORVEL_CROSS="aarch64 windows".
set -euo pipefail
scripts/stage-needs cmake g++ make file qemu-user g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-arm-linux-gnueabihf \
  g++-i686-linux-gnu g++-mingw-w64-x86-64 wine64 googletest || exit $?
build="${QUORVEL_BUILD:-build-tests}/cross"
generated_count=300
# Operands per operation of the x87 comparison under qemu: a tenth of the
# native count, about 20 s on i686.
emulated_x87_operands=1000000
platforms=(${QUORVEL_CROSS:-aarch64 s390x armhf i686 windows})

declare -A compiler=([aarch64]=aarch64-linux-gnu-g++ [s390x]=s390x-linux-gnu-g++
                     [armhf]=arm-linux-gnueabihf-g++ [i686]=i686-linux-gnu-g++
                     [windows]=x86_64-w64-mingw32-g++)
declare -A emulator=([aarch64]=qemu-aarch64 [s390x]=qemu-s390x [armhf]=qemu-arm [i686]=qemu-i386)
declare -A expected_kind=([aarch64]="LSB*ARM aarch64*statically linked" [s390x]="MSB*S/390*statically linked"
                          [armhf]="32-bit LSB*ARM*statically linked" [i686]="32-bit LSB*Intel 80386*statically linked"
                          [windows]="PE32+ executable (console) x86-64*")

missing() {
  echo "cross: $1 is missing (Debian packages g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-arm-linux-gnueabihf" \
       "g++-i686-linux-gnu g++-mingw-w64-x86-64 qemu-user wine64 file)"
  exit 1
}
command -v file > /dev/null || missing file
wine=""
for platform in "${platforms[@]}"; do
  command -v "${compiler[$platform]}" > /dev/null || missing "${compiler[$platform]}"
  if [ "$platform" = windows ]; then
    for candidate in wine64 /usr/lib/wine/wine64 wine; do
      if command -v "$candidate" > /dev/null; then
        wine=$(command -v "$candidate")
        break
      fi
    done
    [ -n "$wine" ] || missing wine64
  else
    command -v "${emulator[$platform]}" > /dev/null || missing "${emulator[$platform]}"
  fi
done

configure_and_build() {   # folder, extra cmake arguments...
  local folder=$1
  shift
  mkdir -p "$folder"
  cmake -S . -B "$folder" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON "$@" \
    > "$folder/configure.log" 2>&1 || { cat "$folder/configure.log"; exit 1; }
  cmake --build "$folder" -j "$(nproc)" --target quorvel quorvel-dump > "$folder/build.log" 2>&1 \
    || { echo "cross: the build in $folder failed:"; cat "$folder/build.log"; exit 1; }
}

declare -A binary dump_binary
configure_and_build "$build-native"
binary[native]="$(cd "$build-native" && pwd)/quorvel"
dump_binary[native]="$(cd "$build-native" && pwd)/quorvel-dump"
for platform in "${platforms[@]}"; do
  folder="$build-$platform"
  if [ "$platform" = windows ]; then
    configure_and_build "$folder" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER="${compiler[$platform]}"
    binary[$platform]="$(cd "$folder" && pwd)/quorvel.exe"
    dump_binary[$platform]="$(cd "$folder" && pwd)/quorvel-dump.exe"
  else
    configure_and_build "$folder" -DCMAKE_CXX_COMPILER="${compiler[$platform]}" -DCMAKE_EXE_LINKER_FLAGS=-static
    binary[$platform]="$(cd "$folder" && pwd)/quorvel"
    dump_binary[$platform]="$(cd "$folder" && pwd)/quorvel-dump"
  fi
  for program in "${binary[$platform]}" "${dump_binary[$platform]}"; do
    kind=$(file -b "$program")
    # shellcheck disable=SC2053
    [[ $kind == *${expected_kind[$platform]}* ]] || { echo "cross: not a $platform program: $kind"; exit 1; }
  done
done
if [[ " ${platforms[*]} " == *" windows "* ]]; then
  # Self-contained: no DLL beyond the system's own.
  for program in "${binary[windows]}" "${dump_binary[windows]}"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    [ "$dlls" = "advapi32.dll kernel32.dll msvcrt.dll " ] || { echo "cross: ${program##*/} needs DLLs: $dlls"; exit 1; }
  done
  # wine sets up its prefix (the one the package stage uses too) on first
  # use; done here, so that no run's standard error carries its notes.
  export WINEPREFIX WINEDEBUG=-all
  WINEPREFIX="$(mkdir -p "${QUORVEL_BUILD:-build-tests}/wine" && cd "${QUORVEL_BUILD:-build-tests}/wine" && pwd)"
  "$wine" wineboot --init > /dev/null 2>&1 || true
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inputs"
cp tests/data/*.txt "$work/inputs/"
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wconversion -Werror \
  -Itests -o "$work/make_inputs" tests/cross/make_inputs.cpp
"$work/make_inputs" "$work/inputs" "$generated_count"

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

# Every case runs in a folder of its own, with the same relative paths on
# every platform, and keeps what the program did.
run_linux() {   # platform
  local where=$1 runner=() number name day leapsec
  [ "$where" = native ] || runner=("${emulator[$where]}")
  while read -r number name day leapsec; do
    mkdir -p "$work/$where/$number"
    (
      cd "$work/$where/$number"
      set +e
      "${runner[@]}" "${binary[$where]}" "../../inputs/$name" out.bin "$day" "$leapsec" > stdout 2> stderr
      echo "$?" > status
    )
  done < "$work/cases"
}

# Windows runs go through batch files for cmd, two at a time: one process of
# wine for many runs, and standard streams that are Windows files.
run_windows() {   # part, parts
  local script="$work/windows/run-$1.bat" number name day leapsec
  local program
  program=$(wine_path "${binary[windows]}")
  {
    echo "@echo off"
    while read -r number name day leapsec; do
      [ $((number % $2)) -eq "$1" ] || continue
      mkdir -p "$work/windows/$number"
      echo "cd \"$(wine_path "$work/windows/$number")\""
      echo "\"$program\" ../../inputs/$name out.bin $day $leapsec >stdout 2>stderr"
      echo ">status echo %ERRORLEVEL%"
    done < "$work/cases"
  } | sed 's/$/\r/' > "$script"
  # A run that did not happen leaves no status file and shows as a difference.
  "$wine" cmd /c "$(wine_path "$script")" > "$work/windows/run-$1.log" 2>&1 || true
}

wine_path() { echo "Z:${1//\//\\}"; }

# Console text of the native run as Windows writes it.
crlf() { sed 's/$/\r/' "$1"; }

same() {   # platform, case number[, native folder, platform folder]
  local native=${3:-$work/native/$2} other=${4:-$work/$1/$2} name
  for name in out.bin stdout stderr status; do
    if [ ! -e "$native/$name" ] && [ ! -e "$other/$name" ]; then
      continue
    fi
    if [ "$1" = windows ] && [ "$name" != out.bin ]; then
      cmp -s <(crlf "$native/$name") "$other/$name" || { echo "$name"; return 1; }
    else
      cmp -s "$native/$name" "$other/$name" || { echo "$name"; return 1; }
    fi
  done
}

started=$SECONDS
mkdir -p "$work/windows"
jobs=()
for where in native "${platforms[@]}"; do
  if [ "$where" = windows ]; then
    run_windows 0 2 &
    jobs+=($!)
    run_windows 1 2 &
    jobs+=($!)
  else
    run_linux "$where" &
    jobs+=($!)
  fi
done
for job in "${jobs[@]}"; do
  wait "$job"
done
echo "cross: $cases cases on native ${platforms[*]} in $((SECONDS - started)) s"

# One case run again, in a folder at the same depth as the first run's, so
# that the input's relative name, which messages show, is the same.
run_again() {   # where, case number, input name, day, leapsec; leaves it in $work/again-WHERE/NUMBER
  local where=$1 folder="$work/again-$1/$2" runner=()
  rm -rf "$folder"
  mkdir -p "$folder"
  if [ "$where" = windows ]; then
    printf '@echo off\ncd "%s"\n"%s" ../../inputs/%s out.bin %s %s >stdout 2>stderr\n>status echo %%ERRORLEVEL%%\n' \
      "$(wine_path "$folder")" "$(wine_path "${binary[windows]}")" "$3" "$4" "$5" | sed 's/$/\r/' > "$folder.bat"
    "$wine" cmd /c "$(wine_path "$folder.bat")" > "$folder.log" 2>&1 || true
  else
    [ "$where" = native ] || runner=("${emulator[$where]}")
    (
      cd "$folder"
      set +e
      "${runner[@]}" "${binary[$where]}" "../../inputs/$3" out.bin "$4" "$5" > stdout 2> stderr
      echo "$?" > status
    )
  fi
}

# The first bytes in which two files differ, in hex, 16 from the row that
# holds the first difference; for records, which record and which byte of it.
show_difference() {   # native file, platform file, platform, file name
  local offset native_size other_size row side file bytes
  offset=$( (cmp -l "$1" "$2" 2> /dev/null || true) | awk 'NR == 1 { print $1; exit }')
  native_size=$(wc -c 2> /dev/null < "$1" || echo 0)
  other_size=$(wc -c 2> /dev/null < "$2" || echo 0)
  if [ -z "$offset" ]; then   # one is a prefix of the other, or missing
    offset=$(( (native_size < other_size ? native_size : other_size) + 1 ))
  fi
  [ -e "$1" ] || native_size="no file, 0"
  [ -e "$2" ] || other_size="no file, 0"
  echo -n "cross:   $4: native has $native_size bytes, $3 $other_size; the first difference is byte $offset"
  if [ "$4" = out.bin ]; then
    echo -n " (byte $(( (offset - 1) % 60 + 1 )) of record $(( (offset - 1) / 60 )), counting records from 0)"
  fi
  echo
  row=$(( (offset - 1) / 16 * 16 ))
  for side in native "$3"; do
    [ "$side" = native ] && file=$1 || file=$2
    bytes=$(od -An -tx1 -v -j "$row" -N 16 "$file" 2> /dev/null | tr -s ' \n' ' ' || true)
    bytes=${bytes% }
    printf 'cross:     %-8s from byte %d:%s\n' "$side" "$((row + 1))" "${bytes:- (nothing)}"
  done
}

# A case whose result differs keeps its files in the platform's build folder,
# shows where it differs and runs again on both sides: a difference that
# repeats fails the stage, one that does not (a run disturbed from outside)
# is a warning in the stage's last line.
failed=0
passing_differences=()
for platform in "${platforms[@]}"; do
  matched=0
  rm -rf "$build-$platform/differences"
  while read -r number name day leapsec; do
    if differing=$(same "$platform" "$number"); then
      matched=$((matched + 1))
      continue
    fi
    echo "cross: $platform differs from native in $differing: $name $day $leapsec"
    kept="$build-$platform/differences/$number"
    mkdir -p "$kept"
    cp -r "$work/native/$number" "$kept/native"
    cp -r "$work/$platform/$number" "$kept/$platform"
    cp "$work/inputs/$name" "$kept/"
    echo "../../inputs/$name out.bin $day $leapsec" > "$kept/arguments"   # as run, two folders below the inputs
    native_file="$kept/native/$differing"
    if [ "$platform" = windows ] && [ "$differing" != out.bin ]; then
      native_file="$kept/native/$differing.crlf"
      crlf "$kept/native/$differing" > "$native_file" 2> /dev/null || true
    fi
    show_difference "$native_file" "$kept/$platform/$differing" "$platform" "$differing"
    run_again native "$number" "$name" "$day" "$leapsec"
    run_again "$platform" "$number" "$name" "$day" "$leapsec"
    cp -r "$work/again-native/$number" "$kept/native-again"
    cp -r "$work/again-$platform/$number" "$kept/$platform-again"
    if again=$(same "$platform" "$number" "$work/again-native/$number" "$work/again-$platform/$number"); then
      echo "cross: $platform matches native when run again: $name $day $leapsec (its files are in $kept)"
      passing_differences+=("$platform $name $day $leapsec in $differing, files in $kept")
    else
      failed=$((failed + 1))
      echo "cross: $platform differs again, in $again, when run again: $name $day $leapsec (its files are in $kept)"
    fi
  done < "$work/cases"
  echo "cross: $platform: $matched of $cases runs identical to native (output file, stdout, stderr, exit status)"
done

# Files larger than 32 bits of offset reach, on every platform: inputs of
# 2.2 and 4.4 GB that begin with a sample line and go on as a hole of NUL
# bytes (a bad line at once: status 3 after one record), and existing
# outputs of 3 and 5 GiB that a one-line input empties down to its record.
# The files are sparse, so they take no disk, and are deleted afterwards.
large_files() {
  local dir="$work/large" platform folder runner=() passed total what program
  local nul_excerpt record summary=" 0 138_ 0 138"
  mkdir -p "$dir"
  printf '100 0.5 -0.5 2.5\n' > "$dir/one.txt"
  for size in 2200000000 4400000000; do
    cp "$dir/one.txt" "$dir/in-$size.txt"
    truncate -s "$size" "$dir/in-$size.txt"
  done
  # Its record (day 5, leapsec 2): 5, 98, 0, 5000000, -5000000, 2.5, zeros.
  record="$dir/record"
  { printf '\0\0\0\5\0\0\0\142\0\0\0\0\0\114\113\100\377\263\264\300\100\4'; head -c 38 /dev/zero; } > "$record"
  # A bad line's message shows its first 40 bytes.
  nul_excerpt=$(printf '\\x00%.0s' {1..40})

  # One run in the platform's folder; leaves stdout, stderr and status.
  large_run() {   # platform, output name, input name
    (
      cd "$folder"
      set +e
      if [ "$1" = windows ]; then
        "$wine" "$program" "$3" "$2" 5 2 > stdout 2> stderr.wine
        echo "$?" > status
        # Wine's own notes are not the program's.
        grep -avE '^(wine: |[0-9a-f]{4}:(err|fixme|warn):)' stderr.wine | tr -d '\r' > stderr
      else
        "${runner[@]}" "$program" "$3" "$2" 5 2 > stdout 2> stderr
        echo "$?" > status
      fi
      [ "$1" != windows ] || { tr -d '\r' < stdout > stdout.lf && mv stdout.lf stdout; }
    )
  }
  large_verdict() {   # what, output name, status, standard error
    local size
    total=$((total + 1))
    size="is missing"
    [ ! -e "$folder/$2" ] || size="has $(wc -c < "$folder/$2") bytes"
    if [ "$(cat "$folder/status")" = "$3" ] && cmp -s "$folder/$2" "$record" &&
       [ "$(cat "$folder/stdout")" = "$summary" ] && [ "$(cat "$folder/stderr")" = "$4" ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "cross: $platform: $what: status $(cat "$folder/status") (expected $3), $2 $size (expected 60)," \
           "standard error: $(head -c 300 "$folder/stderr")"
    fi
  }

  for platform in native "${platforms[@]}"; do
    folder="$dir/$platform"
    mkdir -p "$folder"
    program=${binary[$platform]}
    runner=()
    [ "$platform" = native ] || [ "$platform" = windows ] || runner=("${emulator[$platform]}")
    passed=0
    total=0
    for size in 2200000000 4400000000; do
      what="an input of $size bytes"
      rm -f "$folder/out.zvo"
      large_run "$platform" out.zvo "../in-$size.txt"
      large_verdict "$what" out.zvo 3 \
        "quorvel: ../in-$size.txt: line 2: field 1 is not a number: '$nul_excerpt...'; stopped after 1 record"
    done
    for size in 3221225472 5368709120; do
      what="an existing output of $size bytes"
      truncate -s "$size" "$folder/big.zvo"
      large_run "$platform" big.zvo ../one.txt
      large_verdict "$what" big.zvo 0 ""
      rm -f "$folder/big.zvo"
    done
    echo "cross: $platform: $passed of $total runs on files beyond 2 and 4 GiB as expected (inputs of 2.2 and 4.4 GB, existing outputs of 3 and 5 GiB)"
  done
  rm -rf "$dir"
}
large_files

# The cases only Windows has, each run as a user there would run it.
windows_cases() {
  local dir="$work/windows-cases" program dump passed=0 total=0 reference
  program=${binary[windows]}
  dump=${dump_binary[windows]}
  mkdir -p "$dir/glob" "$dir/reference"
  cp examples/flight.txt "$dir/in.txt"
  reference="$dir/reference"
  (cd "$reference" && "${binary[native]}" ../in.txt out.zvo 2 18 > stdout)

  verdict() {   # description, then a command that must succeed
    local description=$1
    shift
    total=$((total + 1))
    if "$@"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "cross: windows: $description"
    fi
  }
  converted_like_linux() {   # folder, output name
    cmp -s "$1/$2" "$reference/out.zvo" && cmp -s "$1/stdout" <(crlf "$reference/stdout") && [ ! -s "$1/stderr" ]
  }

  ln "$dir/in.txt" "$dir/hard.txt"
  (cd "$dir" && "$wine" "$program" in.txt hard.txt 2 18 > stdout 2> stderr) && status=0 || status=$?
  # Wine's own complaints, which WINEDEBUG does not always silence, are not
  # the program's; the whole text is shown if the program's line is wrong.
  local failed_before=$failed
  verdict "a hard link of the input is not refused as the same file" \
    cmp -s <(grep -avE '^(wine: |[0-9a-f]{4}:(err|fixme|warn):)' "$dir/stderr") \
      <(printf "quorvel: input file and output file are the same file 'hard.txt'\r\n")
  if [ "$failed" -ne "$failed_before" ]; then
    echo "cross: windows: its standard error (exit status $status):"
    cat -A "$dir/stderr" | head -n 5
  fi
  verdict "the same-file refusal exits 2 and leaves the input alone" \
    bash -c '[ "$0" = 2 ] && cmp -s "$1" examples/flight.txt' "$status" "$dir/in.txt"

  mkdir -p "$dir/backslash/examples"
  cp examples/flight.txt "$dir/backslash/examples/"
  (cd "$dir/backslash" && "$wine" "$program" 'examples\flight.txt' flight.zvo 2 18 > stdout 2> stderr) || true
  verdict "examples\\flight.txt does not convert as on Linux" converted_like_linux "$dir/backslash" flight.zvo

  cp examples/flight.txt "$dir/données_日本.txt"
  (cd "$dir" && "$wine" "$program" données_日本.txt sortie_日本.zvo 2 18 > stdout 2> stderr) || true
  verdict "a Unicode file name does not convert as on Linux" converted_like_linux "$dir" sortie_日本.zvo
  verdict "the summary line is not 142454_142455 with CR LF" \
    cmp -s "$dir/stdout" <(printf '142454_142455\r\n')

  cp examples/flight.txt "$dir/glob/flight-one.txt"
  (cd "$dir/glob" && "$wine" "$program" 'flight*.txt' out.zvo 2 18 > stdout 2> stderr) || true
  verdict "flight*.txt does not expand to the one file it matches" converted_like_linux "$dir/glob" out.zvo
  (cd "$dir/glob" && "$wine" "$program" 'none*.txt' none.zvo 2 18 > stdout 2> stderr) && status=0 || status=$?
  verdict "a pattern that matches nothing does not stay as typed" \
    bash -c '[ "$0" = 2 ] && grep -q "^quorvel: cannot open input file .none\*\.txt.: " "$1"' "$status" "$dir/glob/stderr"

  # Records whose bytes are CR LF and Ctrl-Z, which a text-mode standard
  # input would change or stop at.
  {
    for record in 1 2 3; do
      printf '\r\n\x1a\n%.0s' $(seq 15)
    done
  } > "$dir/records.zvo"
  (cd "$dir" && "${dump_binary[native]}" --time - < records.zvo > reference/dump 2>&1) || true
  (cd "$dir" && "$wine" "$dump" --time - < records.zvo > dump.stdin 2>&1) || true
  (cd "$dir" && "$wine" "$dump" --time records.zvo > dump.file 2>&1) || true
  verdict "quorvel-dump - does not read records with 0D 0A and 1A bytes as Linux does" \
    cmp -s <(crlf "$reference/dump") "$dir/dump.stdin"
  verdict "quorvel-dump FILE does not read records with 0D 0A and 1A bytes as Linux does" \
    cmp -s <(crlf "$reference/dump" | sed 's/standard input/records.zvo/') "$dir/dump.file"

  # The redirection done by cmd, so that standard output is a Windows file.
  cp "$dir/records.zvo" "$dir/appended.zvo"
  cp "$dump" "$dir/"
  (cd "$dir" && "$wine" cmd /c 'quorvel-dump.exe appended.zvo >> appended.zvo' > append.out 2>&1) || true
  verdict "quorvel-dump FILE >> FILE is not refused" \
    bash -c 'cmp -s "$0" "$1" && grep -q "is standard output" "$2"' "$dir/records.zvo" "$dir/appended.zvo" "$dir/append.out"

  # A folder given as the input, as Linux words it.
  mkdir -p "$dir/folder/examples"
  (cd "$dir/folder" && "$wine" "$program" examples out.zvo 2 18 > stdout 2> stderr) && status=0 || status=$?
  verdict "a folder as the input does not say Is a directory" \
    bash -c '[ "$0" = 2 ] && grep -aq "^quorvel: cannot open input file .examples.: Is a directory" "$1"' \
      "$status" "$dir/folder/stderr"
  (cd "$dir/folder" && "$wine" "$dump" examples > stdout 2> stderr) && status=0 || status=$?
  verdict "a folder as quorvel-dump's input does not say Is a directory" \
    bash -c '[ "$0" = 2 ] && grep -aq "^quorvel-dump: cannot open input file .examples.: Is a directory" "$1"' \
      "$status" "$dir/folder/stderr"

  # Names with a lone surrogate, which only UTF-16 holds, reach their own
  # file and never the one named with U+FFFD (tests/cross/name_check.cpp).
  mkdir -p "$dir/surrogate"
  cp examples/flight.txt "$dir/surrogate/in.txt"
  x86_64-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wconversion -Werror -municode -static \
    -o "$dir/name_check.exe" tests/cross/name_check.cpp
  (cd "$dir/surrogate" && "$wine" ../name_check.exe "$(wine_path "$program")" > result 2>&1) || true
  verdict "a name with a lone surrogate reaches another file: $(grep -av passed "$dir/surrogate/result" | tr -d '\r' | tr '\n' ' ')" \
    grep -aq "^name_check: passed" "$dir/surrogate/result"

  echo "cross: windows: $passed of $total Windows cases passed (hard link, backslash path, Unicode name, wildcard, quorvel-dump on binary standard input, listing onto its own input, a folder as the input, lone surrogates)"
}

# The unit tests that need no POSIX calls, built with GoogleTest for Windows
# and run under wine (the x87 comparison included: long double is x87 there).
# GoogleTest needs std::mutex, which only the posix thread model of mingw-w64
# has.
windows_unit_tests() {
  local folder="$build-windows-tests" prefix objects=() suite
  mkdir -p "$folder/objects"
  prefix="$(cd "$folder" && pwd)/googletest"
  if [ ! -f "$prefix/lib/libgtest_main.a" ]; then
    { cmake -S /usr/src/googletest -B "$folder/googletest-build" -DCMAKE_SYSTEM_NAME=Windows \
        -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
        -DBUILD_GMOCK=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" &&
      cmake --build "$folder/googletest-build" -j "$(nproc)" && cmake --install "$folder/googletest-build"; } \
      > "$folder/googletest.log" 2>&1 || { cat "$folder/googletest.log"; return 1; }
  fi
  local product=() source
  for source in $(find src -name '*.cpp' | sort); do
    case "$source" in src/programs/quorvel.cpp | src/programs/quorvel_dump.cpp | src/platform/platform_posix.cpp) ;; *) product+=("$source") ;; esac
  done
  declare -A suites=(
    [unit_tests]="tests/platform/processor_test.cpp tests/platform/wide_names_test.cpp tests/numeric/extended_test.cpp
                  tests/reader/number_scanner_test.cpp
                  tests/reader/line/byte_classes_test.cpp tests/reader/line/digit_conversion_test.cpp
                  tests/reader/line/fast_path_test.cpp tests/reader/line/line_layout_test.cpp
                  tests/record/attitude_record_test.cpp tests/record/digit_fields_test.cpp tests/record/encoder_test.cpp
                  tests/record/time_range_test.cpp
                  tests/programs/arguments_test.cpp tests/programs/file_guards_test.cpp tests/programs/messages_test.cpp"
    [dump_unit_tests]="tests/programs/record_dump_test.cpp"
    [x87_comparison_tests]="tests/numeric/x87_comparison_test.cpp")
  printf '%s\n' "${product[@]}" ${suites[@]} | xargs -P "$(nproc)" -I{} sh -c '
    object="$0/objects/$(echo "$1" | tr / _).o"
    x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wconversion \
      -Werror -Isrc -Itests -I"$2/include" -c "$1" -o "$object"' "$folder" {} "$prefix" \
    > "$folder/build.log" 2>&1 || { cat "$folder/build.log"; return 1; }
  for source in "${product[@]}"; do
    objects+=("$folder/objects/$(echo "$source" | tr / _).o")
  done
  for suite in "${!suites[@]}"; do
    local suite_objects=()
    for source in ${suites[$suite]}; do
      suite_objects+=("$folder/objects/$(echo "$source" | tr / _).o")
    done
    x86_64-w64-mingw32-g++-posix -static -o "$folder/$suite.exe" "${suite_objects[@]}" "${objects[@]}" \
      -L"$prefix/lib" -lgtest_main -lgtest >> "$folder/build.log" 2>&1 || { cat "$folder/build.log"; return 1; }
    if "$wine" "$folder/$suite.exe" > "$folder/$suite.log" 2>&1; then
      echo "cross: windows: $suite: $(grep -E '^\[  PASSED  \]' "$folder/$suite.log" | tr -d '\r')"
    else
      failed=$((failed + 1))
      echo "cross: windows: $suite failed under wine:"
      grep -E 'FAILED|Failure' "$folder/$suite.log" | head -20
    fi
  done
}

# The unit tests on the Linux platforms, each built with a GoogleTest of its
# own and run under qemu: the record encoder and the scanner's word loads on a
# big-endian host, the arithmetic in 64-bit words on 32-bit ones, and on i686
# the x87 comparison against a real x87 long double (elsewhere it reports
# itself skipped). The suites that run the native programs or inject faults
# into them stay with the native stages. Built as the release is, link-time
# optimization included.
unit_suites=(unit_tests dump_unit_tests x87_comparison_tests)
declare -A unit_suite_path=([unit_tests]=tests/unit_tests [dump_unit_tests]=tests/dump_unit_tests
                            [x87_comparison_tests]=tests/x87_comparison_tests)

linux_unit_tests_build() {   # platform
  local platform=$1 folder="$build-$1-tests" prefix
  local cxx=${compiler[$platform]}
  mkdir -p "$folder"
  prefix="$(cd "$folder" && pwd)/googletest"
  if [ ! -f "$prefix/lib/libgtest_main.a" ]; then
    # The framework's own speed does not matter here; -O1 builds it in two
    # thirds of the time.
    { cmake -S /usr/src/googletest -B "$folder/googletest-build" -DCMAKE_C_COMPILER="${cxx%g++}gcc" \
        -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_GMOCK=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
        -DCMAKE_INSTALL_PREFIX="$prefix" &&
      cmake --build "$folder/googletest-build" -j "$(nproc)" && cmake --install "$folder/googletest-build"; } \
      > "$folder/googletest.log" 2>&1 || { cat "$folder/googletest.log"; return 1; }
  fi
  # The operand count is for the x87 comparison only; no other source reads it.
  cmake -S . -B "$folder" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="${emulator[$platform]}" \
    -DCMAKE_CXX_FLAGS=-DQUORVEL_X87_OPERANDS="$emulated_x87_operands" \
    > "$folder/configure.log" 2>&1 || { cat "$folder/configure.log"; return 1; }
  cmake --build "$folder" -j "$(nproc)" --target "${unit_suites[@]}" > "$folder/build.log" 2>&1 \
    || { echo "cross: $platform: the unit tests in $folder did not build:"; cat "$folder/build.log"; return 1; }
}

# Runs in the background: each suite leaves its output and exit status.
linux_unit_tests_run() {   # platform
  local platform=$1 folder="$build-$1-tests" suite status
  for suite in "${unit_suites[@]}"; do
    rm -f "$folder/$suite.status"
    "${emulator[$platform]}" "$folder/${unit_suite_path[$suite]}" > "$folder/$suite.log" 2>&1 && status=0 || status=$?
    echo "$status" > "$folder/$suite.status"
  done
}

linux_unit_tests_report() {   # platform
  local platform=$1 folder="$build-$1-tests" suite status results=() result skipped
  for suite in "${unit_suites[@]}"; do
    status=$(cat "$folder/$suite.status" 2> /dev/null || echo "none")
    if [ "$status" = 0 ]; then
      result="$suite $(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$folder/$suite.log") passed"
      skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\},.*/\1/p' "$folder/$suite.log")
      [ -z "$skipped" ] || result+=" ($skipped skipped)"
      results+=("$result")
    else
      failed=$((failed + 1))
      if [ "$status" = none ]; then
        results+=("$suite not built")   # the build's messages are above
        continue
      fi
      results+=("$suite FAILED")
      echo "cross: $platform: $suite failed under ${emulator[$platform]} (exit status $status):"
      if grep -qE '^\[  FAILED  \]|Failure' "$folder/$suite.log"; then
        grep -E '^\[  FAILED  \]|Failure' "$folder/$suite.log" | head -20
      else
        tail -5 "$folder/$suite.log"   # it stopped before GoogleTest could say why
      fi
    fi
  done
  result=$(printf '%s, ' "${results[@]}")
  echo "cross: $platform: unit tests under ${emulator[$platform]}: ${result%, }"
}

# Each platform's suites run while the next one builds. A build that fails
# leaves no status files, which the report counts as failures.
linux_unit_tests() {
  local platform
  for platform in "${platforms[@]}"; do
    [ "$platform" != windows ] || continue
    rm -f "$build-$platform-tests/"*.status
    if linux_unit_tests_build "$platform"; then
      linux_unit_tests_run "$platform" &
    fi
  done
  wait
}

# The Linux builds go on while the Windows cases run one wine process at a
# time; their messages are shown after the Windows ones.
linux_unit_tests > "$work/linux-unit-tests.log" 2>&1 &
linux_unit_job=$!

if [[ " ${platforms[*]} " == *" windows "* ]]; then
  windows_cases
  windows_unit_tests || failed=$((failed + 1))
fi

wait "$linux_unit_job" || true
cat "$work/linux-unit-tests.log"
for platform in "${platforms[@]}"; do
  [ "$platform" = windows ] || linux_unit_tests_report "$platform"
done

if [ "${#passing_differences[@]}" -gt 0 ]; then
  listed=$(printf '%s; ' "${passing_differences[@]}")
  echo "cross: warning: ${#passing_differences[@]} run(s) differed from native once and matched when run again: ${listed%; }"
fi
[ "$failed" -eq 0 ] && [ "$cases" -gt 0 ]
