#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the app on the bundled server.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

exec ./build/wendlow "$@"
