"""A gzip'd newc cpio archive, as the kernel takes for its initramfs, made
from a table of paths: files (bytes and mode), directories and device
nodes."""
import gzip
import stat

TRAILER = "TRAILER!!!"


def _entry(ino, name, mode, data=b"", rdev=(0, 0)):
    name_bytes = name.encode() + b"\0"
    fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(name_bytes), 0]
    header = b"070701" + b"".join(b"%08X" % f for f in fields)
    out = header + name_bytes
    out += b"\0" * (-len(out) % 4)
    out += data + b"\0" * (-len(data) % 4)
    return out


class Archive:
    def __init__(self):
        self.entries = []

    def directory(self, path):
        self.entries.append((path, stat.S_IFDIR | 0o755, b"", (0, 0)))

    def file(self, path, data, mode=0o644):
        self.entries.append((path, stat.S_IFREG | mode, data, (0, 0)))

    def char_device(self, path, major, minor):
        self.entries.append((path, stat.S_IFCHR | 0o600, b"", (major, minor)))

    def gzipped(self):
        body = b"".join(_entry(k + 1, path, mode, data, rdev)
                        for k, (path, mode, data, rdev) in enumerate(self.entries))
        body += _entry(0, TRAILER, 0)
        return gzip.compress(body, compresslevel=1)
