#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests on the simulated PC,
# the hosted driver against the device simulator, and the DOS program in DOSBox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV715_WERROR=ON -DQV715_BUILD_TESTS=ON
cmake --build build -j"$(nproc)"
cd build
# Most tests spend their time waiting out a limit of the exchange, at a small
# part of a core (a DOSBox run takes about a fifth of one): three at a time
# per core keeps a two-core machine busy without starving the time windows.
# nproc counts the cores this process may use (taskset included).
ctest --output-on-failure -j"$(( $(nproc) * 3 ))" --timeout 300
