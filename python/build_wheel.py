"""Builds the package's wheel with setuptools, offline and without pip (a
copy of the sources in the build folder, so the tree gets no egg-info), and
unpacks it into a dist-packages folder the way Debian installs Python
packages: the module and its dist-info, whose entry_points.txt lets pytest
find the plugin, and no RECORD (dpkg owns the files, not pip).

    build_wheel.py SOURCE_DIR BUILD_DIR   ->  BUILD_DIR/wheel/*.whl,
                                              BUILD_DIR/dist-packages/
"""
import os
import shutil
import subprocess
import sys
import zipfile

BACKEND_CALL = ("import sys; from setuptools import build_meta; "
                "print(build_meta.build_wheel(sys.argv[1]))")


def copy_sources(source, target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(os.path.join(target, "qv715"))
    for name in ("pyproject.toml", "README.md"):
        shutil.copy(os.path.join(source, name), target)
    for name in sorted(os.listdir(os.path.join(source, "qv715"))):
        if name.endswith(".py"):
            shutil.copy(os.path.join(source, "qv715", name), os.path.join(target, "qv715"))


def main(source, build):
    sources = os.path.join(build, "sources")
    wheels = os.path.join(build, "wheel")
    stage = os.path.join(build, "dist-packages")
    copy_sources(source, sources)
    shutil.rmtree(wheels, ignore_errors=True)
    os.makedirs(wheels)
    # The build backend runs in a process of its own, in the copy.
    built = subprocess.run([sys.executable, "-c", BACKEND_CALL, wheels], cwd=sources,
                           stdout=subprocess.PIPE, text=True, check=True)
    wheel = os.path.join(wheels, built.stdout.strip().splitlines()[-1])
    shutil.rmtree(stage, ignore_errors=True)
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(stage)
    for name in os.listdir(stage):
        if name.endswith(".dist-info"):
            os.remove(os.path.join(stage, name, "RECORD"))
            with open(os.path.join(stage, name, "INSTALLER"), "w") as f:
                f.write("debian\n")
    # Files as a package ships them, whatever the umask of the build.
    for folder, dirs, files in os.walk(stage):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)


if __name__ == "__main__":
    main(*sys.argv[1:3])
