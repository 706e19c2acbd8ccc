#!/usr/bin/env bash
# Runs every fuzz target long: scripts/fuzz.sh [BUILD_DIR] [RUNS]
# (default build, 10000000 executions a target).  At most four fuzzing
# processes at a time: the two fast targets first with one each and the
# reception target with two; then the command-file target with two.  The
# corpora grow in BUILD_DIR/fuzz-long/<target>; findings are kept there as
# crash-*; each target's log ends with its executions.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10000000}
root=$PWD
bin=$build/tests/fuzz/clang
for t in command_file reception nullmodem com_mapping; do
  [ -x "$bin/${t}_fuzz" ] || { echo "no $bin/${t}_fuzz: build first" >&2; exit 1; }
done
bin=$(cd "$bin" && pwd)
mkdir -p "$build/fuzz-long"
out=$(cd "$build/fuzz-long" && pwd)

# fuzz TARGET WORKERS: RUNS executions in all, shared by the workers.
fuzz() {
  local t=$1 workers=$2
  mkdir -p "$out/$t/corpus"
  (cd "$out/$t" &&
    "$bin/${t}_fuzz" -jobs="$workers" -workers="$workers" -runs=$(( runs / workers )) \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$PWD/" \
      corpus "$root/tests/fuzz/corpus/$t" > run.log 2>&1; echo "exit $?" >> run.log)
}

summary() {
  local t=$1 execs=0
  for f in "$out/$t"/fuzz-*.log "$out/$t"/run.log; do
    [ -f "$f" ] || continue
    n=$(awk '/stat::number_of_executed_units:/ { s += $2 } END { print s + 0 }' "$f")
    execs=$(( execs + n ))
  done
  local found
  found=$(ls "$out/$t" | grep -c '^crash-\|^leak-\|^timeout-\|^oom-' || true)
  echo "$t: $execs executions, $found findings"
}

fuzz reception 2 &
reception=$!
( fuzz nullmodem 1; fuzz com_mapping 1 ) &
fast=$!
wait $fast
fuzz command_file 2
wait $reception
for t in command_file reception nullmodem com_mapping; do summary "$t"; done
