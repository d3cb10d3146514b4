"""A host that ends while daemon threads are inside the modules' calls: at exit the
interpreter ends each such thread where it next takes the GIL (a native helper taking it back
after its GIL-free work, host code called from the walk), by an unwinding through the
module's frames. The process must still end with status 0, not abort in that unwinding."""
import concurrent.futures
import os
import subprocess
import sys

import pytest

from build_paths import BUILD_PYTHON

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = """
import sys, threading, time
sys.path[:0] = sys.argv[1:3]
import numpy
import kiru_spotify
import screen_relay
from hostile_objects import Element, Window
image = numpy.zeros((720, 1280, 3), numpy.uint8)
worker = screen_relay.ScreenCaptureThread(5)
def text_after_a_pause(element):
    time.sleep(0)
window = Window([Element("Button", "Play Tum", text_after_a_pause) for _ in range(50)])
def pump():
    while True:
        {call}
for _ in range(4):
    threading.Thread(target=pump, daemon=True).start()
time.sleep(0.1)
print("leaving", flush=True)
"""


@pytest.mark.parametrize("call", [
    "screen_relay.ScreenCaptureThread._fingerprint(image)",  # GIL-free work in a guard
    "worker._encode(image, True)",
])
def test_exit_while_daemon_threads_are_inside_a_call(call):
    for _ in range(3):  # one run catches the threads inside the call almost surely
        run = subprocess.run([sys.executable, "-c", CHILD.replace("{call}", call), BUILD_PYTHON, HERE],
                             capture_output=True, text=True, timeout=60)
        assert (run.returncode, run.stdout.splitlines()[-1:]) == (0, ["leaving"]), run.stderr[-300:]


# The same for the modules whose calls run host code: each daemon thread is inside the
# module's call, in host code that pauses (a forwarded Windows call, the session's saving), and
# the interpreter ends it there when it takes the GIL back after the pause.
PROGRAMS = {
    "kiru_spotify play, in the desktop's sleep": """
import sys, threading, time
sys.path[:0] = sys.argv[1:3]
import kiru_spotify
import sim
class PausingDesktop(sim.Desktop):
    def sleep(self, seconds):
        time.sleep(0.001)
desktop = PausingDesktop(sim.WallClock()).install()
sim.SpotifyApp(desktop).logged_out = True
def pump():
    while True:
        kiru_spotify.play("tum hi ho", timeout=60)
""",
    "olen_startup _safe_save, in the session's save_message": """
import sys, threading, time
sys.path[:0] = sys.argv[1:3]
import olen_startup
class Session:
    def save_message(self, role, text):
        time.sleep(0)
def pump():
    while True:
        olen_startup._safe_save(Session(), "user", "hi")
""",
    # toggle, through the manager's entry guard, calls the host's own start, which lets the
    # GIL go for a moment: the interpreter ends each thread there, inside the guard.
    "screen_relay ScreenShareManager.toggle, in a host subclass's start": """
import sys, threading, time
sys.path[:0] = sys.argv[1:3]
import screen_relay
class Manager(screen_relay.ScreenShareManager):
    def start(self):
        time.sleep(0)
def pump():
    manager = Manager(50.0)
    while True:
        manager.toggle()
""",
}

PROGRAM_END = """
for _ in range(4):
    threading.Thread(target=pump, daemon=True).start()
time.sleep(0.2)
print("leaving", flush=True)
"""


def child_environment(tmp_path):
    """Under the address sanitizer (scripts/test-sanitized), the unwinding skips the frames
    below the call without a throw, and the sanitizer's own unpoisoning of that stack
    afterwards trips over their redzones inside its sigaltstack interceptor, a false report
    before anything of ours runs: that interceptor's reports are suppressed for the child."""
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        suppressions = tmp_path / "asan-suppressions.txt"
        suppressions.write_text("interceptor_name:sigaltstack\n")
        env["ASAN_OPTIONS"] += f":suppressions={suppressions}"
    return env


@pytest.mark.parametrize("program", sorted(PROGRAMS))
def test_exit_while_daemon_threads_are_inside_a_host_calling_call(program, tmp_path):
    root = os.path.dirname(os.path.dirname(HERE))
    env = child_environment(tmp_path)
    for _ in range(3):
        run = subprocess.run([sys.executable, "-c", PROGRAMS[program] + PROGRAM_END, BUILD_PYTHON, root],
                             capture_output=True, text=True, timeout=60, env=env)
        assert (run.returncode, run.stdout.splitlines()[-1:]) == (0, ["leaving"]), run.stderr[-300:]


# The walk of _collect over the host's own elements, whose window_text lets the GIL go, beside
# two play commands and the text functions: the exit ends the walking thread inside
# window_text. Each run ends at a random point of the threads' calls, so it runs 32 times.
WALK_AT_EXIT = """
import sys, threading, time
sys.path[:0] = sys.argv[1:3]
import kiru_spotify
import sim
from hostile_objects import Element, Window
class PausingDesktop(sim.Desktop):
    def sleep(self, seconds):
        time.sleep(0.001)
desktop = PausingDesktop(sim.WallClock()).install()
sim.SpotifyApp(desktop).logged_out = True
def pause(element):
    time.sleep(0)
window = Window([Element("Button", "Play Tum Hi Ho %d" % n, pause) for n in range(50)]
                + [Element("Hyperlink", "Arijit Singh", pause)])
def playing():
    while True:
        kiru_spotify.play("tum hi ho", timeout=60)
def collecting():
    while True:
        kiru_spotify._collect(window)
def texts():
    while True:
        kiru_spotify.clean_query("tum hi ho gaana chalao")
        kiru_spotify._sim("tum hi ho", "tum hi ho arijit")
for target in (playing, playing, collecting, texts):
    threading.Thread(target=target, daemon=True).start()
time.sleep(0.15)
print("leaving", flush=True)
"""


def test_exit_while_a_daemon_thread_walks_the_host_s_elements(tmp_path):
    root = os.path.dirname(os.path.dirname(HERE))
    env = dict(child_environment(tmp_path), PYTHONPATH=root)

    def one(_):
        run = subprocess.run([sys.executable, "-c", WALK_AT_EXIT, BUILD_PYTHON, HERE], capture_output=True,
                             text=True, timeout=60, env=env)
        if (run.returncode, run.stdout.splitlines()[-1:]) == (0, ["leaving"]):
            return None
        return f"status {run.returncode}: {run.stderr.strip()[-300:]!r}"

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        failed = [outcome for outcome in pool.map(one, range(32)) if outcome]
    assert not failed, f"{len(failed)} of 32 runs did not end cleanly: {failed[:3]}"
