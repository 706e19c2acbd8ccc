"""Runs DOS commands in DOSBox, headless, on a fresh C: drive.

    from dosbox_run import run_dos
    run = run_dos(["QV715DOS 1"], files={"QV715DOS.COM": com_bytes,
                                          "QV715.CMD": b"ab\r\ncd\r\n"})
    run.file("qv715.sts")    # the file's bytes afterwards (None if absent)
    run.outputs[0]           # what the command wrote to standard output

Each run gets its own temporary directory as drive C:, its own config
file and a host time limit, so runs may go on side by side.  Without
DOSBox, run_dos raises: a test that needs it fails, it never skips.
"""
import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

# DOSBox's own start-up and shut-down, on top of the commands' time.
DOSBOX_OVERHEAD_SECONDS = 10


class DosBoxMissing(RuntimeError):
    pass


@dataclass
class DosRun:
    files: dict                 # host file name -> bytes, C:\ after the run
    outputs: list               # per command: its standard output, or None
    log: str                    # DOSBox's own output on the host
    returncode: int             # DOSBox's exit status (124-like: timed out)
    seconds: float              # wall-clock time of the whole DOSBox run
    timed_out: bool = False
    drive: str = field(default="", repr=False)

    def file(self, name):
        """A file's bytes by DOS name, whatever case the host name has."""
        for host_name, data in self.files.items():
            if host_name.upper() == name.upper():
                return data
        return None


def dosbox_path():
    path = shutil.which("dosbox")
    if path is None:
        raise DosBoxMissing("dosbox is not installed: run scripts/install-deps.sh "
                            "(it installs Debian's dosbox)")
    return path


def _config(drive, commands, serial, cycles, output_names):
    lines = [
        "[sdl]", "fullscreen=false", "output=surface", "autolock=false",
        "[dosbox]", "machine=svga_s3", "memsize=16",
        "[render]", "frameskip=0", "aspect=false",
        "[cpu]", "core=normal", "cputype=auto", f"cycles=fixed {cycles}",
        "[mixer]", "nosound=true",
        "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
        "[sblaster]", "sbtype=none",
        "[gus]", "gus=false",
        "[midi]", "mpu401=none", "mididevice=none",
        "[joystick]", "joysticktype=none",
        "[serial]",
    ]
    for n in range(1, 5):
        lines.append(f"serial{n}={serial.get(n, 'disabled')}")
    lines += ["[dos]", "xms=true", "ems=false", "umb=false", "keyboardlayout=auto",
              "[ipx]", "ipx=false",
              "[autoexec]", f'mount c "{drive}"', "c:"]
    for command, out in zip(commands, output_names):
        lines.append(f"{command} > {out}" if out else command)
    lines.append("exit")
    return "\n".join(lines) + "\n"


def run_dos(commands, files=None, serial=None, cycles=3000, timeout=None,
            capture=True, keep=False):
    """Runs `commands` (DOS command lines, in order) from DOSBox's autoexec.

    files:   {DOS file name: bytes or host path} put on C: first.
    serial:  {1..4: DOSBox serialN value}; ports not named are disabled.
    cycles:  the fixed CPU speed of the normal core.
    timeout: host seconds for the whole run (default: generous).
    capture: redirect each command's standard output to a file of its own
             (not for commands that redirect themselves).
    Returns a DosRun; the temporary drive is removed unless keep is set.
    """
    dosbox = dosbox_path()
    files = files or {}
    serial = serial or {}
    if timeout is None:
        timeout = 60
    work = tempfile.mkdtemp(prefix="qv715-dosbox-")
    drive = os.path.join(work, "c")
    os.mkdir(drive)
    try:
        for name, content in files.items():
            target = os.path.join(drive, name)
            if isinstance(content, (bytes, bytearray)):
                with open(target, "wb") as f:
                    f.write(content)
            else:
                shutil.copyfile(content, target)
        output_names = []
        for k, command in enumerate(commands):
            output_names.append(f"_OUT{k}.TXT" if capture and ">" not in command else None)
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(_config(drive, commands, serial, cycles, output_names))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=work)
        started = time.monotonic()
        timed_out = False
        try:
            done = subprocess.run([dosbox, "-conf", conf], cwd=work, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT,
                                  timeout=timeout + DOSBOX_OVERHEAD_SECONDS)
            returncode, log = done.returncode, done.stdout
        except subprocess.TimeoutExpired as e:
            timed_out, returncode, log = True, 124, e.stdout or b""
        seconds = time.monotonic() - started
        result = {}
        for host_name in os.listdir(drive):
            path = os.path.join(drive, host_name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    result[host_name] = f.read()
        outputs = []
        for out in output_names:
            outputs.append(None if out is None else
                           next((v for k, v in result.items() if k.upper() == out), None))
        for out in output_names:
            if out is not None:
                for k in list(result):
                    if k.upper() == out:
                        del result[k]
        return DosRun(result, outputs, log.decode("latin-1"), returncode, seconds,
                      timed_out, drive if keep else "")
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
