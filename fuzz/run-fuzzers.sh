#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 in a build folder of their own and
# runs them, all at once, each for SECONDS (default 60) on a copy of its seed
# corpus, so that the corpus in the repository is never changed. Exits
# non-zero on any finding (a crash, a sanitizer report, a broken invariant, a
# leak, a time-out or running out of memory); the input that caused it is
# kept in the run folder, whose path is printed.
#
#   fuzz/run-fuzzers.sh [SECONDS] [TARGET...]
#
# Targets: fuzz_job fuzz_page_split fuzz_output_reader fuzz_input_analysis
# (default: all). Environment: BUILD_DIR (default build/fuzz), FUZZ_RUN_DIR
# (default a new folder in /tmp), FUZZ_WORKERS (processes per target,
# default 1), FUZZ_FLAGS (more libFuzzer flags).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_job fuzz_page_split fuzz_output_reader fuzz_input_analysis)
fi
build=${BUILD_DIR:-build/fuzz}
workers=${FUZZ_WORKERS:-1}
run=${FUZZ_RUN_DIR:-$(mktemp -d /tmp/cutmon-fuzz.XXXXXX)}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCUTMON_WERROR=ON -DCUTMON_FUZZ=ON -DBUILD_TESTING=OFF -DCUTMON_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
build=$(cd "$build" && pwd)
mkdir -p "$run"
run=$(cd "$run" && pwd)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$run/$t/corpus" "$run/$t/findings"
  cp fuzz/corpus/"$t"/* "$run/$t/corpus/"
  parallel=()
  if [ "$workers" -gt 1 ]; then parallel=(-jobs="$workers" -workers="$workers"); fi
  # With -jobs each worker logs to fuzz-N.log in the working folder.
  (cd "$run/$t" && exec "$build/fuzz/$t" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/$t/findings/" \
    "${parallel[@]}" ${FUZZ_FLAGS:-} corpus >"$run/$t/log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  logs=("$run/$t/log")
  if [ "$workers" -gt 1 ]; then logs=("$run/$t"/fuzz-*.log); fi
  findings=$(find "$run/$t/findings" -type f | wc -l)
  last=$(grep -h -E '^#[0-9]+' "${logs[@]}" | tail -n 1 || true)
  echo "$t: exit $status, $findings finding(s); ${last:-no progress line}"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    tail -n 40 "${logs[@]}"
    ls -l "$run/$t/findings"
  fi
done
echo "fuzz run folder: $run"
exit "$failed"
