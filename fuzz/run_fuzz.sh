#!/bin/sh
# Runs every fuzz target for a bounded time and prints one line per target:
# executions, corpus size and whether anything was found.
#   run_fuzz.sh <fuzz build dir> <seconds per target> [parallel runs]
# Findings land in <build dir>/fuzz/artifacts/<target>-crash-... (or leak-, timeout-, oom-).
set -u
build=$1
seconds=$2
parallel=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
out=$build/fuzz
targets="ipc_request script_message shell_scheme user_dirs url_pattern desktop_entry"
mkdir -p "$out/artifacts" "$out/logs"

run_one() {
  name=$1
  mkdir -p "$out/corpus/$name"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name-" "$out/corpus/$name" "$here/seeds/$name" \
    >"$out/logs/$name.log" 2>&1
  echo $? >"$out/logs/$name.rc"
}

running=0
for name in $targets; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait
    running=0
  fi
done
wait

status=0
for name in $targets; do
  rc=$(cat "$out/logs/$name.rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log" | tail -n 1)
  corpus=$(find "$out/corpus/$name" -type f | wc -l)
  if [ "$rc" -eq 0 ]; then
    result="nothing found"
  else
    result="FOUND (exit $rc): see $out/logs/$name.log"
    status=1
  fi
  printf 'fuzz %-15s %6ss  %10s execs  corpus %5s  %s\n' "$name" "$seconds" "${execs:-?}" "$corpus" "$result"
done
exit $status
