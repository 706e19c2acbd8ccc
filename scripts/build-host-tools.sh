#!/usr/bin/env bash
# Installs what is missing, builds qv715dos and qv715-device, and prints the
# build directory.  QV715_BUILD_DIR chooses it (default: build).
#
#   build=$(scripts/build-host-tools.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${QV715_BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac

scripts/install-deps.sh --demo >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target qv715dos qv715-device >/dev/null
echo "$build"
