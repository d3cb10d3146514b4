"""The demo host's scripted session, started through olen_startup.main() as run-demo does."""
import os
import sqlite3
import subprocess

import pytest

from startup_host import BUILD_PYTHON, PYTHON, ROOT


def run_demo(tmp_path, **settings):
    env = dict(os.environ, VORNA_PYTHON_DIR=BUILD_PYTHON, VORNA_DEMO_OUTPUT=str(tmp_path),
               PYTHONDONTWRITEBYTECODE="1", PYTHONIOENCODING="utf-8", **settings)
    if not env.get("DISPLAY"):
        pytest.skip("the demo's screenshots need an X screen (scripts/test starts Xvfb)")
    done = subprocess.run([PYTHON, os.path.join(ROOT, "demo", "run.py"), "--scripted"], env=env,
                          capture_output=True, text=True, encoding="utf-8", timeout=120)
    return done.returncode, done.stdout.splitlines(), done.stderr


def test_the_scripted_session_logs_in_chats_stores_and_exits_0(tmp_path):
    code, lines, stderr = run_demo(tmp_path)
    assert code == 0, "\n".join(lines) + stderr
    assert lines[0].startswith(f"[Demo] olen_startup from {BUILD_PYTHON}")
    assert "[Startup] VORNA window launched. User: Asha verma" in lines
    assert "[Demo] main window open: 'VORNA  —  Asha verma'" in lines
    assert "[Demo] step: close" in lines
    with sqlite3.connect(tmp_path / "scripted_session.sqlite") as db:
        rows = db.execute("SELECT role, text FROM messages ORDER BY id").fetchall()
    # The base chat comes first; demo features may add their own exchanges after it.
    assert [role for role, _ in rows[:6]] == ["user", "model"] * 3
    assert rows[0] == ("user", "namaste kiru")
    for name in ("login.png", "main_window.png"):
        assert (tmp_path / name).stat().st_size > 1000


def test_a_failing_demo_face_check_ends_with_status_1(tmp_path):
    code, lines, stderr = run_demo(tmp_path, VORNA_DEMO_FACE="fail")
    assert code == 1, "\n".join(lines) + stderr
    assert lines[-1] == "[Demo] closing the box 'VORNA — Access Denied'"
    assert (tmp_path / "access_denied.png").exists()


def test_closing_the_demo_login_window_before_a_login_ends_the_demo(tmp_path):
    env = dict(os.environ, VORNA_PYTHON_DIR=BUILD_PYTHON, VORNA_DEMO_OUTPUT=str(tmp_path),
               PYTHONDONTWRITEBYTECODE="1", PYTHONIOENCODING="utf-8")
    if not env.get("DISPLAY"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    # The interactive demo, with a user who closes the login window instead of logging in.
    code = f"""
import runpy, sys
sys.path.insert(0, {os.path.join(ROOT, "demo", "host")!r})
from PyQt5.QtCore import QTimer
from olen_modules import olen_login

_show = olen_login.LoginWindow.show

def show(self):
    _show(self)
    QTimer.singleShot(100, self.close)

olen_login.LoginWindow.show = show
sys.argv = ["run.py"]
runpy.run_path({os.path.join(ROOT, "demo", "run.py")!r}, run_name="__main__")
"""
    done = subprocess.run([PYTHON, "-c", code], env=env, capture_output=True, text=True, encoding="utf-8",
                          timeout=30)
    assert "[Startup] Face auth passed — loading VORNA..." in done.stdout.splitlines(), done.stderr
    assert done.returncode == 0, done.stderr
