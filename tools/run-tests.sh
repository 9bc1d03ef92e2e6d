#!/usr/bin/env bash
# Builds KAP with AddressSanitizer and UndefinedBehaviorSanitizer, checks that
# the program's folders still build freestanding, builds KAP.EXE for DOS, and
# runs every test (unit tests, the end-to-end tests of the built binary, and
# KAP.EXE in DOSBox). Then builds it all again with clang and runs each fuzz
# target for a few seconds, and builds a Release as a packager would. Every
# build here treats warnings as errors; a user's or a packager's does not.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/check-format.sh
strict=-DKAP_WERROR=ON
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAP_SANITIZE=ON $strict >/dev/null
cmake --build build-test
cmake --build build-test --target kap_freestanding
# KAP.EXE for DOS with gcc (run in DOSBox by the dos_dosbox test) and clang.
cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/i386-dos.cmake $strict >/dev/null
cmake --build build-dos
cmake -S . -B build-dos-clang -DCMAKE_TOOLCHAIN_FILE=cmake/i386-dos.cmake -DCMAKE_CXX_COMPILER=clang++ \
  $strict >/dev/null
cmake --build build-dos-clang
export KAP_DOS_REQUIRED=1
(cd build-test && ctest --output-on-failure --timeout 300 -j "$(nproc)")
CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAP_SANITIZE=ON \
  -DKAP_FUZZ=ON $strict >/dev/null
cmake --build build-clang
cmake --build build-clang --target kap_freestanding
(cd build-clang && ctest -L fuzz --output-on-failure -j "$(nproc)")
# What a packager builds: the default options, optimised.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release $strict >/dev/null
cmake --build build-release
