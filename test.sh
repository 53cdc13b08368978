#!/usr/bin/env bash
# Sets everything up and runs every test. Exits non-zero on any failure.
#   ./test.sh            everything
#   ./test.sh -L unit    only the tests with that CTest label (passed on to ctest)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

jobs=$(nproc)

# The application and all its tests.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

# The unit and integration tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_SANITIZE=ON
cmake --build build-asan --target unit_tests integration_tests

# Short runs of the fuzzers (clang's libFuzzer, with both sanitizers).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_FUZZ=ON
cmake --build build-fuzz --target receive_fuzzer announced_url_fuzzer dialog_request_fuzzer

# GTK and WebKit tests need a display; CI has none, so the run gets a virtual one with its
# own session bus (the end-to-end tests start their own display for every scenario).
in_virtual_session() {
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"
}

status=0
in_virtual_session env G_DEBUG=fatal-criticals \
  ctest --test-dir build --output-on-failure -j "$jobs" -LE e2e "$@" || status=1

# The end-to-end scenarios start and stop whole sessions of processes; they run on their own,
# two modules at a time, so that nothing else competes with them for the machine.
ctest --test-dir build --output-on-failure -j 2 -L e2e "$@" || status=1

# The web process cannot load a sanitized extension, so the sanitized tests use the plain one.
# GTK and WebKit keep allocations for the life of the process: leak reports would be noise.
# The output-order stress test runs its 1,000 rounds in the plain build above (about 10 s);
# sanitized, where each round costs four times as much, 250 rounds.
in_virtual_session env G_DEBUG=fatal-criticals WENDLOW_WEB_EXTENSION_DIR="$PWD/build/webextension" \
  WENDLOW_TEST_STRESS_ROUNDS=250 \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|integration' || status=1

env G_DEBUG=fatal-criticals ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz || status=1

exit $status
