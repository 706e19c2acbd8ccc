#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it
# is missing.  Safe to run again.
#
#   scripts/install-deps.sh          everything the tests need
#   scripts/install-deps.sh --demo   only what qv715dos and qv715-device
#                                    need to build: a compiler and cmake
#
# The package manager's progress goes to a log file (QV715_INSTALL_LOG,
# default /tmp/qv715-install-deps.log); its last lines are shown when it fails.
set -euo pipefail
log=${QV715_INSTALL_LOG:-${TMPDIR:-/tmp}/qv715-install-deps.log}
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
updated=
# apt_install [apt-get options] PACKAGE...: one quiet install, logged.
apt_install() {
  local opts=() pkgs=() a
  for a in "$@"; do case $a in -*) opts+=("$a") ;; *) pkgs+=("$a") ;; esac; done
  echo "installing: ${pkgs[*]} (progress in $log)"
  if ! {
    if [ -z "$updated" ]; then $SUDO apt-get update && updated=1; fi &&
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${opts[@]}" "${pkgs[@]}"
  } >>"$log" 2>&1; then
    echo "apt-get failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

need=()
command -v cmake   >/dev/null || need+=(cmake)
command -v g++     >/dev/null || need+=(g++)
command -v ld      >/dev/null || need+=(binutils)
command -v make    >/dev/null || need+=(make)
if [ "${1:-}" = --demo ]; then
  # The demo script itself needs nothing beyond coreutils.
  [ ${#need[@]} -eq 0 ] || apt_install --no-install-recommends "${need[@]}"
  exit 0
fi
command -v python3 >/dev/null || need+=(python3)
command -v dosbox  >/dev/null || need+=(dosbox)
command -v tmux    >/dev/null || need+=(tmux)
command -v clang++ >/dev/null || need+=(clang)
# libFuzzer comes with clang's runtime libraries, which clang only recommends.
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null || need+=(libclang-rt-dev)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The manual pages, the Debian package and its checks.
command -v groff          >/dev/null || need+=(groff)
command -v man            >/dev/null || need+=(man-db)
command -v gzip           >/dev/null || need+=(gzip)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v lintian        >/dev/null || need+=(lintian)
# RFC 2217 peers of the tests: ser2net 4, and pyserial for Debian's python3.
command -v ser2net >/dev/null || [ -x /usr/sbin/ser2net ] || need+=(ser2net)
/usr/bin/python3 -c 'import serial' 2>/dev/null || need+=(python3-serial)
# The Python package: its wheel built offline, its tests under Debian's pytest.
/usr/bin/python3 -c 'import setuptools, wheel' 2>/dev/null || need+=(python3-setuptools python3-wheel)
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
command -v unshare        >/dev/null || need+=(util-linux)
# qv715dos.exe and its tests under wine (about 1.3 GB, half a minute),
# without the recommended desktop packages.
bare=()
command -v x86_64-w64-mingw32-g++ >/dev/null || bare+=(g++-mingw-w64-x86-64)
command -v wine                   >/dev/null || bare+=(wine)
dpkg -s wine64 >/dev/null 2>&1 || bare+=(wine64)  # its program is not on PATH
# A Linux guest on the kernel's serial drivers (tests/guest; its kernel .deb
# is fetched by the test with apt-get download): QEMU under TCG, busybox.
command -v qemu-system-x86_64 >/dev/null || bare+=(qemu-system-x86)
[ -x /bin/busybox ] || bare+=(busybox-static)
[ ${#need[@]} -eq 0 ] || apt_install "${need[@]}"
[ ${#bare[@]} -eq 0 ] || apt_install --no-install-recommends "${bare[@]}"
