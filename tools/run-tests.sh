#!/usr/bin/env bash
# Builds KAP with AddressSanitizer and UndefinedBehaviorSanitizer, checks that
# the program's folders still build freestanding, and runs every test (unit
# tests, then the end-to-end tests of the built binary). Then builds it all
# again with clang, warnings as errors too, and runs each fuzz target for a
# few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/check-format.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAP_SANITIZE=ON >/dev/null
cmake --build build-test
cmake --build build-test --target kap_freestanding
cd build-test
ctest --output-on-failure --timeout 300 -j "$(nproc)"
cd ..
CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAP_SANITIZE=ON \
  -DKAP_FUZZ=ON >/dev/null
cmake --build build-clang
cmake --build build-clang --target kap_freestanding
cd build-clang
ctest -L fuzz --output-on-failure -j "$(nproc)"
