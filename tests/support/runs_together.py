"""Driver runs started together, each in a directory of its own."""
import tempfile


def run_together(count, start, finish):
    """Starts `count` runs with start(workdir) (a process), then ends each
    with finish(process, workdir); the list of what finish gave."""
    dirs = [tempfile.TemporaryDirectory(prefix="qv715-turn-") for _ in range(count)]
    try:
        processes = [start(d.name) for d in dirs]
        return [finish(p, d.name) for p, d in zip(processes, dirs)]
    finally:
        for d in dirs:
            d.cleanup()
