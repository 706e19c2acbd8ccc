"""The devices of a test run, ended with the run.

A test run ended by SIGTERM (a CI time-out) runs none of its clean-ups, and
a simulator it started would go on listening after it: the parent-death
signal cannot tie one to the run either, as it fires when the thread that
started it ends.  So each device the fixture starts runs in a process group
of its own (a simulator that is several processes, as under wine, ends
whole) and is kept here, and a SIGTERM handler ends every group still
running and removes its folder, and the folders of the run's exchanges;
then the signal ends the run as it would have without the handler.
"""
import os
import signal
import threading


class SessionDevices:
    def __init__(self, signum=signal.SIGTERM):
        self._signum = signum
        # By id: a handler may run between any two steps of the code below,
        # so no lock is taken, only single steps on the dict.
        self._devices = {}
        self._starting = 0
        self._caught = False
        self._previous = None
        self._installed = False

    def start(self, device):
        """Starts `device` in a group of its own, tied to the run (the
        device, listening)."""
        self._install()
        device.own_process_group = True
        self._devices[id(device)] = device
        self._starting += 1
        try:
            return device.start()
        except BaseException:
            self._devices.pop(id(device), None)
            raise
        finally:
            self._starting -= 1
            # A signal that came while the device started: its process may
            # have been too young to be seen then.
            if self._caught and self._starting == 0:
                self._end_run()

    def stop(self, device):
        try:
            return device.stop()
        finally:
            self._devices.pop(id(device), None)

    def _install(self):
        if self._installed or threading.current_thread() is not threading.main_thread():
            return
        previous = signal.getsignal(self._signum)
        # A run that ignores the signal outlives it, and so do its devices;
        # one whose handler was not set from Python is left as it is.
        if previous in (signal.SIG_IGN, None):
            return
        self._previous = previous
        signal.signal(self._signum, self._on_signal)
        self._installed = True

    def _on_signal(self, signum, frame):
        self._caught = True
        self._end_devices()
        if self._starting == 0:
            self._end_run()

    def _end_devices(self):
        for key in list(self._devices):
            device = self._devices.pop(key, None)
            if device is not None:
                device.end_now()

    def _end_run(self):
        self._end_devices()
        self._caught = False
        previous = self._previous
        if callable(previous):
            previous(self._signum, None)
            return
        # The default action: the run ends by the signal, as it would have,
        # past its exit handlers, so the exchanges' folders go first.
        from .workdir import work_folders
        work_folders.remove_all()
        signal.signal(self._signum, previous)
        self._installed = False
        os.kill(os.getpid(), self._signum)


session_devices = SessionDevices()
