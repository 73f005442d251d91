#!/bin/sh
# The benchmark's entry point, the name that the docs give: the benchmark
# itself is bench/run.py (bench/run.sh --help says what it measures).
command -v python3 >/dev/null 2>&1 || { echo "run.sh: python3 is missing (Debian package python3)" >&2; exit 1; }
exec python3 "$(dirname "$0")/run.py" "$@"
