#!/usr/bin/env bash
# The whole test suite on a loaded machine: N runs on two cores
# (taskset -c 0,1) and N on every core, each with every core of the machine
# also kept busy by a CPU loop of this script's own.  Prints each run's ctest
# time and failures; exits 1 unless the suite passed in every run.
#
#   scripts/loaded-suite.sh [N] [BUILD_DIR]     N defaults to 3, BUILD_DIR to build
#   QV715_LOADED_CORES="two" scripts/loaded-suite.sh 1    only the two-core runs
#
# The build folder must be built already (scripts/test.sh builds it).  The
# test package_deb_install, which installs into the machine, is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${2:-build}
cores_wanted=${QV715_LOADED_CORES:-"two all"}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build: run scripts/test.sh first" >&2; exit 2; }
all_cores=$(nproc --all)
results=$(mktemp -d)

# One loop per core of the machine, whatever cores the tests are given:
# the tests then share every core with other work.  Started here and
# stopped by their process ids.
loops=()
stop_loops() {
    if [ ${#loops[@]} -gt 0 ]; then
        kill "${loops[@]}" 2>/dev/null || true
        wait "${loops[@]}" 2>/dev/null || true
    fi
    loops=()
}
suite=""
stop_suite() {
    if [ -n "$suite" ]; then
        kill "$suite" 2>/dev/null || true
        wait "$suite" 2>/dev/null || true
    fi
    suite=""
}
trap 'stop_suite; stop_loops; rm -rf "$results"' EXIT
trap 'exit 130' INT TERM
start_loops() {
    for _ in $(seq "$all_cores"); do
        sh -c 'while :; do :; done' &
        loops+=("$!")
    done
}

summary=()
failures=0
for cores in $cores_wanted; do
    case $cores in
        two) pin=(taskset -c 0,1); jobs=6 ;;
        all) pin=(); jobs=$((all_cores * 3)) ;;
        *) echo "unknown core set $cores (two, all)" >&2; exit 2 ;;
    esac
    for run in $(seq "$runs"); do
        out="$results/$cores-$run.txt"
        start_loops
        started=$(date +%s)
        # ctest -j as scripts/test.sh sets it: three per core it may use.
        # In the background, so that a signal to this script stops it too.
        (cd "$build" && exec "${pin[@]}" ctest -j"$jobs" --timeout 300 --output-on-failure \
            -E '^package_deb_install$' >"$out" 2>&1) &
        suite=$!
        wait "$suite" || true
        suite=""
        ended=$(date +%s)
        stop_loops
        failed=$(awk 'f && !/^[[:space:]]/ {f = 0} /^The following tests FAILED:/ {f = 1; next} f && /^[[:space:]]+[0-9]+ - / {sub(/^[[:space:]]+[0-9]+ - /, ""); printf "%s; ", $0}' "$out")
        skipped=$(grep -c '\*\*\*Skipped' "$out" || true)
        total=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec/\1/p' "$out")
        verdict=$(grep -E '^[0-9]+% tests passed' "$out" || echo "ctest did not finish")
        line="$cores cores run $run: ctest ${total:-?} s (wall $((ended - started)) s), $verdict, $skipped skipped; failed: ${failed:-none}"
        echo "$line"
        if [ -n "$failed" ] || ! grep -q '^100% tests passed' "$out"; then
            failures=$((failures + 1))
        fi
        summary+=("$line")
        cp "$out" "$build/loaded-suite-$cores-$run.log"
    done
done
echo
echo "Summary (every core also busy with a CPU loop; logs in $build/loaded-suite-*.log):"
printf '  %s\n' "${summary[@]}"
# The exit status: 0 when every run passed.
[ "$failures" -eq 0 ]
