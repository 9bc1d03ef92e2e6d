#!/usr/bin/env bash
# Installs every Debian package KAP needs to build, run and test.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends \
  g++ cmake ninja-build pkg-config ca-certificates \
  libncurses-dev libssl-dev libpng-dev libgif-dev console-data \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libvterm-dev libpcre2-dev \
  dpkg-dev man-db groff-base bsdutils \
  clang libclang-rt-14-dev clang-format tmux socat ser2net python3 python3-serial python3-websockets python3-yaml locales \
  inetutils-telnetd \
  dosbox xvfb xdotool chromium chromium-driver python3-selenium >/dev/null
# node's ws, a WebSocket server the tests run against. A node that brings
# its own npm (as some installs do) is kept: Debian's npm would replace it.
command -v npm >/dev/null || $sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
(cd "$(dirname "$0")/../tests/peers" && npm ci --no-audit --no-fund --silent)
