#!/usr/bin/env python3
"""Checks that the include graph of a source tree keeps its layers.

    scripts/check-layers.py [SOURCE_ROOT]      (default: src/ of this tree)

The tree's top folders are layers, highest first: driver and kit (the
program for people beside the driver, which shares the link's register
access), link, platform.
A file may include files of its own layer and of the layers below it, and
the hardware facts in hw/, which belong to no layer and include nothing of
the layers.  A file and the header of the same name form one unit (foo.h
with foo.cpp); the units' graph must have no cycle, for a cycle between two
units is a cycle of the code even when no header includes itself.

Inside platform/, the folders of one platform each (OS_FOLDERS: DOS, the
simulated PC, Linux, Windows) are used by no other folder: a file of one
includes nothing of another, a shared platform folder (the hosted part, the
UART model, ...) includes none of them, and no CMakeLists.txt of an OS
folder or a shared one names a source of another OS folder in its source
lists (which would compile it into that target).

The shared platform folders stand in an order of their own (SHARED_ORDER,
highest first: the hosted core, the services and line protocols under it,
the arrival queue, the UART model): a shared folder includes only folders
of the levels below its own, none of its own level or above, and every
shared folder has a level.

Every quoted include must name a file of the tree, found from the tree's
root or from the including file's folder; system includes (<...>) are not
looked at, nor are the headers the build generates.  Exits 0 when the tree keeps the rules, 1 with one line a fault
when it does not.
"""

import os
import re
import sys

# Each layer with the layers it may include.
ALLOWED = {
    "driver": {"driver", "link", "platform", "hw"},
    "kit": {"kit", "link", "platform", "hw"},
    "link": {"link", "platform", "hw"},
    "platform": {"platform", "hw"},
    "hw": {"hw"},
}

# Headers the build generates (constants only, including nothing): any layer
# may include them.
GENERATED_HEADERS = {"qv715_version.h"}

# The platform folders that each hold one platform of their own.
OS_FOLDERS = ("dos", "sim", "linux", "windows")
# The shared platform folders by level, highest first.  The hosted core
# uses everything below it; the protocols that both ends of a wire share
# (and the services beside them) use the arrival queue their decoders fill
# and the UART's line types; the UART model uses none of them.
SHARED_ORDER = (
    ("hosted",),
    ("bus_wait", "line_target", "nullmodem", "stop_clock", "telnet", "win_comm"),
    ("arrival_queue",),
    ("uart16550",),
)
SHARED_LEVEL = {folder: level for level, folders in enumerate(SHARED_ORDER) for folder in folders}
SOURCE_IN_CMAKE = re.compile(r'[^\s()"]+\.(?:cpp|cc|c|S)\b')

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def layer_of(path):
    return path.split("/", 1)[0] if "/" in path else None


def platform_folder(path):
    """The folder of platform/ a tree path is in; None outside platform/ or
    for a file of platform/ itself."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "platform" else None


def os_folder(path):
    folder = platform_folder(path)
    return folder if folder in OS_FOLDERS else None


def os_use_fault(user, used, what):
    """The fault of `user` (a tree path) using `used`, or None."""
    used_os = os_folder(used)
    if used_os is not None and layer_of(user) == "kit":
        # The kit is one program on every OS: it reaches each OS only
        # through the shared interfaces its shells define.
        return f"{user}: {what} {used}: kit/ must not use platform/{used_os}/"
    if used_os is None or platform_folder(user) is None:
        return None
    user_os = os_folder(user)
    if user_os == used_os:
        return None
    who = f"platform/{user_os}/" if user_os else f"the shared platform/{platform_folder(user)}/"
    return f"{user}: {what} {used}: {who} must not use platform/{used_os}/"


def shared_folder(path):
    folder = platform_folder(path)
    return folder if folder is not None and folder not in OS_FOLDERS else None


def shared_order_fault(user, used):
    """The fault of the shared folder of `user` including the shared folder
    of `used` against their order, or None."""
    user_folder, used_folder = shared_folder(user), shared_folder(used)
    if user_folder is None or used_folder is None or user_folder == used_folder:
        return None
    if user_folder not in SHARED_LEVEL or used_folder not in SHARED_LEVEL:
        return None  # told once per folder by unranked_folders()
    if SHARED_LEVEL[used_folder] > SHARED_LEVEL[user_folder]:
        return None
    where = "beside it" if SHARED_LEVEL[used_folder] == SHARED_LEVEL[user_folder] else "above it"
    return (f"{user}: includes {used}: the shared platform/{user_folder}/ must not use "
            f"platform/{used_folder}/, which stands {where} (SHARED_ORDER)")


def unranked_folders(paths):
    folders = sorted({shared_folder(p) for p in paths} - {None} - set(SHARED_LEVEL))
    return [f"platform/{folder}/: a shared platform folder with no level in SHARED_ORDER" for folder in folders]


def cmake_sources(root, path):
    """The tree paths of the sources a CMakeLists.txt names."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    found = []
    for token in SOURCE_IN_CMAKE.findall(text):
        marker = token.find("platform/")
        if marker >= 0:
            found.append(token[marker:])
        elif "$" not in token and not token.startswith("/"):
            relative = os.path.normpath(os.path.join(os.path.dirname(path), token)).replace(os.sep, "/")
            if not relative.startswith("../"):
                found.append(relative)
    return found


def cmake_files(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        if "CMakeLists.txt" in files:
            yield os.path.relpath(os.path.join(folder, "CMakeLists.txt"), root).replace(os.sep, "/")


def unit_of(path):
    return os.path.splitext(path)[0]


def resolve(root, including, name):
    """The tree path an include names, or None when it names no file of the tree."""
    candidates = [os.path.normpath(os.path.join(os.path.dirname(including), name)), os.path.normpath(name)]
    for candidate in candidates:
        candidate = candidate.replace(os.sep, "/")
        if not candidate.startswith("../") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    # Commented-out includes are no dependency.
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
    text = re.sub(r"//[^\n]*", "", text)
    return INCLUDE.findall(text)


def find_cycle(graph):
    """One cycle of the directed graph as a list of nodes, first node repeated last; None if none."""
    WHITE, GREY, BLACK = 0, 1, 2
    colour = {node: WHITE for node in graph}
    for start in sorted(graph):
        if colour[start] != WHITE:
            continue
        stack = [(start, iter(sorted(graph[start])))]
        path = [start]
        colour[start] = GREY
        while stack:
            node, successors = stack[-1]
            advanced = False
            for succ in successors:
                if colour.get(succ, BLACK) == GREY:
                    return path[path.index(succ):] + [succ]
                if colour.get(succ) == WHITE:
                    colour[succ] = GREY
                    path.append(succ)
                    stack.append((succ, iter(sorted(graph[succ]))))
                    advanced = True
                    break
            if not advanced:
                colour[node] = BLACK
                path.pop()
                stack.pop()
    return None


def check(root):
    """The faults of the tree at root, one text each; empty when it keeps the rules."""
    faults = []
    units = {}
    paths = list(source_files(root))
    faults.extend(unranked_folders(paths))
    for path in paths:
        layer = layer_of(path)
        if layer not in ALLOWED:
            where = f"{layer}/ is no known layer" if layer else "stands in no layer's folder"
            faults.append(f"{path}: {where} ({', '.join(sorted(ALLOWED))})")
            continue
        unit = unit_of(path)
        units.setdefault(unit, set())
        for name in includes(root, path):
            if name in GENERATED_HEADERS:
                continue
            target = resolve(root, path, name)
            if target is None:
                faults.append(f'{path}: #include "{name}" names no file of the tree')
                continue
            target_layer = layer_of(target)
            if target_layer not in ALLOWED[layer]:
                faults.append(f"{path}: includes {target}: {layer}/ must not depend on {target_layer}/")
            os_fault = os_use_fault(path, target, "includes")
            if os_fault:
                faults.append(os_fault)
            order_fault = shared_order_fault(path, target)
            if order_fault:
                faults.append(order_fault)
            if unit_of(target) != unit:
                units[unit].add(unit_of(target))
    for cmake in cmake_files(root):
        for source in cmake_sources(root, cmake):
            os_fault = os_use_fault(cmake, source, "compiles")
            if os_fault:
                faults.append(os_fault)
    for unit in units:
        units[unit] = {u for u in units[unit] if u in units}
    cycle = find_cycle(units)
    if cycle:
        faults.append("include cycle: " + " -> ".join(cycle))
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if not os.path.isdir(root):
        print(f"check-layers: {root}: no such folder", file=sys.stderr)
        return 2
    faults = check(root)
    for fault in faults:
        print(fault)
    if not faults:
        print(f"check-layers: {os.path.normpath(root)} keeps its layers, the order of its shared folders and its OS folders apart, no include cycle")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
