# The Debian package and the install rules: build the .deb, unpack it into a
# scratch root, and run the installed programs from there; then check that
# cmake --install into a DESTDIR lays out the same files. Then the Windows
# zip: its contents, and its programs run under wine where it is installed.
set -euo pipefail
scripts/stage-needs cmake g++ make dpkg-dev file groff-base g++-mingw-w64-x86-64 wine64 || exit $?
build="${QUORVEL_BUILD:-build-tests}-package"
scratch="$(mktemp -d /tmp/quorvel-package-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "50-package: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_WERROR=ON > /dev/null
cmake --build "$build" -j 2
rm -f "$build"/quorvel_*.deb
(cd "$build" && cpack -G DEB > /dev/null)
debs=("$build"/quorvel_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no .deb"
deb="${debs[0]}"
echo "package: ${deb##*/}"

# Control fields: a dependency on the C library at least.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
case "$depends" in *libc6*) ;; *) fail "Depends lacks libc6: '$depends'" ;; esac
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"

expected_files=(
  usr/bin/quorvel
  usr/bin/quorvel-dump
  usr/share/man/man1/quorvel.1.gz
  usr/share/man/man1/quorvel-dump.1.gz
  usr/share/doc/quorvel/copyright
)
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for file in "${expected_files[@]}"; do
  [ -f "$root/$file" ] || fail "missing from the package: /$file"
done
for program in quorvel quorvel-dump; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# The licence, where Debian keeps it, word for word.
cmp -s LICENSE "$root/usr/share/doc/quorvel/copyright" || fail "/usr/share/doc/quorvel/copyright is not the LICENSE"

# The manual pages decompress and format without a warning.
for page in quorvel quorvel-dump; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
  if command -v groff > /dev/null; then
    warnings="$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww 2>&1 > /dev/null)"
    [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
  else
    echo "groff not installed: $page.1 formatting not checked"
  fi
done

# The installed converter on the bundled example, the installed dump on its output.
example="examples/flight.txt"
if [ ! -f "$example" ]; then
  example="$scratch/generated.txt"
  for i in $(seq 0 99); do echo "2247$((10 + i / 100)).$(printf %02d $((i % 100))) 0.1 -0.2 $i.5"; done > "$example"
fi
samples="$(grep -c '[0-9]' "$example")"
summary="$("$root/usr/bin/quorvel" "$example" "$scratch/out.zvo" 2207 18)" || fail "installed quorvel failed"
echo "summary: '$summary'"
[[ "$summary" =~ ^[\ 0-9]{6}_[\ 0-9]{6}$ ]] || fail "summary line looks wrong: '$summary'"
size="$(stat -c %s "$scratch/out.zvo")"
[ "$size" -gt 0 ] && [ $((size % 60)) -eq 0 ] || fail "output size $size is not a positive multiple of 60"
records=$((size / 60))
[ "$records" -eq "$samples" ] || fail "$records records from $samples sample lines"

"$root/usr/bin/quorvel-dump" --time "$scratch/out.zvo" > "$scratch/dump.txt" || fail "installed quorvel-dump failed"
lines="$(wc -l < "$scratch/dump.txt")"
[ "$lines" -eq $((records + 1)) ] || fail "quorvel-dump printed $lines lines for $records records"
head -n 1 "$scratch/dump.txt" | grep -q '^# index day second_of_day microsecond att1_scaled att2_scaled att3 time$' \
  || fail "unexpected header: $(head -n 1 "$scratch/dump.txt")"
awk 'NR > 1 && ($1 != NR - 2 || $2 != 2207 || NF != 8) { bad = 1 } END { exit bad }' "$scratch/dump.txt" \
  || fail "record lines do not carry index, day 2207 and eight columns"
echo "converted $records records; dump gave $lines lines"

# cmake --install with DESTDIR puts the same files under the prefix.
destdir="$scratch/destdir"
DESTDIR="$destdir" cmake --install "$build" --prefix /usr > /dev/null
for file in "${expected_files[@]}"; do
  [ -f "$destdir/$file" ] || fail "cmake --install did not place /$file"
done
installed="$(cd "$destdir" && find . -type f | sort)"
packaged="$(cd "$root" && find . -type f | sort)"
[ "$installed" = "$packaged" ] || fail "installed files differ from the package's: $installed vs $packaged"
echo "package and install checks passed"

# The Windows zip: cross-built with mingw-w64, both programs, the README, the
# licence and the manual pages as text; the programs run from the unpacked zip under wine
# when it is installed.
windows_build="${QUORVEL_BUILD:-build-tests}-package-windows"
command -v x86_64-w64-mingw32-g++ > /dev/null || fail "x86_64-w64-mingw32-g++ is missing (Debian package g++-mingw-w64-x86-64)"
cmake -S . -B "$windows_build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++ \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_WERROR=ON > /dev/null
cmake --build "$windows_build" -j 2 > /dev/null
rm -f "$windows_build"/quorvel-*.zip
(cd "$windows_build" && cpack -G ZIP > /dev/null)
zips=("$windows_build"/quorvel-*-windows-x86_64.zip)
[ -f "${zips[0]}" ] || fail "cpack made no Windows zip"
zip_file="${zips[0]}"
echo "package: ${zip_file##*/}"
top="$(basename "$zip_file" .zip)"
expected_zip=("$top/quorvel.exe" "$top/quorvel-dump.exe" "$top/README.md" "$top/LICENSE.txt" "$top/quorvel.txt"
  "$top/quorvel-dump.txt")
listed="$(cmake -E tar tf "$zip_file" | grep -v '/$' | sort)"
[ "$listed" = "$(printf '%s\n' "${expected_zip[@]}" | sort)" ] || fail "the zip holds: $listed"
unpacked="$scratch/windows"
mkdir -p "$unpacked"
zip_path="$(realpath "$zip_file")"
(cd "$unpacked" && cmake -E tar xf "$zip_path")
for program in quorvel quorvel-dump; do
  kind="$(file -b "$unpacked/$top/$program.exe")"
  [[ $kind == "PE32+ executable (console) x86-64"* ]] || fail "$program.exe is not a Windows x86-64 program: $kind"
done
cmp -s README.md "$unpacked/$top/README.md" || fail "the zip's README.md is not the README"
cmp -s LICENSE "$unpacked/$top/LICENSE.txt" || fail "the zip's LICENSE.txt is not the LICENSE"
for page in quorvel quorvel-dump; do
  text="$unpacked/$top/$page.txt"
  grep -q "^NAME"$'\r'"$" "$text" || fail "$page.txt is not the manual page as text with CR LF"
  ! grep -q $'[\b\e]' "$text" || fail "$page.txt holds terminal escapes or overstrikes"
  [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l < "$text")" ] || fail "$page.txt has lines without CR LF"
done
wine="$(command -v wine64 || command -v /usr/lib/wine/wine64 || command -v wine || true)"
if [ -n "$wine" ]; then
  export WINEPREFIX WINEDEBUG=-all
  WINEPREFIX="$(cd "$windows_build" && pwd)/wineprefix"
  "$wine" wineboot --init > /dev/null 2>&1 || true
  cp "$example" "$scratch/example.txt"
  windows_summary="$(cd "$scratch" && "$wine" "$unpacked/$top/quorvel.exe" example.txt win.zvo 2207 18)" \
    || fail "the zip's quorvel.exe failed"
  [ "$windows_summary" = "$summary"$'\r' ] || fail "quorvel.exe printed '$windows_summary', not '$summary' with CR LF"
  cmp -s "$scratch/out.zvo" "$scratch/win.zvo" || fail "quorvel.exe wrote other records than the Linux package"
  (cd "$scratch" && "$wine" "$unpacked/$top/quorvel-dump.exe" --time win.zvo) | tr -d '\r' | cmp -s - "$scratch/dump.txt" \
    || fail "quorvel-dump.exe lists other lines than the Linux package"
  echo "the zip's programs ran under wine: same records, summary and listing as the Linux package"
else
  echo "wine not installed: the zip's programs were not run"
fi
echo "Windows zip checks passed"
