"""Running qv715dos.exe under wine for the tests, away from the machine's
serial ports.

Every wine process of the tests runs in a private mount namespace in which
each /dev/ttyS* is /dev/null (so nothing wine does at start-up, such as
looking for serial ports, reaches the machine's own), and the prefix, made
by the tests in their build folder, maps every COM port to a path of its
own under PORTS (a symlink there can point a port at a pty).

    QV715_WINE_PREFIX   the prefix folder (required)
"""
import contextlib
import os
import shutil
import subprocess

# The ports the prefix maps: the driver's four and a few for other names.
MAPPED_PORTS = range(1, 9)
# Exit status that CTest takes for "skipped".
SKIP = 77

SHIELD = ('for t in /dev/ttyS*; do [ -e "$t" ] || continue; '
          'mount --bind /dev/null "$t" || exit 97; done; exec "$@"')


def prefix():
    return os.environ["QV715_WINE_PREFIX"]


def ports_dir():
    return prefix() + "-ports"


def port_path(n):
    return os.path.join(ports_dir(), "com%d" % n)


@contextlib.contextmanager
def com_port_on_a_pty(n):
    """COMn of the prefix on a new pseudo-terminal, for as long as the block
    runs: yields its (master, slave) descriptors, the master being the far
    end of the line.  A peer thread reading the master must be stopped
    inside the block."""
    master, slave = os.openpty()
    link = port_path(n)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    try:
        yield master, slave
    finally:
        os.remove(link)
        os.close(master)
        os.close(slave)


def shield_missing():
    """Why this process cannot run wine shielded, or None: wine or unshare
    missing, or the private mount namespace refused (no root; a chroot,
    where / is no mount point; a container)."""
    for program in ("wine", "unshare"):
        if shutil.which(program) is None:
            return f"{program} is not installed"
    tried = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    if tried.returncode != 0:
        said = tried.stderr.decode(errors="replace").strip() or f"exit status {tried.returncode}"
        return ("no private mount namespace to keep wine off /dev/ttyS* "
                f"(unshare -m: {said})")
    return None


def unavailable():
    """Why the wine tests cannot run here, or None."""
    if not os.path.exists(os.environ.get("QV715_WINE_EXE", "")):
        return "no qv715dos.exe"
    return shield_missing()


def skip_unavailable():
    """For a case script: CTest's skip, with the reason printed, where the
    wine tests cannot run; None where they can."""
    reason = unavailable()
    if reason is None:
        return None
    print(f"skipped: {reason}")
    return SKIP


def environment(base=None):
    env = dict(os.environ if base is None else base)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["WINEPREFIX"] = prefix()
    env["WINEDEBUG"] = "-all"
    return env


def command(program, *args):
    """The argv that runs a wine program (wine, wineserver) shielded."""
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", SHIELD, "sh", program, *args]


# How long the wine server stays after its last program has ended.
SERVER_LINGER_S = 5


def start_server(env):
    """Starts the prefix's wine server, and the session's own programs that
    the first program of a session starts (services, devices), with no
    output of anyone's; at once where they run already."""
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(command("wineserver", "-p%d" % SERVER_LINGER_S), **quiet)
    subprocess.run(command("wine", "cmd.exe", "/c", "exit"), **quiet)


def windows_path(unix_path):
    """The same folder as wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def make_prefix():
    """Creates the prefix with its port map; the first wine command of the
    prefix is the map itself."""
    os.makedirs(ports_dir(), exist_ok=True)
    env = environment()
    for n in MAPPED_PORTS:
        subprocess.run(command("wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM%d" % n,
                               "/t", "REG_SZ", "/d", port_path(n), "/f"),
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Until the server has gone, the registry may not be on disk.
    subprocess.run(command("wineserver", "-w"), env=env, check=True)


def port_map():
    """COMn -> target as the prefix's registry holds it."""
    with open(os.path.join(prefix(), "system.reg"), encoding="utf-8", errors="replace") as f:
        text = f.read()
    section = text.split("[Software\\\\Wine\\\\Ports]", 1)
    found = {}
    if len(section) == 2:
        for line in section[1].split("\n[", 1)[0].splitlines():
            if line.startswith('"COM'):
                name, value = line.split("=", 1)
                found[name.strip('"')] = value.strip('"')
    return found
