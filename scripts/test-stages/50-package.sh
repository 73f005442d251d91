# The Debian package and the install rules: build the .deb, check it with
# lintian and its programs' hardening, unpack it into a scratch root, and run
# the installed programs from there on the installed example; then check that
# cmake --install into a DESTDIR lays out the same files. Then the Windows
# zip: its contents, its programs' hardening, and its programs run under wine
# on its own example, as its README tells. Every folder in the packages and
# the install is 0755, every file 0644 or 0755 (Debian policy), whatever the
# umask. Last, both packages built once more from nothing in another folder,
# under another umask, must be the same bytes, every time in them
# SOURCE_DATE_EPOCH, or the commit's time when it is not set.
set -euo pipefail
scripts/stage-needs 50-package || exit $?
# As many jobs as the caller asks for (CMAKE_BUILD_PARALLEL_LEVEL,
# CTEST_PARALLEL_LEVEL), else one for each processor.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
build="${QUORVEL_BUILD:-build-tests}/package"
scratch="$(mktemp -d /tmp/quorvel-package-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "50-package: $*" >&2
  exit 1
}

# Configures, builds and packs with a preset of CMakePresets.json (package,
# package-windows) in a folder, under the umask given or the caller's; the
# package is left in the folder. cpack runs in the preset's own folder, so it
# is told this one in full.
make_package() {   # preset, folder[, umask]
  (
    [ -z "${3:-}" ] || umask "$3"
    folder="$(mkdir -p "$2" && cd "$2" && pwd)"
    cmake --preset "$1" -B "$folder" > /dev/null
    cmake --build "$folder" > /dev/null
    rm -f "$folder"/quorvel[-_]*.deb "$folder"/quorvel-*.zip
    cpack --preset "$1" --config "$folder/CPackConfig.cmake" -B "$folder" > /dev/null
  )
}

# The umask of the second builds: another than the caller's, and one that
# would narrow every mode it touches.
if [ "$(umask)" = 0077 ]; then other_umask=022; else other_umask=077; fi

# A listing's entries (tar -tv or ls -l form, the mode first, the name last)
# whose mode Debian policy does not allow: a folder not 0755, a file neither
# 0644 nor 0755.
bad_modes() {
  awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/ { print $1, $NF }'
}

make_package package "$build"
debs=("$build"/quorvel_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no .deb"
deb="${debs[0]}"
echo "package: ${deb##*/}"

# Control fields: a dependency on the C library at least.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
case "$depends" in *libc6*) ;; *) fail "Depends lacks libc6: '$depends'" ;; esac
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"

# lintian without an error or a warning (its notes, as on the stripped
# .comment section, are shown when there are any).
lintian_log="$scratch/lintian.log"
lintian --fail-on error,warning --info "$deb" > "$lintian_log" 2>&1 || {
  cat "$lintian_log"
  fail "lintian found errors or warnings"
}
if grep -q '^[EW]: ' "$lintian_log"; then
  cat "$lintian_log"
  fail "lintian found errors or warnings"
fi
echo "lintian: no error, no warning"

expected_files=(
  usr/bin/quorvel
  usr/bin/quorvel-dump
  usr/share/man/man1/quorvel.1.gz
  usr/share/man/man1/quorvel-dump.1.gz
  usr/share/doc/quorvel/copyright
  usr/share/doc/quorvel/changelog.gz
  usr/share/doc/quorvel/examples/flight.txt
)
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for file in "${expected_files[@]}"; do
  [ -f "$root/$file" ] || fail "missing from the package: /$file"
done
for program in quorvel quorvel-dump; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
modes="$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | bad_modes)"
[ -z "$modes" ] || fail "the .deb holds modes Debian policy does not allow: $modes"
modes="$(dpkg-deb --ctrl-tarfile "$deb" | tar -tv | bad_modes)"
[ -z "$modes" ] || fail "the .deb's control holds modes Debian policy does not allow: $modes"
members="$(ar tv "$deb" | awk '$1 != "rw-r--r--" { print $1, $NF }')"
[ -z "$members" ] || fail "the .deb's members are not 0644: $members"
# The licence, where Debian keeps it, word for word.
cmp -s LICENSE "$root/usr/share/doc/quorvel/copyright" || fail "/usr/share/doc/quorvel/copyright is not the LICENSE"
cmp -s examples/flight.txt "$root/usr/share/doc/quorvel/examples/flight.txt" \
  || fail "/usr/share/doc/quorvel/examples/flight.txt is not examples/flight.txt"
# The changelog's newest entry is for this version, signed by the Maintainer.
changelog="$(gzip -dc "$root/usr/share/doc/quorvel/changelog.gz")"
[[ "$(head -n 1 <<< "$changelog")" == "quorvel ($version) "* ]] || fail "the changelog starts: $(head -n 1 <<< "$changelog")"
grep -q "^ -- $(dpkg-deb -f "$deb" Maintainer)  " <<< "$changelog" || fail "the changelog is not signed by the Maintainer"

# Hardening as Debian builds: position-independent, relocations read-only
# and bound at start-up, the stack protector and fortified calls in use.
for program in quorvel quorvel-dump; do
  binary="$root/usr/bin/$program"
  grep -q 'Type:[[:space:]]*DYN' <<< "$(readelf -h "$binary")" || fail "$program is not position-independent"
  grep -q GNU_RELRO <<< "$(readelf -lW "$binary")" || fail "$program has no RELRO segment"
  grep -q BIND_NOW <<< "$(readelf -dW "$binary")" || fail "$program does not bind at start-up (-z now)"
  symbols="$(nm -D "$binary")"
  grep -q ' U __stack_chk_fail' <<< "$symbols" || fail "$program has no stack protector"
  grep -q ' U __[a-z]*_chk@' <<< "$symbols" || fail "$program calls no fortified function"
done
echo "hardening: PIE, full RELRO, stack protector, fortified calls"

# The manual pages decompress, carry the project's version and format
# without a warning.
for page in quorvel quorvel-dump; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
  title="$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -m 1 '^\.TH ')"
  [[ "$title" == *"\"quorvel $version\""* ]] || fail "$page.1 is not of version $version: $title"
  warnings="$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww 2>&1 > /dev/null)"
  [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
done

# The installed converter on the installed example, the installed dump on its output.
example="$root/usr/share/doc/quorvel/examples/flight.txt"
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

# cmake --install with DESTDIR puts the same files under the prefix, with
# the same modes under the other umask.
destdir="$scratch/destdir"
mkdir "$destdir"
(umask "$other_umask" && DESTDIR="$destdir" cmake --install "$build" --prefix /usr > /dev/null)
modes="$(cd "$destdir" && find usr -printf '%M %p\n' | bad_modes)"
[ -z "$modes" ] || fail "cmake --install under umask $other_umask gave modes Debian policy does not allow: $modes"
for file in "${expected_files[@]}"; do
  [ -f "$destdir/$file" ] || fail "cmake --install did not place /$file"
done
installed="$(cd "$destdir" && find . -type f | sort)"
packaged="$(cd "$root" && find . -type f | sort)"
[ "$installed" = "$packaged" ] || fail "installed files differ from the package's: $installed vs $packaged"
echo "package and install checks passed"

# The Windows zip: cross-built with mingw-w64, both programs, the README, the
# licence, the manual pages as text, the example and the notes the README
# links to; the programs run from the unpacked zip under wine.
windows_build="${QUORVEL_BUILD:-build-tests}/package-windows"
make_package package-windows "$windows_build"
zips=("$windows_build"/quorvel-*-windows-x86_64.zip)
[ -f "${zips[0]}" ] || fail "cpack made no Windows zip"
zip_file="${zips[0]}"
echo "package: ${zip_file##*/}"
top="$(basename "$zip_file" .zip)"
[ "$top" = "quorvel-$version-windows-x86_64" ] || fail "the zip is named $top, not for version $version"
expected_zip=("$top/quorvel.exe" "$top/quorvel-dump.exe" "$top/README.md" "$top/LICENSE.txt" "$top/quorvel.txt"
  "$top/quorvel-dump.txt" "$top/examples/flight.txt")
for note in docs/*; do
  expected_zip+=("$top/$note")
done
listed="$(cmake -E tar tf "$zip_file" | grep -v '/$' | sort)"
[ "$listed" = "$(printf '%s\n' "${expected_zip[@]}" | sort)" ] || fail "the zip holds: $listed"
modes="$(cmake -E tar tvf "$zip_file" | bad_modes)"
[ -z "$modes" ] || fail "the zip holds modes other than 0755 for folders and 0644 or 0755 for files: $modes"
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
cmp -s examples/flight.txt "$unpacked/$top/examples/flight.txt" || fail "the zip's examples/flight.txt is not the example"
# Every link of the README to a file of the project leads to one in the zip
# (the licence is LICENSE.txt there, a manual page man/NAME.1 is NAME.txt).
for link in $(grep -o '](\([^)#:]*\))' README.md | sed 's/^](\(.*\))$/\1/' | sort -u); do
  [ "$link" = LICENSE ] && link=LICENSE.txt
  [[ $link == man/*.1 ]] && link="${link#man/}" && link="${link%.1}.txt"
  [ -f "$unpacked/$top/$link" ] || fail "the zip's README links to $link, which the zip does not hold"
done
# Windows' hardening: the stack protector (libssp linked in, so no DLL of
# its own), address space randomisation with high-entropy addresses, data
# execution prevention; and no DLL but the system's.
for program in quorvel quorvel-dump; do
  headers="$(x86_64-w64-mingw32-objdump -p "$unpacked/$top/$program.exe")"
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -q "^[[:space:]]*$flag\$" <<< "$headers" || fail "$program.exe lacks $flag"
  done
  dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$headers" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')"
  [ "$dlls" = "advapi32.dll kernel32.dll msvcrt.dll " ] || fail "$program.exe needs DLLs: $dlls"
done
# (The zip's programs are stripped; their unstripped build shows the calls.)
[ "$(x86_64-w64-mingw32-objdump -d "$windows_build/quorvel.exe" | grep -c 'call.*<__stack_chk_fail>')" -gt 0 ] \
  || fail "quorvel.exe has no stack protector"
for page in quorvel quorvel-dump; do
  text="$unpacked/$top/$page.txt"
  grep -q "^NAME"$'\r'"$" "$text" || fail "$page.txt is not the manual page as text with CR LF"
  ! grep -q $'[\b\e]' "$text" || fail "$page.txt holds terminal escapes or overstrikes"
  [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l < "$text")" ] || fail "$page.txt has lines without CR LF"
done
export WINEPREFIX WINEDEBUG=-all
WINEPREFIX="$(mkdir -p "${QUORVEL_BUILD:-build-tests}/wine" && cd "${QUORVEL_BUILD:-build-tests}/wine" && pwd)"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
"$wine" wineboot --init > /dev/null 2>&1 || true
# The Windows commands of the zip's README, as written there, in the
# unpacked folder.
commands="$(grep -E '^quorvel(-dump)?\.exe ' "$unpacked/$top/README.md")"
read -ra convert <<< "$(sed -n 1p <<< "$commands")"
read -ra list <<< "$(sed -n 2p <<< "$commands")"
[ "${convert[0]}" = quorvel.exe ] && [ "${list[0]}" = quorvel-dump.exe ] \
  || fail "the README's Windows commands are not a conversion and a listing: $commands"
windows_summary="$(cd "$unpacked/$top" && "$wine" "${convert[@]}")" || fail "the zip's ${convert[*]} failed"
# The same conversion on Linux, for comparison.
"$root/usr/bin/quorvel" "$example" "$scratch/same.zvo" "${convert[@]:3}" > "$scratch/same.txt" \
  || fail "installed quorvel failed with the README's Windows arguments"
[ "$windows_summary" = "$(cat "$scratch/same.txt")"$'\r' ] \
  || fail "quorvel.exe printed '$windows_summary', not '$(cat "$scratch/same.txt")' with CR LF"
cmp -s "$scratch/same.zvo" "$unpacked/$top/${convert[2]}" || fail "quorvel.exe wrote other records than the Linux package"
(cd "$unpacked/$top" && "$wine" "${list[@]}") | tr -d '\r' > "$scratch/windows-dump.txt" \
  || fail "the zip's ${list[*]} failed"
"$root/usr/bin/quorvel-dump" --time "$scratch/same.zvo" | cmp -s - "$scratch/windows-dump.txt" \
  || fail "quorvel-dump.exe lists other lines than the Linux package"
echo "the zip's programs ran under wine: same records, summary and listing as the Linux package"
echo "Windows zip checks passed"

# The same bytes from another build: both packages again, from an empty
# folder of another name, under another umask, built some seconds or minutes
# after the first.
# Every time inside is the one SOURCE_DATE_EPOCH gives, else the commit's
# (else the changelog's, outside a git checkout).
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch="$SOURCE_DATE_EPOCH"
elif [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  epoch="$(git log -1 --format=%ct)"
else
  epoch="$(date -u -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog.in | head -n 1)" +%s)"
fi
stamp="$(TZ=UTC date -d "@$epoch" '+%F %T')"
for part in --ctrl-tarfile --fsys-tarfile; do
  times="$(dpkg-deb "$part" "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4, $5 }' | sort -u)"
  [ "$times" = "$stamp" ] || fail "the .deb's files ($part) are not all of $stamp (time $epoch): $times"
done
make_package package "$scratch/second/package" "$other_umask"
make_package package-windows "$scratch/second/windows" "$other_umask"
cmp "$deb" "$scratch/second/package/${deb##*/}" || fail "a second build of the .deb under umask $other_umask gave other bytes"
cmp "$zip_file" "$scratch/second/windows/${zip_file##*/}" \
  || fail "a second build of the Windows zip under umask $other_umask gave other bytes"
echo "reproducible: a second build in another folder under umask $other_umask gave the same .deb and zip, their times $stamp"
