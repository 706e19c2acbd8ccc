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
    """

    def __init__(self, *options, protocol="null-modem", script=None, rules=None, serve=True,
                 program=None):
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
        self.program = find_program(program, "qv715-device", "program")
        self.port = None
        self.process = None
        # In a process group of its own (the pytest fixture's devices), which
        # is signalled whole.
        self.own_process_group = False
        self._folder = None
        self._trace_text = ""

    @property
    def pid(self):
        return self.process.pid if self.process else None

    @property
    def line(self):
        """The QV715_COMn value that reaches this device."""
        if self.port is None:
            raise RuntimeError("the device is not started: use it in a with block or call start()")
        return f"{PROTOCOLS[self.protocol]}:127.0.0.1:{self.port}"

    def _path(self, name):
        return os.path.join(self._folder, name)

    def start(self):
        """Starts the simulator and returns once it listens (self)."""
        if self.process is not None:
            raise RuntimeError("the device is started already")
        self._folder = tempfile.mkdtemp(prefix="qv715-device-")
        command = [self.program, "--listen", "127.0.0.1:0", "--port-file", self._path("port"),
                   "--trace", self._path("trace"), "--protocol", self.protocol]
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
            command += ["--script", script]
        command += self.options
        with open(self._path("stderr"), "wb") as stderr:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stderr,
                                            stderr=stderr,
                                            start_new_session=self.own_process_group)
        try:
            self.port = self._wait_port()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_port(self):
        # The simulator writes the port file whole (renamed into place), and
        # only once it listens.
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while True:
            try:
                with open(self._path("port")) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return int(text)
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
                raise RuntimeError(f"qv715-device did not listen within "
                                   f"{START_TIMEOUT_SECONDS} s")
            time.sleep(0.005)

    def _read(self, name):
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
        return self._read("trace") if self._folder else self._trace_text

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
        status = self.process.wait()
        if self._folder is not None:
            self._trace_text = self._read("trace")
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None
        return status

    def end_now(self):
        """Kills the simulator (its group, when it has one) and removes its
        folder, keeping nothing: for a run that is itself being ended."""
        if self.process is not None:
            if self.process.returncode is None:
                self._signal(kill=True)
            self.process.wait()
        if self._folder is not None:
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
