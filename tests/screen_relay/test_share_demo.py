"""The demo host shares its (Xvfb) screen end to end: share button, manager, capture worker on
the Pillow back-end, frame sender, a WebSocket live session on 127.0.0.1, the edge glow."""
import os
import re
import subprocess
import sys

import pytest

from relay_helpers import BUILD_PYTHON_DIR, HERE

ROOT = os.path.dirname(os.path.dirname(HERE))


def test_the_scripted_demo_shares_the_screen_into_its_live_session(tmp_path):
    if not os.environ.get("DISPLAY"):
        pytest.skip("the demo needs an X screen (scripts/test starts Xvfb)")
    env = dict(os.environ, VORNA_PYTHON_DIR=BUILD_PYTHON_DIR, VORNA_DEMO_OUTPUT=str(tmp_path),
               PYTHONDONTWRITEBYTECODE="1", PYTHONIOENCODING="utf-8")
    done = subprocess.run([sys.executable, os.path.join(ROOT, "demo", "run.py"), "--scripted"], env=env,
                          capture_output=True, text=True, encoding="utf-8", timeout=120)
    # The live session reports from its own thread, and print writes a line's text and its
    # end separately, so one of its lines may land inside another: every tag starts a line.
    lines = [line for line in re.split(r"\n|(?=\[(?:Demo|LiveSession|ScreenShare|ScreenSender)\] )", done.stdout)
             if line]
    assert done.returncode == 0, done.stdout + done.stderr
    assert "[Demo] sharing: button '\u23f9\ufe0f  Stop Sharing', glow 'screenshare'" in lines
    [summary] = [line for line in lines if line.startswith("[Demo] live session received")]
    frames = int(re.search(r"received (\d+) frames, 2 notices", summary).group(1))
    sizes = [line for line in lines if re.match(r"\[Demo\]   frame \d+: 1280x720 JPEG, \d+ bytes$", line)]
    assert frames >= 2 and len(sizes) == frames
    assert any(line.startswith("[ScreenShare] Stopped \u2014 %d frames in " % frames) for line in lines)
    assert (tmp_path / "screen_share.png").stat().st_size > 1000
    assert (tmp_path / "shared_frame_last.jpg").read_bytes()[:2] == b"\xff\xd8"
