#!/usr/bin/env bash
# Runs every fuzz target long: scripts/fuzz.sh [BUILD_DIR] [RUNS]
# (default build, 10000000 executions a target).  Four fuzzing processes at
# a time, no more: two for the reception target; one for half of the
# command-file target's runs and then the Telnet parser; one for the
# null-modem, COM-mapping, Telnet negotiation and tick-clock targets and
# then the command-file target's other half.  The corpora grow
# in BUILD_DIR/fuzz-long/<target>/corpus, findings are kept beside them as
# crash-*, and the last lines give each target's executions and findings.
# QV715_FUZZ_KNOWN_FAULTS (see tests/fuzz/reception_fuzz.cpp) is passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10000000}
root=$PWD
targets="command_file reception nullmodem com_mapping telnet telnet_negotiation tick_clock"
bin=$build/tests/fuzz/clang
for t in $targets; do
  [ -x "$bin/${t}_fuzz" ] || { echo "no $bin/${t}_fuzz: build first" >&2; exit 1; }
done
bin=$(cd "$bin" && pwd)
mkdir -p "$build/fuzz-long"
out=$(cd "$build/fuzz-long" && pwd)

# fuzz TARGET PART WORKERS MAX_LEN RUNS: RUNS executions shared by WORKERS
# processes, on inputs of at most MAX_LEN bytes (enough for each target: the
# reception target makes its long replies of its own).  The parts of one
# target share its corpus.
fuzz() {
  local t=$1 part=$2 workers=$3 max_len=$4 n=$5
  mkdir -p "$out/$t/corpus" "$out/$t/$part"
  (cd "$out/$t/$part" &&
    "$bin/${t}_fuzz" -jobs="$workers" -workers="$workers" -runs=$(( n / workers )) \
      -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/$t/" \
      "$out/$t/corpus" "$root/tests/fuzz/corpus/$t" > run.log 2>&1; echo "exit $?" >> run.log)
}

summary() {
  local t=$1
  local execs
  execs=$(cat "$out/$t"/*/fuzz-*.log | awk '/stat::number_of_executed_units:/ { s += $2 } END { print s + 0 }')
  local found
  found=$(ls "$out/$t" | grep -c '^crash-\|^leak-\|^timeout-\|^oom-' || true)
  echo "$t: $execs executions, $found findings"
}

fuzz reception 1 2 512 "$runs" &
reception=$!
(fuzz command_file 1 1 1024 $(( runs / 2 )) && fuzz telnet 1 1 1024 "$runs") &
command_file=$!
fuzz nullmodem 1 1 256 "$runs"
fuzz com_mapping 1 1 128 "$runs"
fuzz telnet_negotiation 1 1 1024 "$runs"
fuzz tick_clock 1 1 1024 "$runs"
fuzz command_file 2 1 1024 $(( runs - runs / 2 ))
wait $command_file
wait $reception
for t in $targets; do summary "$t"; done
