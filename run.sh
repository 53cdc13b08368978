#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the app on the bundled server.
# Without a display (no $DISPLAY, no $WAYLAND_DISPLAY) it runs it once under a virtual one
# and saves a screenshot to build/screenshot.png instead.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec ./scripts/first-run ./build/wendlow build/screenshot.png
fi
exec ./build/wendlow "$@"
