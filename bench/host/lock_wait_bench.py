#!/usr/bin/env python3
"""Runs that wait their turn on one line (QV715_LOCK_WAIT): what a waiter
costs while it waits, how soon the next run is on the line once the run
before has ended, and a batch of runs started at once on one simulator
against as many single runs one after another.  The figures replace those
between the lock-wait-figures markers of docs/figures.md.

    lock_wait_bench.py --driver QV715DOS --device QV715-DEVICE [--readme docs/figures.md]
                       [--queued 20] [--batch 256]

The hand-over is timed by a relay of the bench's own between the runs and
the simulator: from the end of one run's connection (its process has
ended, which lets go of its lock) to the first byte of the next one's.
"""
import fcntl
import os
import platform
import select
import socket
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from exchange_runs import bench_arguments, write_readme  # noqa: E402
from device import Device  # noqa: E402
from hosted_run import finish_driver, start_driver, temp_workdir, wait_process, write_command  # noqa: E402

COMMAND = b"ab\r\nc\r\n"
OK = b"00\r\nOK\r\n"
NO_DELAYS = ["--ack-delay", "0", "--cts", "0", "--stx-delay", "0"]
# Two waits, so that what a run costs apart from its wait (its start, its
# end) cancels out.
SHORT_WAIT, LONG_WAIT_S = 1, 6
CPU_GOAL_MS_PER_S = 0.5
HANDOVER_GOAL_MS = 1.0
BATCH_GOAL = 1.05
LONG_WAIT = "3600"


def load_text():
    one, five, _ = os.getloadavg()
    return "load average %.1f (1 min), %.1f (5 min), %d cores" % (one, five, os.cpu_count())


def waiter_cpu(opts, repeats):
    """CPU (user + system, ms) per second of waiting: of runs that wait
    LONG_WAIT_S for a lock held by the bench and then give up, less that of
    runs that wait SHORT_WAIT, over the difference of the waits."""
    cpu = {SHORT_WAIT: [], LONG_WAIT_S: []}
    with temp_workdir() as workdir:
        write_command(workdir, COMMAND)
        target = "tcp:127.0.0.1:9"
        lock = os.path.join(workdir, "qv715-tcp-127.0.0.1-9.lock")
        fd = os.open(lock, os.O_RDONLY | os.O_CREAT, 0o644)
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            for _ in range(repeats):
                for seconds in cpu:
                    process = start_driver(opts.driver, workdir, 1, {1: target}, {"QV715_LOCK_WAIT": str(seconds)})
                    cpu[seconds].append(wait_process(process, seconds + 30) * 1000)
        finally:
            os.close(fd)
    return [(long - short) / (LONG_WAIT_S - SHORT_WAIT) for long, short in zip(cpu[LONG_WAIT_S], cpu[SHORT_WAIT])]


class Relay:
    """Between the runs and the simulator, one connection at a time: the
    time each connection was accepted, its first byte from the run and its
    end from the run's side."""

    def __init__(self, device_port):
        self.device_port = device_port
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=512)
        self.port = self.listener.getsockname()[1]
        self.connections = []  # (accepted, first byte, ended), monotonic seconds
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.stopped = False
        self.thread.start()

    def serve(self):
        while not self.stopped:
            ready, _, _ = select.select([self.listener], [], [], 0.2)
            if not ready:
                continue
            client, _ = self.listener.accept()
            accepted = time.monotonic()
            device = socket.create_connection(("127.0.0.1", self.device_port))
            for s in (client, device):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            first = ended = None
            open_ends = {client, device}
            while open_ends:
                ready, _, _ = select.select(list(open_ends), [], [], 5)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    now = time.monotonic()
                    other = device if s is client else client
                    if not data:
                        open_ends.discard(s)
                        if s is client:
                            ended = now
                        try:
                            other.shutdown(socket.SHUT_WR)
                        except OSError:
                            pass
                        continue
                    if s is client and first is None:
                        first = now
                    other.sendall(data)
            client.close()
            device.close()
            self.connections.append((accepted, first, ended))

    def stop(self):
        self.stopped = True
        self.thread.join()
        self.listener.close()


def queued_runs(opts, count, workdir, target):
    """`count` runs started at once on one line, each waiting its turn; their
    statuses, and the wall time of the batch."""
    settings = {"QV715_LOCK_DIR": workdir, "QV715_LOCK_WAIT": LONG_WAIT}
    dirs = []
    for k in range(count):
        d = os.path.join(workdir, "run%d" % k)
        os.mkdir(d)
        write_command(d, COMMAND)
        dirs.append(d)
    started = time.monotonic()
    processes = [start_driver(opts.driver, d, 1, {1: target}, settings) for d in dirs]
    statuses = [finish_driver(p, d, started, 600)[0] for p, d in zip(processes, dirs)]
    return statuses, time.monotonic() - started


def handovers(opts, count):
    """From each run's end to the next run's first byte, ms."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, NO_DELAYS + ["--serve", "--max-connections", str(count)],
                        accept_timeout=60)
        relay = Relay(device.port)
        try:
            statuses, _ = queued_runs(opts, count, workdir, "tcp:127.0.0.1:%d" % relay.port)
            deadline = time.monotonic() + 10
            while len(relay.connections) < count and time.monotonic() < deadline:
                time.sleep(0.01)
        finally:
            relay.stop()
            device.stop()
    if statuses != [OK] * count:
        sys.exit("queued runs: statuses %r" % sorted(set(map(repr, statuses))))
    c = relay.connections
    return [(c[k + 1][1] - c[k][2]) * 1000 for k in range(len(c) - 1)]


def single_runs_seconds(opts, count, workdir, target):
    started = time.monotonic()
    for k in range(count):
        d = os.path.join(workdir, "single%d" % k)
        os.mkdir(d)
        write_command(d, COMMAND)
        process = start_driver(opts.driver, d, 1, {1: target}, {"QV715_LOCK_DIR": workdir})
        status = finish_driver(process, d, time.monotonic(), 60)[0]
        if status != OK:
            sys.exit("single run %d: status %r" % (k, status))
    return time.monotonic() - started


def batch(opts, count):
    """`count` runs started at once on one simulator, against `count` single
    runs one after another on it: the wall times, s."""
    with temp_workdir() as workdir:
        device = Device(opts.device, workdir, NO_DELAYS + ["--serve", "--max-connections", str(2 * count)],
                        accept_timeout=60)
        try:
            single = single_runs_seconds(opts, count, workdir, device.target)
            statuses, together = queued_runs(opts, count, workdir, device.target)
        finally:
            device.stop()
    failed = [s for s in statuses if s != OK]
    return single, together, len(failed), sorted(set(map(repr, failed)))


def main():
    parser = bench_arguments()
    parser.add_argument("--queued", type=int, default=20)
    parser.add_argument("--batch", type=int, default=256)
    opts = parser.parse_args()
    load_before = load_text()
    cpu = waiter_cpu(opts, 3)
    gaps = handovers(opts, opts.queued)
    single, together, failed, kinds = batch(opts, opts.batch)
    load_after = load_text()
    cpu_median = statistics.median(cpu)
    gap_median = statistics.median(gaps)
    ratio = together / single
    met = lambda ok: "met" if ok else "missed"  # noqa: E731
    lines = [
        "Measured on %s (%d cores), Linux %s, by `%s`; %s before, %s after:" % (
            platform.machine(), os.cpu_count(), platform.release(), opts.command_line, load_before, load_after),
        "",
        "| Runs waiting their turn on one line (`QV715_LOCK_WAIT`) | Figure | Goal |",
        "|---|---|---|",
        "| CPU of a waiter per second of waiting (user + system of a %d s wait less a %d s one, over "
        "their difference; median of %d pairs; worst) | %.3f ms (%.3f ms) | at most %.1f ms (%s) |" % (
            LONG_WAIT_S, SHORT_WAIT, len(cpu), cpu_median, max(cpu), CPU_GOAL_MS_PER_S, met(cpu_median <= CPU_GOAL_MS_PER_S)),
        "| From one run's end to the next run's first byte, %d runs queued on one line "
        "(median; worst) | %.3f ms (%.3f ms) | at most %.1f ms (%s) |" % (
            opts.queued, gap_median, max(gaps), HANDOVER_GOAL_MS, met(gap_median <= HANDOVER_GOAL_MS)),
        "| %d runs started at once on one `qv715-device --serve`, against %d single runs one "
        "after another | %.2f s against %.2f s: %.3f, %d not \"00\"%s | at most %.2f, all \"00\" (%s) |" % (
            opts.batch, opts.batch, together, single, ratio, failed, (" " + ", ".join(kinds)) if kinds else "",
            BATCH_GOAL, met(ratio <= BATCH_GOAL and failed == 0)),
        "",
        "The hand-over is timed by a relay of the bench's own between the runs and the simulator, "
        "from the end of one run's connection to the first byte of the next one's (the next run's "
        "start of its line, before its own 1 ms probe pause and frame).",
    ]
    text = "\n".join(lines)
    print(text)
    if opts.readme:
        write_readme(opts.readme, "lock-wait-figures", text)


if __name__ == "__main__":
    main()
