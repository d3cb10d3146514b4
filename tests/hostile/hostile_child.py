"""Runs one case of the hostile-host table in this process and writes what came of it, as
JSON, to the file named second on the command line. No file means the process died."""
import json
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import build_paths  # noqa: E402

sys.path[:0] = [build_paths.ROOT, build_paths.BUILD_PYTHON]

import hostile_cases  # noqa: E402
import hostile_objects  # noqa: E402


def outcome(case):
    import kiru_spotify
    import olen_startup
    import screen_relay
    scope = dict(vars(hostile_objects), sys=sys, k=kiru_spotify, relay=screen_relay, startup=olen_startup)
    try:
        exec(compile(case.code, case.id, "exec"), scope)
    except BaseException as error:  # noqa: B902  (an interrupt is an outcome too)
        return {"raised": type(error).__name__, "message": str(error)[:500]}
    if isinstance(case.expect, hostile_cases.Returns):
        return {"returned": True, "check": bool(eval(case.expect.check, scope))}
    return {"returned": True}


def main():
    case_id, result_path = sys.argv[1:3]
    # The interpreter installs its SIGINT handler only when SIGINT was not ignored at start,
    # as it is under a shell without job control; the cases that raise SIGINT need it.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    case = next(c for c in hostile_cases.CASES if c.id == case_id)
    result = outcome(case)
    with open(result_path, "w", encoding="utf-8") as out:
        json.dump(result, out)
    # The interpreter then ends as usual: a crash while it tears down the case's objects
    # (widgets, threads, the application) is a failure of the case too.


if __name__ == "__main__":
    main()
