#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests on the simulated PC,
# the hosted driver against the device simulator, and the DOS program in DOSBox.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV715_WERROR=ON
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(( $(nproc) > 8 ? $(nproc) : 8 ))" --timeout 300
