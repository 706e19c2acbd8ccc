"""Finding the installed programs: the driver and the device simulator."""
import os
import sys


def program_name(base):
    return base + ".exe" if sys.platform == "win32" else base


def find_program(given, base, keyword):
    """The path of the program to run: `given` (a path, or a name looked up
    on PATH) or the installed `base`.  FileNotFoundError, saying how to
    give it, when there is none."""
    name = os.fspath(given) if given is not None else program_name(base)
    if os.path.dirname(name):
        if os.path.isfile(name) and os.access(name, os.X_OK):
            return os.path.abspath(name)
        raise FileNotFoundError(f"{name} is not an executable file: give {keyword}= the path "
                                f"of {program_name(base)}")
    import shutil
    found = shutil.which(name)
    if found is None:
        raise FileNotFoundError(f"{name} was not found on PATH: install the qv715 package, "
                                f"put the folder that holds {name} on PATH, or give "
                                f"{keyword}= its path")
    return os.path.abspath(found)
