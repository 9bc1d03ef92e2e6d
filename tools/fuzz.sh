#!/usr/bin/env bash
# Runs one fuzz target for longer than the test command does:
#   tools/fuzz.sh TARGET [SECONDS]     (default 300 seconds)
# Builds the clang build (build-clang) first. New inputs are kept in
# build-clang/fuzz/corpus/TARGET; a crashing input is written to
# build-clang/fuzz/ — copy it into fuzz/corpus/TARGET so the test command
# runs it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=$(cd fuzz && ls -- *.cpp | sed 's/\.cpp$//')
if [ $# -lt 1 ] || ! grep -qx -- "$1" <<<"$targets"; then
  echo "usage: tools/fuzz.sh TARGET [SECONDS]; targets:" $targets >&2
  exit 2
fi
target=$1
seconds=${2:-300}
CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAP_SANITIZE=ON -DKAP_FUZZ=ON >/dev/null
cmake --build build-clang --target "fuzz_$target"
mkdir -p "build-clang/fuzz/corpus/$target" "fuzz/corpus/$target"
exec "build-clang/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=1536 \
  -print_final_stats=1 -artifact_prefix=build-clang/fuzz/ \
  "build-clang/fuzz/corpus/$target" "fuzz/corpus/$target"
