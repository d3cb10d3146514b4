"""Every public callable of the three modules under a hostile host: each case of the table
in a process of its own, so that a crash is this case's failure, not a lost run."""
import json
import os
import re
import signal
import subprocess
import sys

import pytest

from hostile_cases import CASES, Raises

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_child.py")


def ending(returncode):
    return f"signal {signal.Signals(-returncode).name}" if returncode < 0 else f"status {returncode}"


def run_case(case_id, tmp_path, launcher=()):
    result_path = tmp_path / "outcome.json"
    run = subprocess.run([*launcher, sys.executable, CHILD, case_id, str(result_path)], capture_output=True,
                         text=True, timeout=120)
    assert result_path.exists(), f"the process ended with {ending(run.returncode)} before an outcome:\n" \
                                 f"{run.stderr[-4000:]}"
    return json.loads(result_path.read_text(encoding="utf-8")), run


def check_outcome(case, got, run):
    assert got.get("raised") != "SystemError", got
    assert run.returncode == 0, f"the process ended with {ending(run.returncode)} after {got}:\n{run.stderr[-4000:]}"
    if isinstance(case.expect, Raises):
        assert re.fullmatch(case.expect.type, got.get("raised", "")), got
        assert re.search(case.expect.match, got["message"]), got
    else:
        assert got.get("returned") and got.get("check", True), got


@pytest.mark.parametrize("case", [pytest.param(c, id=c.id) for c in CASES])
def test_a_hostile_call_ends_in_an_ordinary_outcome(case, tmp_path):
    check_outcome(case, *run_case(case.id, tmp_path))


SIGNAL_CASES = [c for c in CASES if "signal.raise_signal(signal.SIGINT)" in c.code]


# Starts the command that follows with SIGINT ignored, as a background job of a shell
# without job control starts it (an ignored signal stays ignored across exec).
IGNORING_SIGINT = (sys.executable, "-c", "import os, signal, sys\n"
                                         "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
                                         "os.execv(sys.argv[1], sys.argv[1:])")


@pytest.mark.parametrize("case", [pytest.param(c, id=c.id) for c in SIGNAL_CASES])
def test_the_signal_cases_hold_when_started_with_sigint_ignored(case, tmp_path):
    check_outcome(case, *run_case(case.id, tmp_path, launcher=IGNORING_SIGINT))


def test_every_case_has_its_own_name():
    assert len({c.id for c in CASES}) == len(CASES)
