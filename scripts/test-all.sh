#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build with
# warnings as errors, a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, a build with ThreadSanitizer, and the Windows
# cross build with its Wine tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --all
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTMON_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DCUTMON_WERROR=ON -DCUTMON_SANITIZE=ON -DCUTMON_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# ThreadSanitizer on the tests of the entry points, the platform stand-in and
# the allocation gateway, the thread stress test among them; a report fails
# the run.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTMON_WERROR=ON -DCUTMON_TSAN=ON -DCUTMON_BENCH=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(monitor_|common_)'

# The CUPS backend through a private cupsd of its own (127.0.0.1 and a socket
# in a temporary folder, stopped by its pid; a system cupsd is not touched).
bash tests/cups/cups_end_to_end.sh build/release

# The libFuzzer targets (clang, build/fuzz), each run for a minute on a copy of
# its seed corpus; any finding fails the run.
bash fuzz/run-fuzzers.sh 60

# The Windows DLL, cross-built with mingw-w64, and its tests under Wine
# (the install step above provides both).
if command -v x86_64-w64-mingw32-g++-win32 >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTMON_WERROR=ON
  cmake --build build/windows -j "$jobs"
  ctest --test-dir build/windows --output-on-failure
fi
