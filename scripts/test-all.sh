#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build with
# warnings as errors, a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, a build with ThreadSanitizer, the CUPS backend
# against a private cupsd, the fuzz targets, and the Windows cross build with
# its Wine tests. Every stage runs: a tool that is missing after the install
# step fails the run rather than leaving a stage out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --all
jobs=$(nproc 2>/dev/null || echo 2)

# The tools of the stages that would otherwise be left out, checked before
# anything is built: the Windows stage's compiler and Wine, and the browser
# without which the preview's browser test reports itself skipped.
for tool in x86_64-w64-mingw32-g++-win32 wine chromium; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-all.sh: $tool is missing after scripts/install-deps.sh --all;" \
      "its stage cannot run" >&2
    exit 1
  fi
done

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTMON_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DCUTMON_WERROR=ON -DCUTMON_SANITIZE=ON -DCUTMON_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# ThreadSanitizer on the tests of the entry points, the POSIX platform and
# the allocation gateway, the thread stress test among them, and on the
# differential tests, whose fast runs split the page's stages over threads
# (fewer jobs than in the release run: the sanitizer is slow); a report fails
# the run.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTMON_WERROR=ON -DCUTMON_TSAN=ON -DCUTMON_BENCH=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 CUTMON_DIFF_PAGES=60 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(monitor_|common_|differential_)'

# The CUPS backend through a private cupsd of its own (127.0.0.1 and a socket
# in a temporary folder, stopped by its pid; a system cupsd is not touched).
bash tests/cups/cups_end_to_end.sh build/release

# The libFuzzer targets (clang, build/fuzz), each run for a minute on a copy of
# its seed corpus; any finding fails the run.
bash fuzz/run-fuzzers.sh 60

# The Windows DLL, cross-built with mingw-w64, and its tests under Wine.
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTMON_WERROR=ON
cmake --build build/windows -j "$jobs"
ctest --test-dir build/windows --output-on-failure
