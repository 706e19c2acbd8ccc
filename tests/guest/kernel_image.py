"""A Debian amd64 kernel for the test guest: vmlinuz and the modules the
guest loads, fetched once with `apt-get download` and kept unpacked in the
build tree, so that later runs reuse it.

    kernel = guest_kernel(cache_dir, MODULES)   # or raises Unavailable
    kernel.vmlinuz, kernel.modules["ftdi_sio"]
"""
import fcntl
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
from dataclasses import dataclass

PACKAGE = re.compile(r"^(linux-image-6\.1\.0-(\d+)-amd64) ")
DOWNLOAD_SECONDS = 600


class Unavailable(Exception):
    """What this machine lacks to run the guest, as the reason of a skip."""


@dataclass
class Kernel:
    package: str
    vmlinuz: str
    modules: dict  # module name -> .ko path


def _cached(directory, wanted):
    vmlinuz = os.path.join(directory, "vmlinuz")
    modules = {m: os.path.join(directory, m + ".ko") for m in wanted}
    if all(os.path.exists(p) for p in [vmlinuz, *modules.values()]):
        return Kernel(os.path.basename(directory), vmlinuz, modules)
    return None


def _newest_package():
    try:
        listing = subprocess.run(["apt-cache", "search", "--names-only", r"^linux-image-6\.1\.0-[0-9]+-amd64$"],
                                 capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Unavailable(f"apt-cache cannot list the kernel packages: {e}")
    found = [(int(m.group(2)), m.group(1)) for m in map(PACKAGE.match, listing.stdout.splitlines()) if m]
    if not found:
        raise Unavailable("apt-cache knows no linux-image-6.1.0-N-amd64 package")
    return max(found)[1]


def _unpack(deb, directory, wanted):
    """vmlinuz and the wanted modules, flat in `directory`."""
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, timeout=300)
    if tar.returncode != 0:
        raise Unavailable(f"dpkg-deb cannot unpack {deb}: {tar.stderr.decode(errors='replace')}")
    tar_path = deb + ".tar"
    with open(tar_path, "wb") as f:
        f.write(tar.stdout)
    found = {}
    with tarfile.open(tar_path) as archive:
        for member in archive.getmembers():
            name = os.path.basename(member.name)
            if member.isfile() and name.startswith("vmlinuz-"):
                target = "vmlinuz"
            elif member.isfile() and name.endswith(".ko") and name[:-3].replace("-", "_") in wanted:
                target = wanted[name[:-3].replace("-", "_")] + ".ko"
            else:
                continue
            with archive.extractfile(member) as src, open(os.path.join(directory, target), "wb") as dst:
                shutil.copyfileobj(src, dst)
            found[target] = True
    missing = [m for m in wanted.values() if m + ".ko" not in found] + ([] if "vmlinuz" in found else ["vmlinuz"])
    if missing:
        raise Unavailable(f"{os.path.basename(deb)} lacks {', '.join(missing)}")


def guest_kernel(cache_dir, modules):
    """The newest cached kernel that has every module, or the newest one
    apt knows, downloaded and unpacked into cache_dir."""
    os.makedirs(cache_dir, exist_ok=True)
    with open(os.path.join(cache_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for entry in sorted(os.listdir(cache_dir), reverse=True):
            kernel = _cached(os.path.join(cache_dir, entry), modules)
            if kernel:
                return kernel
        package = _newest_package()
        with tempfile.TemporaryDirectory(dir=cache_dir) as scratch:
            try:
                got = subprocess.run(["apt-get", "download", package], cwd=scratch, capture_output=True,
                                     text=True, timeout=DOWNLOAD_SECONDS)
            except (OSError, subprocess.TimeoutExpired) as e:
                raise Unavailable(f"apt-get download {package} failed: {e}")
            debs = [f for f in os.listdir(scratch) if f.endswith(".deb")]
            if got.returncode != 0 or not debs:
                raise Unavailable(f"apt-get download {package} failed: {got.stderr.strip()[-300:]}")
            unpacked = os.path.join(scratch, "unpacked")
            os.mkdir(unpacked)
            # Module files use dashes or underscores; insmod names them by file.
            _unpack(os.path.join(scratch, debs[0]), unpacked, {m.replace("-", "_"): m for m in modules})
            final = os.path.join(cache_dir, package)
            os.rename(unpacked, final)
        return _cached(final, modules)
