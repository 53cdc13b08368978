#!/usr/bin/env bash
# Sets everything up and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

# GTK and WebKit tests need a display; CI has none, so give the whole run a virtual one
# with its own session bus (the end-to-end tests start their own displays per scenario).
jobs=$(nproc)
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  env G_DEBUG=fatal-criticals ctest --test-dir build --output-on-failure -j "$jobs" "$@"
