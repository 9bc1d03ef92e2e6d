#!/usr/bin/env bash
# Builds KAP with AddressSanitizer and UndefinedBehaviorSanitizer, checks that
# the program's folders still build freestanding, and runs every test (unit
# tests, then the end-to-end tests of the built binary).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/check-format.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAP_SANITIZE=ON >/dev/null
cmake --build build-test
cmake --build build-test --target kap_freestanding
cd build-test
ctest --output-on-failure --timeout 300 -j "$(nproc)"
