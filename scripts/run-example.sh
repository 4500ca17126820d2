#!/usr/bin/env bash
# Installs what is missing, builds the `cutmon` command and translates the
# bundled example job, printing where the output went.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --example
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/example -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCUTMON_BENCH=OFF >/dev/null
cmake --build build/example -j "$jobs" --target cutmon

out=build/example/squares-and-circle.out
build/example/tools/cutmon translate examples/squares-and-circle.job -o "$out" --yes
echo "Translated examples/squares-and-circle.job with build/example/tools/cutmon;"
echo "the bytes the plotter would receive are in $out:"
echo
cat "$out"
