#!/usr/bin/env bash
# One short fuzz run: TARGET SEEDS WORKDIR RUNS.  New inputs go to WORKDIR,
# never into the seed corpus; a finding is kept there as crash-*.
set -euo pipefail
target=$1 seeds=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work/corpus"
exec "$target" -runs="$runs" -seed=1 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds"
