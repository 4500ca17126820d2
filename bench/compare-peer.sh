#!/usr/bin/env bash
# Compares cutmon with the npm package optimize-paths, a greedy path optimizer,
# on one page of random 5-unit segments (200,000 unless FIGURES is given):
# builds page_bench and the cutmon command, writes the page as a job file,
# times the whole `cutmon translate` of that job into a file (reading,
# joining, ordering, emission, writing, in one process) and optimize-paths' reorder() alone on the same
# segments, and prints both. optimize-paths is installed with npm into
# bench/peer/node_modules, a folder of its own, never into the library.
#   bench/compare-peer.sh [FIGURES]
# BUILD_DIR names the build (default build/release, the build of
# scripts/test-all.sh; configured as that release build when it does not
# exist yet). The pen-up travel of both orders is printed too (cutmon's from
# `cutmon stats`, outside the timing), so that the times are read with what
# each order achieves.
set -euo pipefail
cd "$(dirname "$0")/.."

figures=${1:-200000}
build=${BUILD_DIR:-build/release}
for tool in cmake node npm; do
  command -v "$tool" >/dev/null || { echo "compare-peer: $tool is missing" >&2; exit 1; }
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTMON_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target page_bench cutmon >/dev/null

if [ ! -f bench/peer/node_modules/optimize-paths/package.json ]; then
  (cd bench/peer && npm install --no-audit --no-fund >/dev/null)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
job=$work/segments.job
"$build/bench/page_bench" --write-job RandomSegments "$figures" "$job"

start=$(date +%s%N)
"$build/tools/cutmon" translate "$job" -o "$work/segments.cut" --yes
stop=$(date +%s%N)
cutmon_ms=$(( (stop - start) / 1000000 ))

travel=$("$build/tools/cutmon" stats "$job" --json |
  node -e 'let t = ""; process.stdin.on("data", (d) => (t += d)).on("end", () =>
    console.log(Math.round(JSON.parse(t).job.travelCuttingOrder)))')

echo "cutmon translate of $figures segments, the whole job in one process: $cutmon_ms ms"
echo "pen-up travel: $travel units in cutmon's cutting order"
node bench/peer/reorder-segments.mjs "$job"
