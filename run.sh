#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the app on the bundled server.
# Installs only what building and running need and builds only the application, into
# build-app/ (./test.sh builds the tests into build/, so neither undoes the other).
# Without a display (no $DISPLAY, no $WAYLAND_DISPLAY) it runs it once under a virtual one
# and saves a screenshot to build-app/screenshot.png instead.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

cmake -S . -B build-app -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-app

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec ./scripts/first-run ./build-app/wendlow build-app/screenshot.png
fi
exec ./build-app/wendlow "$@"
