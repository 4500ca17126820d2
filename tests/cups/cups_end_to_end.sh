#!/usr/bin/env bash
# Jobs printed through a private cupsd to the cutmon backend, each compared
# byte for byte with `cutmon translate` on the same settings; the job's and
# the printer's states are read from the scheduler. Needs root (cupsd runs
# the backend as lp) and Debian's cups-daemon and cups-client.
#   tests/cups/cups_end_to_end.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: cups_end_to_end.sh BUILD_DIR}" && pwd)
backend=$build/tools/cutmon_cups_backend
cutmon=$build/tools/cutmon
source "$src/tests/cups/private_cupsd.sh"

work=$(mktemp -d /tmp/cutmon-cups.XXXXXX)
reader_pid=
cleanup() {
  [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null || true
  stop_private_cupsd
  if [ -z "${KEEP_CUPS_TEST:-}" ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

start_private_cupsd "$work/cupsd" "$backend"
# The plotter command type: CUPS of itself does not know it.
install -m 0644 "$src/tools/cutmon.types" "$work/cupsd/conf/cutmon.types"
stop_private_cupsd
start_private_cupsd "$work/cupsd" "$backend"
dev=$work/dev
mkdir -p "$dev"
chown lp:lp "$dev"
chmod 0755 "$work" "$dev"

# ---- the jobs ----------------------------------------------------------
jobs_dir=$work/jobs
mkdir -p "$jobs_dir"
chmod 0755 "$jobs_dir"
cp "$src/examples/squares-and-circle.job" "$src/examples/pass-through.job" "$jobs_dir/"
body='H J1 M0,0,D3000,0,3000,3000,0,3000,0,0 M1000,1000,D2000,1000,2000,2000,1000,2000,1000,1000'
body+=' J2 M5000,5000,D6000,6000 TT0 J1 M200,200,D400,200,400,400,200,400,200,200'
body+=' M100,100,D500,100,500,500,100,500,100,100 TT0 J2 M7000,7000,D7100,7000 J1 M10,10,D20,20 '
# ETX and bytes 0x80-0xFF among the commands.
printf 's,%s\003\351\377%s' "$body" "M9000,9000,D9100,9100 TT0" > "$jobs_dir/pages.job"
printf 's,c0%s' "$body" > "$jobs_dir/controller.job"
printf 's,%s' "$body" > "$jobs_dir/same-body.job"
printf 'IN;SP1;PU0,0;PD100,100;\003\200\377 no header at all\n' > "$jobs_dir/raw.plt"
head -c 300000 /dev/urandom > "$jobs_dir/binary.bin"
chmod 0644 "$jobs_dir"/*

expected() {  # JOB [cutmon translate options]; the bytes on stdout
  local job=$1
  shift
  "$cutmon" translate "$job" "$@" -o -
}

# Waits until the job has left the queue (or is stopped), then prints its
# state as the scheduler has it.
wait_job() {
  local id=$1 i s
  for i in $(seq 1 300); do
    s=$(job_state "$id" || true)
    case "$s" in 7* | 8* | 9*) break ;; esac
    sleep 0.1
  done
  echo "$s"
}

submit() {  # QUEUE lp-args...: the job's id
  local q=$1 out
  shift
  out=$(lp -d "$q" "$@")
  echo "$out" | sed -n 's/^request id is [^-]*-\([0-9]*\) .*/\1/p'
}

new_queue() {  # NAME DEVICE [lpadmin options]
  local name=$1 device=$2
  shift 2
  lpadmin -p "$name" -E -v "cutmon:$device" -P "$src/tools/cutmon.ppd" "$@" 2>/dev/null
}

new_device() {  # PATH: an empty plain file that lp may write
  : > "$1"
  chown lp:lp "$1"
}

# Prints JOB to QUEUE (whose device is DEVICE) with LP_ARGS and compares the
# device's bytes with EXPECTED.
check_job() {
  local what=$1 queue=$2 device=$3 expect=$4
  shift 4
  new_device "$device"
  local id st
  id=$(submit "$queue" "$@")
  st=$(wait_job "$id")
  if [ "${st%% *}" != 9 ]; then
    fail "$what: job $id ended in state '$st', not completed (9)"
  elif ! cmp -s "$device" "$expect"; then
    fail "$what: the device's bytes differ from cutmon translate's ($(wc -c < "$device") against $(wc -c < "$expect"))"
  else
    pass "$what"
  fi
}

new_queue cutter "$dev/out" -o printer-error-policy=abort-job
exp=$work/expected
mkdir -p "$exp"

# ---- formats: -o raw, auto-typed, and every type the PPD lists ------------
for j in squares-and-circle.job pages.job pass-through.job raw.plt binary.bin; do
  expected "$jobs_dir/$j" --yes > "$exp/$j"
  check_job "$j, -o raw" cutter "$dev/out" "$exp/$j" -o raw "$jobs_dir/$j"
  check_job "$j, typed by CUPS" cutter "$dev/out" "$exp/$j" "$jobs_dir/$j"
done
for f in application/vnd.cups-raw application/octet-stream text/plain application/vnd.hp-HPGL; do
  check_job "pages.job as $f" cutter "$dev/out" "$exp/pages.job" -o "document-format=$f" \
    "$jobs_dir/pages.job"
done
if lp -d cutter -o document-format=image/png "$jobs_dir/raw.plt" >/dev/null 2>&1; then
  fail "a type the PPD does not list (image/png) was accepted"
else
  pass "a type the PPD does not list is refused"
fi
# What CUPS pipes into the backend is one copy of a stream, whatever the
# copies asked (CUPS itself hands over a file, so the backend is run here as
# CUPS runs it after a filter).
new_device "$dev/out"
DEVICE_URI="cutmon:$dev/out" "$backend" 1 user title 2 "" < "$jobs_dir/pages.job" 2>/dev/null &&
  cmp -s "$dev/out" "$exp/pages.job" && pass "standard input, one copy" ||
  fail "standard input: the device's bytes differ from one copy"

# ---- settings: job options, queue defaults, PPD defaults ---------------------
for o in "sort-mode 0" "sort-mode 2" "sort-mode 5" "same-point 0" "same-point 10" "same-block 0" \
  "same-block 50"; do
  set -- $o
  expected "$jobs_dir/pages.job" --yes "--$1" "$2" > "$exp/opt"
  check_job "-o cutmon-$1=$2" cutter "$dev/out" "$exp/opt" -o "cutmon-$1=$2" "$jobs_dir/pages.job"
done
new_queue withdefaults "$dev/out2" -o printer-error-policy=abort-job \
  -o cutmon-sort-mode=2 -o cutmon-same-block=0 -o cutmon-same-point-default=3
expected "$jobs_dir/pages.job" --yes --sort-mode 2 --same-block 0 --same-point 3 > "$exp/d1"
check_job "the PPD's and the queue's defaults" withdefaults "$dev/out2" "$exp/d1" \
  "$jobs_dir/pages.job"
expected "$jobs_dir/pages.job" --yes --sort-mode 5 --same-block 0 --same-point 3 > "$exp/d2"
check_job "a job option before the PPD's default" withdefaults "$dev/out2" "$exp/d2" \
  -o cutmon-sort-mode=5 "$jobs_dir/pages.job"
expected "$jobs_dir/pages.job" --yes --sort-mode 2 --same-block 0 --same-point 1 > "$exp/d3"
check_job "a job option before the queue's default" withdefaults "$dev/out2" "$exp/d3" \
  -o cutmon-same-point=1 "$jobs_dir/pages.job"

# ---- pages, copies, the controller's question --------------------------------
expected "$jobs_dir/pages.job" --no > "$exp/first"
[ "$(wc -c < "$exp/first")" -lt "$(wc -c < "$exp/pages.job")" ] || fail "the first page is the whole job"
check_job "cutmon-pages=first" cutter "$dev/out" "$exp/first" -o cutmon-pages=first "$jobs_dir/pages.job"
expected "$jobs_dir/controller.job" --yes > "$exp/controller"
check_job "a controller header, every page" cutter "$dev/out" "$exp/controller" \
  "$jobs_dir/controller.job"
expected "$jobs_dir/same-body.job" --no > "$exp/controller-first"
check_job "a controller header, cutmon-pages=first" cutter "$dev/out" "$exp/controller-first" \
  -o cutmon-pages=first "$jobs_dir/controller.job"
cat "$exp/pages.job" "$exp/pages.job" > "$exp/two"
check_job "two copies" cutter "$dev/out" "$exp/two" -n 2 "$jobs_dir/pages.job"
cat "$exp/pass-through.job" "$exp/pass-through.job" > "$exp/two-raw"
check_job "two copies without a header" cutter "$dev/out" "$exp/two-raw" -n 2 -o raw \
  "$jobs_dir/pass-through.job"
cmp -s "$exp/pass-through.job" "$jobs_dir/pass-through.job" || fail "pass-through.job is not passed through"

# ---- a missing device stops the queue ----------------------------------------
new_queue missing "$dev/not-there" -o printer-error-policy=abort-job
id=$(submit missing "$jobs_dir/pages.job")
for i in $(seq 1 100); do
  lpstat -p missing 2>/dev/null | grep -q disabled && break
  sleep 0.1
done
st=$(job_state "$id" || true)
if lpstat -p missing | grep -q disabled && [ "${st%% *}" = 3 ]; then
  pass "a missing device stops the queue, the job waits (state $st)"
else
  fail "a missing device: printer '$(lpstat -p missing)', job state '$st'"
fi
cancel "$id" 2>/dev/null || true

# ---- a device that takes nothing for a while, then everything -----------------
mkfifo "$dev/stall"
chown lp:lp "$dev/stall"
chmod 0660 "$dev/stall"
new_queue stall "$dev/stall" -o printer-error-policy=abort-job
head -c 400000 /dev/urandom > "$jobs_dir/big.bin"
chmod 0644 "$jobs_dir/big.bin"
# Opened but not read until told: the pipe fills and the device takes
# nothing.
(
  exec 3<"$dev/stall"
  while [ ! -e "$work/go" ]; do sleep 0.1; done
  cat <&3 > "$work/stall.out"
) &
reader_pid=$!
id=$(submit stall -o raw "$jobs_dir/big.bin")
seen=
for i in $(seq 1 100); do
  if lpstat -l -p stall | grep -q offline-report; then seen=1; break; fi
  sleep 0.1
done
[ -n "$seen" ] && pass "a device that takes nothing shows offline-report" ||
  fail "no offline-report while the device took nothing"
touch "$work/go"
st=$(wait_job "$id")
wait "$reader_pid" 2>/dev/null || true
reader_pid=
cmp -s "$work/stall.out" "$jobs_dir/big.bin" && [ "${st%% *}" = 9 ] &&
  ! lpstat -l -p stall | grep -q offline-report && pass "the stalled job is sent whole, offline-report cleared" ||
  fail "stalled job: state '$st', $(wc -c < "$work/stall.out") bytes, $(lpstat -l -p stall | tr '\n' ' ')"

# ---- cancel while the device is a slow reader ---------------------------------
mkfifo "$dev/slow"
chown lp:lp "$dev/slow"
chmod 0660 "$dev/slow"
new_queue slow "$dev/slow" -o printer-error-policy=abort-job
"$build/bench/page_bench" --write-job RandomSegments 200000 "$jobs_dir/big.job" >/dev/null 2>&1 ||
  cp "$jobs_dir/pages.job" "$jobs_dir/big.job"
chmod 0644 "$jobs_dir/big.job"
: > "$work/slow.out"
(
  exec 3<"$dev/slow"
  while :; do
    n=$(dd bs=4096 count=1 status=none <&3 | tee -a "$work/slow.out" | wc -c)
    [ "$n" -eq 0 ] && break
    sleep 0.02
  done
) &
reader_pid=$!
id=$(submit slow -o raw "$jobs_dir/big.job")
for i in $(seq 1 300); do
  [ "$(wc -c < "$work/slow.out")" -ge 100000 ] && break
  sleep 0.1
done
at_cancel=$(wc -c < "$work/slow.out")
cancel "$id"
st=$(wait_job "$id")
for i in $(seq 1 100); do kill -0 "$reader_pid" 2>/dev/null || break; sleep 0.1; done
total=$(wc -c < "$work/slow.out")
expected "$jobs_dir/big.job" --yes > "$exp/big"
stray=$(ps -eo args | grep -F "cutmon:$dev/slow" | grep -v grep || true)
if [ "${st%% *}" != 7 ]; then
  fail "cancel: the job's state is '$st', not cancelled (7)"
elif kill -0 "$reader_pid" 2>/dev/null; then
  fail "cancel: the device was not closed"
elif [ -n "$stray" ]; then
  fail "cancel: a backend is still running: $stray"
elif [ "$total" -gt $((at_cancel + 65536 + 4096)) ]; then
  fail "cancel: $((total - at_cancel)) bytes reached the device after the cancel"
elif ! cmp -s "$work/slow.out" <(head -c "$total" "$exp/big") || [ "$total" -ge "$(wc -c < "$exp/big")" ]; then
  fail "cancel: the device's $total bytes are not a beginning of the job's"
else
  pass "cancel: the backend is gone, $((total - at_cancel)) bytes after the cancel (what the device held)"
fi
reader_pid=
lpstat -p slow | grep -q disabled && fail "cancel stopped the queue" || true

# ---- discovery -------------------------------------------------------------------
mkdir -p "$work/devroot/usb"
touch "$work/devroot/usb/lp0" "$work/devroot/lp1" "$work/devroot/ttyUSB0"
list=$(CUTMON_DEVICE_ROOT=$work/devroot "$work/cupsd/serverbin/backend/cutmon")
echo "$list" | grep -q "^direct cutmon:$work/devroot/usb/lp0 \"" &&
  echo "$list" | grep -q "^direct cutmon:$work/devroot/lp1 \"" &&
  echo "$list" | grep -q "^serial cutmon:$work/devroot/ttyUSB0 \"" && pass "discovery" ||
  fail "discovery listed: $list"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures; the scheduler's log: $work/cupsd/log/error_log" >&2
  KEEP_CUPS_TEST=1
  exit 1
fi
echo "all CUPS end-to-end checks passed"
