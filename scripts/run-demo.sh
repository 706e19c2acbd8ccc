#!/usr/bin/env bash
# One exchange of the hosted driver with the device simulator, from scratch:
# builds qv715dos and qv715-device, starts the device on loopback, writes a
# command file into a temporary directory, runs "qv715dos 1" with COM1
# mapped to the device, and shows the status file, the driver's exchange log
# (QV715_LOG: why a run failed, in its cause: line) and the device's trace.
#
#   scripts/run-demo.sh [device options]
#
# Device options go to qv715-device as they stand, to try other answers:
#   scripts/run-demo.sh --ack 06          (a wrong acknowledge: status 03)
#   scripts/run-demo.sh --reply-data HELLO
# QV715_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(scripts/build-host-tools.sh)

driver=$build/src/platform/linux/qv715dos
device=$build/tools/qv715-device/qv715-device
work=$(mktemp -d "${TMPDIR:-/tmp}/qv715-demo-XXXXXX")
device_pid=
cleanup() {
  if [ -n "$device_pid" ]; then kill "$device_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$device" --listen 127.0.0.1:0 --port-file "$work/device.port" \
  --trace "$work/device.trace" --accept-timeout 30 "$@" &
device_pid=$!
for _ in $(seq 500); do
  [ -s "$work/device.port" ] && break
  kill -0 "$device_pid" 2>/dev/null || { echo "qv715-device did not start" >&2; exit 1; }
  sleep 0.01
done
port=$(cat "$work/device.port")

# Two lines that join to the command text abc.
printf 'ab\r\nc\r\n' >"$work/qv715.cmd"

echo "== qv715.cmd (in $work)"
od -An -tx1z -v "$work/qv715.cmd"
echo "== running: QV715_COM1=tcp:127.0.0.1:$port QV715_LOG=qv715.log qv715dos 1"
# The other ports get no line: their default is the machine's own serial port.
(cd "$work" && QV715_COM1=tcp:127.0.0.1:$port QV715_COM2=/nonexistent QV715_COM3=/nonexistent \
  QV715_COM4=/nonexistent QV715_LOG=qv715.log "$driver" 1)
wait "$device_pid" || true
device_pid=

echo "== qv715.sts"
if [ -f "$work/qv715.sts" ]; then
  od -An -tx1z -v "$work/qv715.sts"
  echo "-- as text:"
  tr -d '\r' <"$work/qv715.sts"
else
  echo "(no status file)"
fi
echo "== qv715.log (the exchange log)"
if [ -f "$work/qv715.log" ]; then tr -d '\r' <"$work/qv715.log"; else echo "(no log)"; fi
echo "== device trace (ms since the driver connected)"
cat "$work/device.trace"
