#!/usr/bin/env bash
# The cases only Windows has, each run under wine as a user there would run
# it: programs that need no DLL beyond the system's, file identity across a
# hard link, a backslash path, a Unicode file name, wildcard expansion,
# quorvel-dump reading records through standard input, a listing onto its
# own input, a folder as the input, and names with a lone surrogate.
#
# Usage: windows_cases.sh EMULATOR QUORVEL_EXE QUORVEL_DUMP_EXE NAME_CHECK_EXE NATIVE_BUILD SOURCE WORK
set -euo pipefail
read -ra wine <<< "$1"
program=$2 dump=$3 name_check=$4 native_build=$5 source=$6 dir=$7
rm -rf "$dir"
mkdir -p "$dir/glob" "$dir/reference"
cp "$source/examples/flight.txt" "$dir/in.txt"
reference="$dir/reference"
(cd "$reference" && "$native_build/quorvel" ../in.txt out.zvo 2 18 > stdout)

passed=0
total=0
verdict() {   # description, then a command that must succeed
  local description=$1
  shift
  total=$((total + 1))
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "windows: $description"
  fi
}
# Console text of the native run as Windows writes it.
crlf() { sed 's/$/\r/' "$1"; }
converted_like_linux() {   # folder, output name
  cmp -s "$1/$2" "$reference/out.zvo" && cmp -s "$1/stdout" <(crlf "$reference/stdout") && [ ! -s "$1/stderr" ]
}
wine_path() { echo "Z:${1//\//\\}"; }

# Self-contained: no DLL beyond the system's own.
for built in "$program" "$dump"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$built" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  verdict "${built##*/} needs DLLs: $dlls" [ "$dlls" = "advapi32.dll kernel32.dll msvcrt.dll " ]
done

ln "$dir/in.txt" "$dir/hard.txt"
(cd "$dir" && "${wine[@]}" "$program" in.txt hard.txt 2 18 > stdout 2> stderr) && status=0 || status=$?
# Wine's own complaints, which WINEDEBUG does not always silence, are not
# the program's; the whole text is shown if the program's line is wrong.
passed_before=$passed
verdict "a hard link of the input is not refused as the same file" \
  cmp -s <(grep -avE '^(wine: |[0-9a-f]{4}:(err|fixme|warn):)' "$dir/stderr") \
    <(printf "quorvel: input file and output file are the same file 'hard.txt'\r\n")
if [ "$passed" = "$passed_before" ]; then
  echo "windows: its standard error (exit status $status):"
  cat -A "$dir/stderr" | head -n 5
fi
verdict "the same-file refusal exits 2 and leaves the input alone" \
  bash -c '[ "$0" = 2 ] && cmp -s "$1" "$2"' "$status" "$dir/in.txt" "$source/examples/flight.txt"

mkdir -p "$dir/backslash/examples"
cp "$source/examples/flight.txt" "$dir/backslash/examples/"
(cd "$dir/backslash" && "${wine[@]}" "$program" 'examples\flight.txt' flight.zvo 2 18 > stdout 2> stderr) || true
verdict "examples\\flight.txt does not convert as on Linux" converted_like_linux "$dir/backslash" flight.zvo

cp "$source/examples/flight.txt" "$dir/données_日本.txt"
(cd "$dir" && "${wine[@]}" "$program" données_日本.txt sortie_日本.zvo 2 18 > stdout 2> stderr) || true
verdict "a Unicode file name does not convert as on Linux" converted_like_linux "$dir" sortie_日本.zvo
verdict "the summary line is not 142454_142455 with CR LF" cmp -s "$dir/stdout" <(printf '142454_142455\r\n')

cp "$source/examples/flight.txt" "$dir/glob/flight-one.txt"
(cd "$dir/glob" && "${wine[@]}" "$program" 'flight*.txt' out.zvo 2 18 > stdout 2> stderr) || true
verdict "flight*.txt does not expand to the one file it matches" converted_like_linux "$dir/glob" out.zvo
(cd "$dir/glob" && "${wine[@]}" "$program" 'none*.txt' none.zvo 2 18 > stdout 2> stderr) && status=0 || status=$?
verdict "a pattern that matches nothing does not stay as typed" \
  bash -c '[ "$0" = 2 ] && grep -q "^quorvel: cannot open input file .none\*\.txt.: " "$1"' "$status" "$dir/glob/stderr"

# Records whose bytes are CR LF and Ctrl-Z, which a text-mode standard input
# would change or stop at.
for record in 1 2 3; do
  printf '\r\n\x1a\n%.0s' $(seq 15)
done > "$dir/records.zvo"
(cd "$dir" && "$native_build/quorvel-dump" --time - < records.zvo > reference/dump 2>&1) || true
(cd "$dir" && "${wine[@]}" "$dump" --time - < records.zvo > dump.stdin 2>&1) || true
(cd "$dir" && "${wine[@]}" "$dump" --time records.zvo > dump.file 2>&1) || true
verdict "quorvel-dump - does not read records with 0D 0A and 1A bytes as Linux does" \
  cmp -s <(crlf "$reference/dump") "$dir/dump.stdin"
verdict "quorvel-dump FILE does not read records with 0D 0A and 1A bytes as Linux does" \
  cmp -s <(crlf "$reference/dump" | sed 's/standard input/records.zvo/') "$dir/dump.file"

# The redirection done by cmd, so that standard output is a Windows file.
cp "$dir/records.zvo" "$dir/appended.zvo"
cp "$dump" "$dir/quorvel-dump.exe"
(cd "$dir" && "${wine[@]}" cmd /c 'quorvel-dump.exe appended.zvo >> appended.zvo' > append.out 2>&1) || true
verdict "quorvel-dump FILE >> FILE is not refused" \
  bash -c 'cmp -s "$0" "$1" && grep -q "is standard output" "$2"' "$dir/records.zvo" "$dir/appended.zvo" "$dir/append.out"

# A folder given as the input, as Linux words it.
mkdir -p "$dir/folder/examples"
(cd "$dir/folder" && "${wine[@]}" "$program" examples out.zvo 2 18 > stdout 2> stderr) && status=0 || status=$?
verdict "a folder as the input does not say Is a directory" \
  bash -c '[ "$0" = 2 ] && grep -aq "^quorvel: cannot open input file .examples.: Is a directory" "$1"' \
    "$status" "$dir/folder/stderr"
(cd "$dir/folder" && "${wine[@]}" "$dump" examples > stdout 2> stderr) && status=0 || status=$?
verdict "a folder as quorvel-dump's input does not say Is a directory" \
  bash -c '[ "$0" = 2 ] && grep -aq "^quorvel-dump: cannot open input file .examples.: Is a directory" "$1"' \
    "$status" "$dir/folder/stderr"

# Names with a lone surrogate, which only UTF-16 holds, reach their own file
# and never the one named with U+FFFD (name_check.cpp).
mkdir -p "$dir/surrogate"
cp "$source/examples/flight.txt" "$dir/surrogate/in.txt"
(cd "$dir/surrogate" && "${wine[@]}" "$name_check" "$(wine_path "$program")" > result 2>&1) || true
verdict "a name with a lone surrogate reaches another file: $(grep -av passed "$dir/surrogate/result" | tr -d '\r' | tr '\n' ' ')" \
  grep -aq "^name_check: passed" "$dir/surrogate/result"

echo "$passed of $total Windows cases passed (no DLL beyond the system's, hard link, backslash path, Unicode name, wildcard, quorvel-dump on binary standard input, listing onto its own input, a folder as the input, lone surrogates)"
[ "$passed" -eq "$total" ]
