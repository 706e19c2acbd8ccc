"""What the scripts of whole-run cases share: the failure a case raises, its
checks, and a command line that lists the cases for CTest or runs one.

    SCRIPT --list                                   the case names
    SCRIPT --driver QV715DOS --device QV715-DEVICE CASE

A case is a function of the parsed options; it passes unless it raises
Failure.
"""
import argparse


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def expect_seconds(run, low, high):
    expect(low <= run.seconds < high, "the run took %.2f s, expected %.1f to %.1f s" % (run.seconds, low, high))


def main(cases, add_arguments=None, prepare=None, required=("driver", "device")):
    """Lists `cases` ({name: case}) or runs the one named; the exit status
    for CTest.  `add_arguments(parser)` adds a script's own options (or
    defaults); `required` names the options a case cannot run without;
    `prepare(opts)` may return an exit status that ends the run before the
    case (a skip), or None to go on."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print the case names for CTest")
    parser.add_argument("--driver")
    parser.add_argument("--device")
    if add_arguments:
        add_arguments(parser)
    parser.add_argument("case", nargs="?", choices=sorted(cases))
    opts = parser.parse_args()
    if opts.list:
        print(";".join(cases))
        return 0
    if not (opts.case and all(getattr(opts, name) for name in required)):
        parser.error("%s and a case are needed" % ", ".join("--" + name.replace("_", "-")
                                                            for name in required))
    if prepare:
        early = prepare(opts)
        if early is not None:
            return early
    try:
        cases[opts.case](opts)
    except Failure as failure:
        print("FAIL %s: %s" % (opts.case, failure))
        return 1
    print("ok %s" % opts.case)
    return 0
