"""Console lines from several threads at once come out whole: the capture workers' lines,
a song request's debug listing and trace, and the host's own prints, into one standard output that
lets other threads run inside each write (as a stream that forwards to a log does)."""
import os
import re
import subprocess
import sys
import textwrap

from build_paths import BUILD_PYTHON, ROOT

STAND_INS = os.path.join(ROOT, "tests", "screen_relay", "stand_ins")
DEMO_HOST = os.path.join(ROOT, "demo", "host")

SCENARIO = textwrap.dedent("""
    import os, sys, threading, time
    sys.path[:0] = [{build!r}, {root!r}, {stand_ins!r}, {demo_host!r}]
    os.environ["KIRU_DEBUG"] = os.environ["KIRU_TRACE"] = "1"

    import numpy as np
    from PyQt5.QtCore import QCoreApplication

    class YieldingStream:
        # Every write lets the other threads run before it lands, so a line written in two
        # parts is cut whenever another thread prints meanwhile.
        def __init__(self):
            self.parts, self.lock = [], threading.Lock()
        def write(self, text):
            time.sleep(0.0002)
            with self.lock:
                self.parts.append(text)
            return len(text)
        def flush(self):
            pass

    real_stdout, sys.stdout = sys.stdout, YieldingStream()
    app = QCoreApplication([])
    import mss, screen_relay, kiru_spotify, sim
    from demo_host.console import say  # the host's own lines, printed as the demo host prints them

    picture = np.zeros((72, 128, 4), np.uint8)
    mss.install(mss.Screen([picture]))
    desktop = sim.Desktop().install()
    spotify = sim.SpotifyApp(desktop)
    spotify.results = [sim.Item(f"Tum Hi Ho {{i}}", "Arijit Singh") for i in range(8)]

    def share_sessions():
        for _ in range({rounds}):
            workers = [screen_relay.ScreenCaptureThread(fps=50) for _ in range(3)]
            for worker in workers:
                worker.start_capture()
            time.sleep(0.05)
            for worker in workers:
                assert worker.stop_capture(3000)

    def song_requests():
        for _ in range({requests}):
            kiru_spotify.play("tum hi ho")

    def host_lines(n):
        for i in range({host_lines}):
            say(f"[Host{{n}}] line {{i}}")

    threads = [threading.Thread(target=share_sessions), threading.Thread(target=song_requests)]
    threads += [threading.Thread(target=host_lines, args=(n,)) for n in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    kiru_spotify._sr_restore()
    real_stdout.write("".join(sys.stdout.parts))
""")

ROUNDS, REQUESTS, HOST_LINES = 8, 12, 150

LINE_FORMS = [
    re.compile(r"\[ScreenShare\] Capture thread started"),
    re.compile(r"\[ScreenShare\] Capture thread stopped \(sent \d+, skipped \d+ unchanged\)"),
    re.compile(r"\[Spotify\] +-?\d+\.\d track    Tum Hi Ho( \d)?"),
    re.compile(r"\[Host\d\] line \d+"),
    re.compile(r"\[Spotify\] trace (play|com|search|poll|harvest|choice|now_playing|press|check|verdict) \S.*"),
]


def test_lines_printed_from_several_threads_at_once_stay_whole():
    script = SCENARIO.format(build=BUILD_PYTHON, root=ROOT, stand_ins=STAND_INS, demo_host=DEMO_HOST,
                             rounds=ROUNDS,
                             requests=REQUESTS, host_lines=HOST_LINES)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.split("\n")
    assert lines[-1] == ""  # the output ends with a line end, nothing after it
    lines = lines[:-1]
    broken = [line for line in lines if not any(form.fullmatch(line) for form in LINE_FORMS)]
    assert not broken, broken[:10]
    assert sum(line == "[ScreenShare] Capture thread started" for line in lines) == ROUNDS * 3
    assert sum(line.startswith("[ScreenShare] Capture thread stopped") for line in lines) == ROUNDS * 3
    traced = [line for line in lines if line.startswith("[Spotify] trace ")]
    assert sum(line.startswith("[Spotify]") for line in lines) - len(traced) == REQUESTS * 5
    # Each request's trace, printed after the command: its head line and one line per step.
    assert sum(line.startswith("[Spotify] trace play ") for line in traced) == REQUESTS
    for n in range(3):
        assert [line for line in lines if line.startswith(f"[Host{n}]")] == \
            [f"[Host{n}] line {i}" for i in range(HOST_LINES)]
