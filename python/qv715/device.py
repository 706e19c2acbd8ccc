"""The device simulator qv715-device, started on a free loopback port and
stopped by its process id."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

from .programs import find_program
from .trace import parse_trace

PROTOCOLS = {"null-modem": "tcp", "rfc2217": "rfc2217"}
START_TIMEOUT_SECONDS = 10
STOP_TIMEOUT_SECONDS = 5


class Device:
    """One qv715-device process, as a context manager:

        with qv715.Device("--reply-data", "12.5") as device:
            result = qv715.exchange(["MEAS", ""], line=device.line)

    `options` go to the simulator as they are (str() of each); `protocol`
    is "null-modem" or "rfc2217"; `script` is the path of a rules file,
    `rules` the rules as text (str or bytes); `serve` keeps it answering
    one connection after another until it is stopped; `program` the
    simulator's path when it is not the installed one on PATH.

    For test suites that run it another way: `listen` the address it
    listens on (a free port of 127.0.0.1 by default); `folder` a folder for
    its files (port, trace, standard error, rules), kept after the stop,
    in place of a temporary one of its own removed then; `trace=False`
    leaves the trace to standard error; `launcher` starts the program in
    some other way (a Windows build under wine): `launcher.command(argv)`
    gives the argv and environment to start for the simulator's argv, and
    `launcher.path(path)` the name the program knows a file by.
    """

    def __init__(self, *options, protocol="null-modem", script=None, rules=None, serve=True,
                 program=None, listen="127.0.0.1:0", folder=None, trace=True, launcher=None):
        if protocol not in PROTOCOLS:
            raise ValueError(f"protocol {protocol!r}: give one of {', '.join(PROTOCOLS)}")
        if script is not None and rules is not None:
            raise ValueError("give script= (a rules file) or rules= (the rules as text), not both")
        if script is not None and not os.path.isfile(script):
            raise FileNotFoundError(f"rules file {script} not found: give script= an existing "
                                    "file, or the rules as text with rules=")
        self.options = [str(option) for option in options]
        self.protocol = protocol
        self.script = os.fspath(script) if script is not None else None
        self.rules = rules
        self.serve = serve
        self.listen = listen
        self.launcher = launcher
        if launcher is None:
            self.program = find_program(program, "qv715-device", "program")
        elif program is not None and os.path.isfile(program):
            # Run by the launcher: it need not be a program of this system.
            self.program = os.path.abspath(program)
        else:
            raise FileNotFoundError(f"{program} not found: give program= the simulator's path")
        self.port = None
        self.process = None
        # In a process group of its own (the pytest fixture's devices), which
        # is signalled whole.
        self.own_process_group = False
        self._given_folder = os.fspath(folder) if folder is not None else None
        self._trace_to_file = trace
        self._folder = None
        self._trace_text = ""

    @property
    def pid(self):
        return self.process.pid if self.process else None

    @property
    def line(self):
        """The QV715_COMn value that reaches this device."""
        return self.line_named(self.listen.rsplit(":", 1)[0])

    def line_named(self, host):
        """The QV715_COMn value that reaches this device under the name
        `host` (a name the driver looks up, or an address)."""
        if self.port is None:
            raise RuntimeError("the device is not started: use it in a with block or call start()")
        host = f"[{host}]" if ":" in host and not host.startswith("[") else host
        return f"{PROTOCOLS[self.protocol]}:{host}:{self.port}"

    def _path(self, name):
        return os.path.join(self._folder, "device." + name)

    @property
    def port_file(self):
        return self._path("port")

    @property
    def trace_file(self):
        return self._path("trace") if self._trace_to_file else None

    @property
    def stderr_file(self):
        return self._path("stderr")

    def start(self, wait=True):
        """Starts the simulator and returns once it listens (self); at once
        with `wait=False` (then wait_listening() waits)."""
        if self.process is not None:
            raise RuntimeError("the device is started already")
        self._folder = self._given_folder or tempfile.mkdtemp(prefix="qv715-device-")
        path = self.launcher.path if self.launcher else (lambda p: p)
        command = [self.program, "--listen", self.listen, "--port-file", path(self.port_file)]
        if self._trace_to_file:
            command += ["--trace", path(self.trace_file)]
        command += ["--protocol", self.protocol]
        if self.serve:
            command.append("--serve")
        script = self.script
        if self.rules is not None:
            script = self._path("rules")
            # A str one byte a character, as exchange() sends its lines.
            rules = self.rules.encode("latin-1") if isinstance(self.rules, str) else self.rules
            with open(script, "wb") as f:
                f.write(rules)
        if script is not None:
            command += ["--script", path(script)]
        command += self.options
        env = None
        if self.launcher:
            command, env = self.launcher.command(command)
        with open(self.stderr_file, "wb") as stderr:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stderr,
                                            stderr=stderr, env=env,
                                            start_new_session=self.own_process_group)
        if wait:
            try:
                self.wait_listening()
            except BaseException:
                self.stop()
                raise
        return self

    def wait_listening(self, limit=START_TIMEOUT_SECONDS):
        """Waits until it listens: its port.  ValueError when it ended with
        a bad option or rules file, RuntimeError when it ended otherwise or
        did not listen within `limit` seconds (it is left running then)."""
        # The simulator writes the port file whole (renamed into place), and
        # only once it listens.
        deadline = time.monotonic() + limit
        while True:
            try:
                with open(self.port_file) as f:
                    text = f.read()
                if text.endswith("\n"):
                    self.port = int(text)
                    return self.port
            except FileNotFoundError:
                pass
            status = self.process.poll()
            if status is not None:
                message = self._read("stderr").strip()
                # 1: a bad option or address; 2: a rules file with an error.
                error = ValueError if status in (1, 2) else RuntimeError
                raise error(f"qv715-device ended with exit status {status} before it "
                            f"listened: {message}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"qv715-device did not listen within {limit} s")
            time.sleep(0.005)

    def _read(self, name):
        if name is None:
            return ""
        try:
            with open(self._path(name), encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    @property
    def running(self):
        return self.process is not None and self.process.poll() is None

    def trace_text(self):
        """The trace so far, every connection's."""
        if self._folder is None:
            return self._trace_text
        return self._read("trace" if self._trace_to_file else "stderr")

    def stderr(self):
        """What it wrote to standard error (and output) so far."""
        return self._read("stderr") if self._folder else ""

    def trace(self):
        """The trace's events so far (see TraceEvent)."""
        return parse_trace(self.trace_text())

    def stop(self):
        """Stops the simulator by its process id (SIGTERM, then SIGKILL) and
        waits for its end; the trace stays readable.  Its exit status."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self._signal(kill=False)
            try:
                self.process.wait(STOP_TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                self._signal(kill=True)
        return self._ended()

    def _ended(self):
        status = self.process.wait()
        self._drop_folder()
        return status

    def kill(self):
        """Kills the simulator at once (SIGKILL) and waits for its end: its
        trace ends where it was.  Its exit status."""
        if self.process is None:
            return None
        if self.process.returncode is None:
            self._signal(kill=True)
        return self._ended()

    def _drop_folder(self):
        # A folder of its own goes; one it was given stays, with its files.
        if self._folder is not None and self._given_folder is None:
            self._trace_text = self.trace_text()
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def end_now(self):
        """Kills the simulator (its group, when it has one) and removes its
        folder, keeping nothing: for a run that is itself being ended."""
        if self.process is not None:
            if self.process.returncode is None:
                self._signal(kill=True)
            self.process.wait()
        if self._folder is not None and self._given_folder is None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def _signal(self, kill):
        # SIGTERM or SIGKILL; to the whole group when it has one (called
        # only before its first process is waited for, so the group's id is
        # still its own).
        try:
            if self.own_process_group and hasattr(os, "killpg"):
                os.killpg(self.process.pid, signal.SIGKILL if kill else signal.SIGTERM)
            elif kill:
                self.process.kill()
            else:
                self.process.terminate()
        except ProcessLookupError:
            pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def __repr__(self):
        state = f"listening on {self.line}" if self.running else "stopped"
        return f"<qv715.Device {state}>"
