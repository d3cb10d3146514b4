"""The availability flags and their console lines, set while screen_relay loads; each case
imports the module afresh in its own interpreter."""
import os
import subprocess
import sys
import textwrap

import pytest

from relay_helpers import BUILD_PYTHON_DIR, STAND_INS

MSS_LINE = "[ScreenShare] mss not found \u2014 pip install mss  (fallback: PIL)"
PIL_LINE = "[ScreenShare] PIL not found \u2014 pip install Pillow"


def load(tmp_path, prelude="", with_stand_in=False):
    path = [BUILD_PYTHON_DIR] + ([STAND_INS] if with_stand_in else []) + [str(tmp_path)]
    code = textwrap.dedent(prelude) + textwrap.dedent("""
        import sys
        import screen_relay
        print("flags", screen_relay._HAS_MSS, screen_relay._HAS_PIL)
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path), PYTHONIOENCODING="utf-8")
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60,
                          encoding="utf-8")


@pytest.mark.parametrize("prelude, with_stand_in, lines", [
    ("", True, ["flags True True"]),
    ("", False, [MSS_LINE, "flags False True"]),
    ("import sys; sys.modules['PIL'] = None\n", True, [PIL_LINE, "flags True False"]),
    ("import sys; sys.modules['PIL.ImageGrab'] = None\n", False, [MSS_LINE, PIL_LINE, "flags False False"]),
])
def test_flags_and_lines(tmp_path, prelude, with_stand_in, lines):
    result = load(tmp_path, prelude, with_stand_in)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == lines


def test_a_library_that_fails_otherwise_fails_the_load(tmp_path):
    (tmp_path / "mss.py").write_text("raise RuntimeError('mss is broken')\n")
    result = load(tmp_path)
    assert result.returncode == 1, result.stderr  # an uncaught exception, not a crash
    assert "RuntimeError: mss is broken" in result.stderr and "flags" not in result.stdout


def test_lines_go_through_the_hosts_print(tmp_path):
    result = load(tmp_path, """
        import builtins
        real = builtins.print
        builtins.print = lambda *a, **k: real("host:", *a, **k)
    """)
    assert result.stdout.splitlines()[0] == "host: " + MSS_LINE
