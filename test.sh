#!/usr/bin/env bash
# Sets everything up and runs every test. Exits non-zero on any failure.
#   ./test.sh            everything
#   ./test.sh -L unit    only the tests with that CTest label (passed on to ctest)
# WENDLOW_JOBS=N limits parallel builds and tests (default: the number of CPUs).
#
# Build directories, each with a configuration of its own, so that none undoes another
# (nor ./run.sh's build-app/):
#   build/       the application, its tests and benchmarks (RelWithDebInfo)
#   build-asan/  the unit and integration tests under AddressSanitizer and UBSan
#   build-fuzz/  the fuzzers (clang's libFuzzer, with both sanitizers)
set -euo pipefail
cd "$(dirname "$0")"

section() {
  printf '\n==> %s\n' "$*"
}

section "Packages for building, running and testing"
./scripts/install-deps --test

jobs=${WENDLOW_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

configure() {
  local directory=$1
  shift
  cmake -S . -B "$directory" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

section "Building build/: the application and all its tests"
configure build
cmake --build build

section "Building build-asan/: unit and integration tests with the sanitizers"
configure build-asan -DWENDLOW_SANITIZE=ON
cmake --build build-asan --target unit_tests integration_tests

section "Building build-fuzz/: the fuzzers"
CC=clang CXX=clang++ configure build-fuzz -DWENDLOW_FUZZ=ON
cmake --build build-fuzz --target receive_fuzzer announced_url_fuzzer dialog_request_fuzzer

# GTK and WebKit tests need a display; CI has none, so the run gets a virtual one with its
# own session bus (the end-to-end and desktop tests start their own display for each case).
# The bus daemon's notes on every service it starts go to a log file, not between the results.
in_virtual_session() {
  xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session --dbus-daemon="$PWD/tests/quiet-dbus-daemon" -- "$@"
}
export WENDLOW_BUS_LOG="$PWD/build/session-bus.log"

failed=()

section "Unit, integration, server and desktop tests"
in_virtual_session env G_DEBUG=fatal-criticals \
  ctest --test-dir build --output-on-failure -j "$jobs" -LE e2e "$@" || failed+=("tests in build/")

# The end-to-end scenarios start and stop whole sessions of processes; they run on their own,
# two modules at a time, so that nothing else competes with them for the machine.
section "End-to-end scenarios"
ctest --test-dir build --output-on-failure -j 2 -L e2e "$@" || failed+=("end-to-end scenarios")

# The web process cannot load a sanitized extension, so the sanitized tests use the plain one.
# GTK and WebKit keep allocations for the life of the process: leak reports would be noise.
section "Unit and integration tests under the sanitizers"
# The output-order stress test runs its 1,000 rounds in the plain build above (about 10 s);
# sanitized, where each round costs four times as much, 250 rounds.
in_virtual_session env G_DEBUG=fatal-criticals WENDLOW_WEB_EXTENSION_DIR="$PWD/build/webextension" \
  WENDLOW_TEST_STRESS_ROUNDS=250 \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|integration' || failed+=("sanitized tests")

section "Short fuzzing runs"
env G_DEBUG=fatal-criticals ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz || failed+=("fuzzers")

if [ ${#failed[@]} -ne 0 ]; then
  section "Failed: $(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')"
  exit 1
fi
section "Every test passed"
