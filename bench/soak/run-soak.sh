#!/usr/bin/env bash
# Builds what the soak bench needs and runs it (see soak.py):
#   bench/soak/run-soak.sh [--seed N] [--hosted 1000] [--faults 200] [--dosbox 200] [--jobs 4]
# QV715_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QV715_BUILD_DIR:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j4 --target qv715dos qv715-device qv715dos_com > /dev/null
exec python3 bench/soak/soak.py --build "$build" "$@"
