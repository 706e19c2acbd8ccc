#!/usr/bin/env bash
# Builds the hosted driver, the device simulator and the wait latency bench,
# measures whole runs over the TCP line and the bus's wait (see
# host_bench.py), whole runs over the RFC 2217 line (see rfc2217_bench.py),
# the simulator's CPU beside the driver's (see device_cpu_bench.py), the
# Python package's part of an exchange (python_bench.py) and the lock wait
# (lock_wait_bench.py); the figures replace those between the markers of
# docs/figures.md.
#
#   bench/host/run-bench.sh [--repeats N]
# QV715_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh >&2
build=$(scripts/build-host-tools.sh)
cmake --build "$build" -j"$(nproc)" --target qv715-wait-latency qv715-paced-sender qv715-poll-read-floor >/dev/null
python3 bench/host/host_bench.py \
  --driver "$build/src/platform/linux/qv715dos" \
  --device "$build/tools/qv715-device/qv715-device" \
  --wait-latency "$build/bench/host/qv715-wait-latency" \
  --poll-read-floor "$build/bench/host/qv715-poll-read-floor" \
  --readme docs/figures.md --command-line "bench/host/run-bench.sh${*:+ $*}" "$@"
python3 bench/host/rfc2217_bench.py \
  --driver "$build/src/platform/linux/qv715dos" \
  --device "$build/tools/qv715-device/qv715-device" \
  --readme docs/figures.md --command-line "bench/host/run-bench.sh${*:+ $*}" "$@"
python3 bench/host/device_cpu_bench.py \
  --driver "$build/src/platform/linux/qv715dos" \
  --device "$build/tools/qv715-device/qv715-device" \
  --paced-sender "$build/bench/host/qv715-paced-sender" \
  --readme docs/figures.md --command-line "bench/host/run-bench.sh${*:+ $*}" "$@"
python3 bench/host/python_bench.py \
  --driver "$build/src/platform/linux/qv715dos" \
  --device "$build/tools/qv715-device/qv715-device" \
  --readme docs/figures.md
python3 bench/host/lock_wait_bench.py \
  --driver "$build/src/platform/linux/qv715dos" \
  --device "$build/tools/qv715-device/qv715-device" \
  --readme docs/figures.md --command-line "bench/host/run-bench.sh${*:+ $*}" "$@"
