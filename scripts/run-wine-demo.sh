#!/usr/bin/env bash
# One exchange of qv715dos.exe under wine against the device simulator over
# TCP, in a folder of its own; prints the status file.  Needs the build's wine
# prefix: `ctest -R wine.prefix` in BUILD makes it.
#   scripts/run-wine-demo.sh [BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
export QV715_WINE_PREFIX="$build/tests/wine/prefix" QV715_WINE_EXE="$build/windows/qv715dos.exe"
[ -e "$QV715_WINE_PREFIX/system.reg" ] || python3 "$here/tests/wine/make_prefix.py"
work="$(mktemp -d)"
"$build/tools/qv715-device/qv715-device" --listen 127.0.0.1:0 --port-file "$work/port" --accept-timeout 30 >"$work/device.trace" &
device=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
printf 'ab\r\nc\r\n' > "$work/qv715.cmd"
cd "$work"
QV715_COM1="tcp:127.0.0.1:$(cat port)" QV715_COM2=tcp:127.0.0.1:9 QV715_COM3=tcp:127.0.0.1:9 \
  QV715_COM4=tcp:127.0.0.1:9 QV715_LOCK_DIR="$work" "$here/tests/wine/wine_driver.py" 1
wait "$device" || true
cat qv715.sts
