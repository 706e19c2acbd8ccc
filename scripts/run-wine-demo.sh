#!/usr/bin/env bash
# One exchange of qv715dos.exe under wine against the device simulator over
# TCP, in a temporary folder that is removed afterwards; shows the status
# file, the exchange log and the device's trace, as scripts/run-demo.sh does.
# Needs the build's wine prefix: it is made here when there is none yet.
#   scripts/run-wine-demo.sh [BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
export QV715_WINE_PREFIX="$build/tests/wine/prefix" QV715_WINE_EXE="$build/windows/qv715dos.exe"
[ -e "$QV715_WINE_PREFIX/system.reg" ] || python3 "$here/tests/wine/make_prefix.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/qv715-wine-demo-XXXXXX")"
device=
cleanup() {
  if [ -n "$device" ]; then kill "$device" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/qv715-device/qv715-device" --listen 127.0.0.1:0 --port-file "$work/port" \
  --trace "$work/device.trace" --accept-timeout 30 &
device=$!
for _ in $(seq 500); do
  [ -s "$work/port" ] && break
  kill -0 "$device" 2>/dev/null || { echo "qv715-device did not start" >&2; exit 1; }
  sleep 0.01
done
printf 'ab\r\nc\r\n' > "$work/qv715.cmd"
cd "$work"
# Every port gets a line of its own: the others a TCP port nobody listens on.
QV715_COM1="tcp:127.0.0.1:$(cat port)" QV715_COM2=tcp:127.0.0.1:9 QV715_COM3=tcp:127.0.0.1:9 \
  QV715_COM4=tcp:127.0.0.1:9 QV715_LOCK_DIR="$work" QV715_LOG=qv715.log \
  "$here/tests/wine/wine_driver.py" 1
wait "$device" || true
device=
echo "== qv715.sts"
if [ -f qv715.sts ]; then tr -d '\r' <qv715.sts; else echo "(no status file)"; fi
echo "== qv715.log (the exchange log)"
if [ -f qv715.log ]; then tr -d '\r' <qv715.log; else echo "(no log)"; fi
echo "== device trace (ms since the driver connected)"
cat device.trace
