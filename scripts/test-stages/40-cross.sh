# quorvel cross-built for aarch64 and s390x (big-endian), statically linked,
# and run under qemu-user on the end-to-end fixtures and on a few hundred
# generated inputs full of awkward values. The output file, standard output,
# standard error and exit status must be byte for byte those of the native
# build, so a record file never depends on the machine that wrote it.
set -euo pipefail
build="${QUORVEL_BUILD:-build-tests}"
generated_count=300
arches=(aarch64 s390x)

for tool in aarch64-linux-gnu-g++ s390x-linux-gnu-g++ qemu-aarch64 qemu-s390x file; do
  if ! command -v "$tool" > /dev/null; then
    echo "cross: $tool is missing (Debian packages g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user file)"
    exit 1
  fi
done

configure_and_build() {   # folder, extra cmake arguments...
  local folder=$1
  shift
  cmake -S . -B "$folder" -DBUILD_TESTING=OFF -DQUORVEL_WERROR=ON -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
  cmake --build "$folder" -j "$(nproc)" --target quorvel > "$folder/quorvel-build.log" 2>&1 || { cat "$folder/quorvel-build.log"; exit 1; }
}

configure_and_build "$build-native"
declare -A binary=([native]="$(cd "$build-native" && pwd)/quorvel")
for arch in "${arches[@]}"; do
  configure_and_build "$build-$arch" -DCMAKE_CXX_COMPILER="$arch-linux-gnu-g++" -DCMAKE_EXE_LINKER_FLAGS=-static
  binary[$arch]="$(cd "$build-$arch" && pwd)/quorvel"
done
kind=$(file -b "${binary[aarch64]}")
[[ $kind == *"LSB"*"ARM aarch64"*"statically linked"* ]] || { echo "cross: not a static aarch64 program: $kind"; exit 1; }
kind=$(file -b "${binary[s390x]}")
[[ $kind == *"MSB"*"S/390"*"statically linked"* ]] || { echo "cross: not a static s390x program: $kind"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inputs" "$work/native" "$work/aarch64" "$work/s390x"
cp tests/data/*.txt "$work/inputs/"
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wconversion -Werror \
  -o "$work/make_inputs" tests/portable/make_inputs.cpp
"$work/make_inputs" "$work/inputs" "$generated_count"

# Runs one program in its own folder, with the same relative paths for every
# build, and keeps what it did.
run() {   # build, day, leapsec, input name
  local where=$1 runner=()
  [ "$where" = native ] || runner=("qemu-$where")
  (
    cd "$work/$where"
    rm -f out.bin
    set +e
    "${runner[@]}" "${binary[$where]}" "../inputs/$4" out.bin "$2" "$3" > stdout 2> stderr
    echo "$?" > status
  )
}

same() {   # build
  local name
  for name in out.bin stdout stderr status; do
    if [ -e "$work/native/$name" ] || [ -e "$work/$1/$name" ]; then
      cmp -s "$work/native/$name" "$work/$1/$name" || { echo "$name"; return 1; }
    fi
  done
}

fixture_pairs=("5 2" "0 18" "-1 -2147483648" "12abc x")
generated_pairs=("5 2" "0 18" "123 -37" "7 2147483647" "-1 -2147483648" "12abc x" "3 99999999999")
cases=0
matched=0
failed=0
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
    read -r day leapsec <<< "$pair"
    for where in native "${arches[@]}"; do
      run "$where" "$day" "$leapsec" "$name" &
    done
    wait
    for arch in "${arches[@]}"; do
      cases=$((cases + 1))
      if differing=$(same "$arch"); then
        matched=$((matched + 1))
      else
        failed=$((failed + 1))
        echo "cross: $arch differs from native in $differing: $name $day $leapsec"
      fi
    done
  done
done
echo "cross: $matched of $cases runs identical to native (${arches[*]}: output file, stdout, stderr, exit status)"
[ "$failed" -eq 0 ] && [ "$cases" -gt 0 ]
