"""Memory growth of the three modules under many calls: not a timed test, a leak check.

    xvfb-run -a /usr/bin/python3 bench/memory_growth.py [--calls N] [--toggles T]
        [--session-seconds S] [--behind-seconds B] [--stopped-frames F] [--only NAME]
        [--self-check]

Each public function is called N times (200,000 by default; play and _encode, whose one call
takes a millisecond, a tenth of that) on an ordinary path and on an error path. After a
warm-up fifth, the allocated blocks of the interpreter (sys.getallocatedblocks) and the
resident set size are read at five checkpoints; a least-squares slope per call is reported.
Then the share session on the real X screen, its frames sent through the frame sender to a
WebSocket server on 127.0.0.1: the manager toggled T times (400 by default), then sharing
for S seconds (60 by default) while a window changes colour ten times a second; RSS and the
thread count are read along the way, per toggle and per frame.

Then the host falling behind: a GUI slot that takes 20 ms a frame behind a capture worker
asked for 1,000 frames a second (the tests' stand-in mss, 1280 x 720), for B seconds (20 by
default), with RSS per frame the worker had due; and 8 threads pushing frames of 100 KB
into the frame sender (F in all, 5,000 by default) while the live session's loop is
stopped, with RSS per frame and the "never awaited" warnings when that loop is closed.

The simulator's own logs (the calls it records for the tests) are emptied before each
reading: only the modules are measured.

Growth counts as linear in the number of calls when the slope is above the limit and the
measure rose over most of the checkpoints; the script then exits with status 1. It needs an
X display for the widgets and the share session (run it under xvfb-run).
"""
import argparse
import array
import asyncio
import base64
import gc
import os
import sys
import threading
import time
import types
import warnings

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [ROOT, os.environ.get("VORNA_PYTHON_DIR", os.path.join(ROOT, "build", "python"))]

import kiru_spotify  # noqa: E402
import olen_startup  # noqa: E402
import screen_relay  # noqa: E402
import sim  # noqa: E402

# A leak of one object every thousand calls is still caught, and any malloc'd block lost on
# every call (at least 32 bytes with its header). Caches and free lists that fill once, and
# the arenas and stacks of the keep-alive timer threads, rise by a bounded amount: the floors
# keep such steps from counting as a slope.
BLOCKS_PER_CALL_LIMIT = 0.001
BLOCKS_FLOOR = 64
RSS_BYTES_PER_CALL_LIMIT = 16.0
RSS_FLOOR = 1 << 20
RSS_BYTES_PER_SHARE_STEP_LIMIT = 16 * 1024
RSS_BYTES_PER_FRAME_BEHIND_LIMIT = (1 << 20) / 1000  # 1 MB per 1,000 frames, with the host behind
STAND_INS = os.path.join(ROOT, "tests", "screen_relay", "stand_ins")
THREADS_FLOOR = 0
PAGE = os.sysconf("SC_PAGE_SIZE")
OUT = sys.stdout  # the report; the modules' own console lines are thrown away


def report(*parts):
    print(*parts, file=OUT, flush=True)


class NullConsole:
    """Takes the modules' console lines and keeps nothing, so that it cannot grow itself."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


class Boom(Exception):
    pass


def boom(*args, **kwargs):
    raise Boom("from the host")


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def thread_count():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("Threads:"))


def slope(xs, ys):
    mean_x, mean_y = sum(xs) / len(xs), sum(ys) / len(ys)
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / sum((x - mean_x) ** 2 for x in xs)


def linear(xs, ys, limit, floor):
    """The slope, and whether it is growth: above the limit, above the floor over the whole
    run, and rising at four checkpoints out of five or more."""
    rises = sum(b > a for a, b in zip(ys, ys[1:]))
    per_call = slope(xs, ys)
    return per_call, per_call > limit and per_call * (xs[-1] - xs[0]) > floor and rises >= (len(ys) - 1) * 4 // 5


def expect_error(call, kind):
    def run():
        try:
            call()
        except kind:
            return
        raise AssertionError("no %s" % kind.__name__)
    return run


# --- the host objects the calls need ----------------------------------------------------

class Info:
    def __init__(self, control_type):
        self.control_type = control_type


class Element:
    def __init__(self, control_type, name):
        self.element_info = Info(control_type)
        self.name = name

    def window_text(self):
        return self.name


class Window:
    def __init__(self, elements):
        self.elements = elements

    def descendants(self, *args, **kwargs):
        return self.elements

    def window_text(self):
        return "Spotify Premium"


def search_page(count=10):
    elements = []
    for i in range(count):
        elements += [Element("Button", "Play Song %d" % i), Element("DataItem", "Song • Singer"),
                     Element("Hyperlink", "Singer %d" % i)]
    return Window(elements + [Element("Group", "Now playing: Singer - Song 1")])


def row(i):
    return {"title": "Tum Hi Ho %d" % i, "el": None, "type": "track", "pos": i, "links": ["Arijit Singh"]}


class Signal:
    def connect(self, slot):
        self.slot = slot


class MainWindow:
    """The host's main window as the start-up drives it."""

    def __init__(self):
        self._worker = types.SimpleNamespace(sig_user_msg=Signal(), sig_VORNA_msg=Signal())

    def setWindowTitle(self, title):
        self.title = title

    def show(self):
        pass

    raise_ = activateWindow = show

    def winId(self):
        return 0


class Store:
    def __init__(self, fail=False):
        self.fail = fail

    def save_message(self, role, text):
        if self.fail:
            raise Boom("store down")

    def __bool__(self):
        return True


def workloads(app, desktop):
    """(name, weight, call): weight 10 for calls of a millisecond or more, made a tenth as often."""
    rows = [row(i) for i in range(50)]
    page = search_page()
    broken_page = types.SimpleNamespace(descendants=boom)  # a window whose tree cannot be read
    picture = np.random.default_rng(1).integers(0, 256, (360, 640, 3), dtype=np.uint8)
    not_a_picture = np.zeros((36, 64, 3), np.float32)
    capture = screen_relay.ScreenCaptureThread()
    sender = screen_relay.ScreenFrameSender(lambda: None, lambda: None)
    button = screen_relay.ScreenShareButton()
    sys.modules["olen"] = types.SimpleNamespace(VORNAWindow=MainWindow)
    user = {"displayName": " ada lovelace ", "email": "ada@example.org"}

    def send_job():
        job = sender._safe_send(None, b"frame")
        job.close()

    def screen_reader():
        with kiru_spotify._ScreenReader():
            pass
        kiru_spotify._sr_restore()

    def overlay():
        shown = screen_relay.ScreenShareOverlay()
        shown.show_on_screen()
        shown.close()

    def capture_thread():
        thread = screen_relay.ScreenCaptureThread(fps=5)
        thread.set_fps(10)
        thread.set_quality(60)

    def toggle_button():
        button.set_sharing(True)
        button.set_sharing(False)

    return [
        ("clean_query", 1, lambda: kiru_spotify.clean_query("tum hi ho gaana chalao please")),
        ("clean_query error", 1, expect_error(lambda: kiru_spotify.clean_query(5), TypeError)),
        ("_norm", 1, lambda: kiru_spotify._norm("Tum Hi Ho (From \"Aashiqui 2\")")),
        ("_norm error", 1, expect_error(lambda: kiru_spotify._norm(b"x"), TypeError)),
        ("_tok", 1, lambda: kiru_spotify._tok("the tum hi ho song by arijit")),
        ("_sim", 1, lambda: kiru_spotify._sim("tum hi ho", "Tum Hi Ho - Arijit Singh")),
        ("_sim error", 1, expect_error(lambda: kiru_spotify._sim("a", None), TypeError)),
        ("_is_playing_title", 1, lambda: kiru_spotify._is_playing_title("Arijit Singh - Tum Hi Ho")),
        ("_rank", 1, lambda: kiru_spotify._rank("tum hi ho", rows[3], "song")),
        ("_rank error", 1, expect_error(lambda: kiru_spotify._rank("tum", {}, "song"), KeyError)),
        ("_choose over 50 rows", 1, lambda: kiru_spotify._choose("tum hi ho 7", rows, "song")),
        ("_choose error", 1, expect_error(lambda: kiru_spotify._choose("tum", rows[:3] + [5], "song"), TypeError)),
        ("_collect", 1, lambda: kiru_spotify._collect(page)),
        ("_collect error", 1, expect_error(lambda: kiru_spotify._collect(broken_page), Boom)),
        ("_now_playing", 1, lambda: kiru_spotify._now_playing(page)),
        ("_spotify_window", 1, kiru_spotify._spotify_window),
        ("_ScreenReader and _sr_restore", 1, screen_reader),
        ("play", 10, lambda: kiru_spotify.play("tum hi ho gaana chalao")),
        ("play refused", 1, lambda: kiru_spotify.play("   ")),
        ("play error", 1, expect_error(lambda: kiru_spotify.play(5), TypeError)),
        ("_fingerprint", 1, lambda: screen_relay.ScreenCaptureThread._fingerprint(picture)),
        ("_fingerprint error", 1, expect_error(lambda: screen_relay.ScreenCaptureThread._fingerprint(not_a_picture),
                                               TypeError)),
        ("_encode", 10, lambda: capture._encode(picture, True)),
        ("_encode error", 1, expect_error(lambda: capture._encode(not_a_picture, True), TypeError)),
        ("ScreenCaptureThread", 1, capture_thread),
        ("_frame_message", 1, lambda: screen_relay.ScreenFrameSender._frame_message("QUJD" * 100)),
        ("_turn_message", 1, lambda: screen_relay.ScreenFrameSender._turn_message("Screen sharing ON \u2014 ok")),
        ("_frame_message error", 1, expect_error(lambda: screen_relay.ScreenFrameSender._frame_message(5),
                                                 TypeError)),
        ("push_frame without a session", 1, lambda: sender.push_frame("QUJD")),
        ("send notices without a session", 1, lambda: (sender.send_screen_start_notify(),
                                                       sender.send_screen_stop_notify())),
        ("_safe_send job", 1, send_job),
        ("ScreenShareButton.set_sharing", 1, toggle_button),
        ("ScreenShareOverlay", 1, overlay),
        ("_safe_save", 1, lambda: olen_startup._safe_save(Store(), "user", "hello")),
        ("_safe_save error", 1, lambda: olen_startup._safe_save(Store(fail=True), "user", "hello")),
        ("_apply_palette", 1, lambda: olen_startup._apply_palette(app)),
        ("_launch_main", 1, lambda: olen_startup._launch_main(app, user, Store())),
        ("_launch_main error", 1, expect_error(lambda: olen_startup._launch_main(app, [], None), TypeError)),
        ("main with the host's application", 1, expect_error(olen_startup.main, RuntimeError)),
    ]


def measure(call, calls, process_events):
    chunk = max(calls // 6, 1)
    for _ in range(chunk):  # warm-up: caches and free lists fill once
        call()
    # Kept in arrays made beforehand, so that the readings themselves leave no objects behind.
    blocks, sizes = array.array("q", [0] * 6), array.array("q", [0] * 6)
    for point in range(6):
        if point:
            for _ in range(chunk):
                call()
        process_events()
        gc.collect()
        blocks[point] = sys.getallocatedblocks()
        sizes[point] = rss()
    return [point * chunk for point in range(6)], list(blocks), list(sizes)


def leaking_workloads():
    """Two leaks the check must catch, one of objects and one of native memory."""
    import ctypes
    kept = []
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p

    def touch_and_lose():
        ctypes.memset(libc.malloc(64), 1, 64)

    return [("leak: an object kept per call", 1, lambda: kept.append(object())),
            ("leak: 64 malloc'd bytes per call", 1, touch_and_lose)]


# The simulated desktop and application log every call for the tests. Those logs are the
# simulator's memory, not the modules': they are emptied before each reading.
DESKTOP_LOGS = ("screen_reader_calls", "opened_links", "com_calls", "com_requests", "library_com_calls", "clicks")
SPOTIFY_LOGS = ("searches", "presses", "walks")


def clear_simulator_logs(desktop, spotify):
    for simulated, logs in ((desktop, DESKTOP_LOGS), (spotify, SPOTIFY_LOGS)):
        for name in logs:
            getattr(simulated, name).clear()


def run_calls(args, app, desktop, spotify):
    from PyQt5.QtCore import QCoreApplication, QEvent

    def process_events():
        app.processEvents()
        QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)  # closed widgets
        clear_simulator_logs(desktop, spotify)

    failures = []
    report("%-34s %8s %14s %14s" % ("calls", "count", "blocks/call", "RSS bytes/call"))
    chosen = leaking_workloads() if args.self_check else workloads(app, desktop)
    for name, weight, call in chosen:
        if args.only and args.only not in name:
            continue
        calls = args.calls // weight
        started = time.perf_counter()
        xs, blocks, sizes = measure(call, calls, process_events)
        block_slope, blocks_grow = linear(xs, blocks, BLOCKS_PER_CALL_LIMIT, BLOCKS_FLOOR)
        rss_slope, rss_grows = linear(xs, sizes, RSS_BYTES_PER_CALL_LIMIT, RSS_FLOOR)
        verdict = "GROWS" if blocks_grow or rss_grows else "flat"
        report("%-34s %8d %14.5f %14.2f  %s (%.1f s)" % (name, calls, block_slope, rss_slope, verdict,
                                                       time.perf_counter() - started))
        if verdict == "GROWS":
            failures.append(name)
    return failures


class LiveServer:
    """A WebSocket server on 127.0.0.1 and a client socket, on one asyncio loop thread."""

    def __init__(self):
        import websockets
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        self.received = 0

        async def handler(ws, path=None):
            async for _ in ws:
                self.received += 1

        async def open_both():
            server = await websockets.serve(handler, "127.0.0.1", 0, max_size=None)
            port = server.sockets[0].getsockname()[1]
            return server, await websockets.connect("ws://127.0.0.1:%d" % port, max_size=None)

        self.server, self.ws = asyncio.run_coroutine_threadsafe(open_both(), self.loop).result(10)

    def close(self):
        async def close_both():
            await self.ws.close()
            self.server.close()
            await self.server.wait_closed()
        asyncio.run_coroutine_threadsafe(close_both(), self.loop).result(10)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)
        self.loop.close()


def share_phase(app, manager, period_ms, steps, on_step):
    """Runs the event loop, calling on_step(i) every period_ms for `steps` steps."""
    from PyQt5.QtCore import QTimer
    state = {"step": 0}

    def tick():
        on_step(state["step"])
        state["step"] += 1
        if state["step"] >= steps:
            timer.stop()
            app.quit()

    timer = QTimer()
    timer.timeout.connect(tick)
    timer.start(period_ms)
    app.exec_()


def run_share_session(args, app):
    from PyQt5.QtGui import QColor
    from PyQt5.QtWidgets import QWidget

    if not (screen_relay._HAS_MSS or screen_relay._HAS_PIL):
        report("share session: no capture back-end could be loaded")
        return ["share session"]
    live = LiveServer()
    sender = screen_relay.ScreenFrameSender(lambda: live.ws, lambda: live.loop)
    manager = screen_relay.ScreenShareManager(30.0)
    frames = [0]

    def relay(b64):
        frames[0] += 1
        sender.push_frame(b64)

    manager.sig_frame_ready.connect(relay)
    # A window whose colour changes on every step, so that the long session sends frames.
    screen = app.primaryScreen().geometry()
    changing = QWidget()
    changing.setGeometry(screen)
    changing.show()

    def repaint(i):
        changing.setStyleSheet("background: %s" % QColor.fromHsv(i * 37 % 360, 255, 200).name())

    def sample(samples, x):
        gc.collect()
        samples.append((x, rss(), thread_count()))

    failures = []
    started = time.perf_counter()

    # Many short sessions: every toggle starts or stops a capture worker.
    toggles = []
    warm = max(args.toggles // 6, 2) & ~1  # even, so that each sample is taken with sharing off

    def toggle(i):
        manager.toggle()
        if i + 1 >= warm and (i + 1 - warm) % warm == 0:
            sample(toggles, i + 1 - warm)

    share_phase(app, manager, 120, warm * 6, toggle)
    frames_toggled = frames[0]

    # One long session: frames flow all the time.
    long_samples = []
    steps = max(int(args.session_seconds * 10), 12)
    manager.start()

    def run_long(i):
        repaint(i)
        if i and i % (steps // 6) == 0:
            sample(long_samples, frames[0])

    share_phase(app, manager, 100, steps + 1, run_long)
    manager.stop()
    manager.shutdown()
    deadline = time.monotonic() + 10
    while manager._dying and time.monotonic() < deadline:
        app.processEvents()
        time.sleep(0.01)
    changing.close()
    time.sleep(0.5)
    live.close()

    for label, samples, unit, limit in (("toggles", toggles, "toggle", RSS_BYTES_PER_SHARE_STEP_LIMIT),
                                        ("long session", long_samples, "frame", RSS_BYTES_PER_SHARE_STEP_LIMIT)):
        xs = [x for x, _, _ in samples]
        threads = [t for _, _, t in samples]
        rss_slope, rss_grows = linear(xs, [r for _, r, _ in samples], limit, RSS_FLOOR)
        threads_grow = threads[-1] > threads[0] + THREADS_FLOOR
        report("share %s: up to %d %ss, RSS %.0f bytes/%s, threads %s  %s"
               % (label, xs[-1], unit, rss_slope, unit, threads,
                  "GROWS" if rss_grows or threads_grow else "flat"))
        if rss_grows or threads_grow:
            failures.append("share " + label)
    report("share session: %d frames in the toggles, %d in all, %d received by the server, %.1f s"
           % (frames_toggled, frames[0], live.received, time.perf_counter() - started))
    if frames_toggled == 0 or frames[0] - frames_toggled < steps // 2 or live.received < frames[0] // 2:
        report("share session: too few frames reached the server to judge")
        failures.append("share session frames")
    return failures


# --- the host falling behind ------------------------------------------------------------

def fast_stand_in_capture():
    """The tests' stand-in mss showing two 1280 x 720 pictures in turn: a capture far faster
    than a real screen's, with every grab changed. None where a real mss is imported."""
    sys.path.insert(0, STAND_INS)
    import mss as stand_in
    if not os.path.abspath(stand_in.__file__).startswith(STAND_INS):
        return None, None
    screen = stand_in.Screen([np.full((720, 1280, 4), level, np.uint8) for level in (40, 200)], cycle=True)
    stand_in.install(screen)
    return stand_in, screen


def run_slow_gui_slot(args, app):
    """A GUI slot that takes 20 ms a frame behind a worker asked for 1,000 frames a second:
    the worker must hold its frames back, not pile them up in the GUI thread's queue, and a
    1-second timer and a stop on that thread must still come on time."""
    stand_in, screen = fast_stand_in_capture()
    if stand_in is None:
        report("slow GUI slot: needs the tests' stand-in mss, and a real mss is imported")
        return ["slow GUI slot"]
    saved = (getattr(screen_relay, "mss", None), screen_relay._HAS_MSS)
    screen_relay.mss, screen_relay._HAS_MSS = stand_in, True
    manager = screen_relay.ScreenShareManager(1000.0)
    relayed = [0]

    def slow_slot(b64):
        relayed[0] += 1
        time.sleep(0.02)

    manager.sig_frame_ready.connect(slow_slot)
    samples, ticks = [], []
    try:
        manager.start()
        worker = manager._capture_thr

        def step(i):
            ticks.append(time.monotonic())
            screen.grabbed.clear()  # the stand-in's own log of grabs
            gc.collect()
            samples.append((worker.sent + worker.held_back, rss()))

        share_phase(app, manager, 1000, int(args.behind_seconds) + 1, step)
        stopping = time.monotonic()
        manager.stop()
        while not worker.isFinished() and time.monotonic() - stopping < 10:
            app.processEvents()
            time.sleep(0.001)
        stopped_in = time.monotonic() - stopping
        manager.shutdown()
        app.processEvents()
    finally:
        screen_relay.mss, screen_relay._HAS_MSS = saved
        stand_in.install(None)
    samples = samples[1:]  # the first second warms up
    xs, sizes = [x for x, _ in samples], [r for _, r in samples]
    rss_slope, grows = linear(xs, sizes, RSS_BYTES_PER_FRAME_BEHIND_LIMIT, RSS_FLOOR)
    late = max(b - a for a, b in zip(ticks, ticks[1:])) - 1.0
    report("slow GUI slot: %d frames due in %.0f s (sent %d, held back %d), %d relayed, RSS %.0f bytes/1,000 "
           "frames, the 1 s timer at most %.3f s late, stopped in %.3f s  %s"
           % (xs[-1], args.behind_seconds, worker.sent, worker.held_back, relayed[0], rss_slope * 1000, late,
              stopped_in, "GROWS" if grows else "flat"))
    return ["slow GUI slot"] if grows or stopped_in >= 1.0 else []


class QuietSocket:
    async def send(self, data):
        pass


def run_stopped_loop(args):
    """8 threads push frames of 100 KB while the live session's loop is stopped (not closed),
    as while a session reconnects; then the loop is closed with the jobs still in it."""
    loop = asyncio.new_event_loop()
    serving = threading.Thread(target=loop.run_forever)
    serving.start()
    loop.call_soon_threadsafe(loop.stop)
    serving.join(5)
    socket = QuietSocket()
    sender = screen_relay.ScreenFrameSender(lambda: socket, lambda: loop)
    frame = base64.b64encode(os.urandom(75_000)).decode()  # 100,000 characters
    each = max(args.stopped_frames // 40, 1)  # per thread and checkpoint: 5 rounds of 8 threads

    def push():
        for _ in range(each):
            sender.push_frame(frame)

    samples = []
    for point in range(6):
        if point:
            threads = [threading.Thread(target=push) for _ in range(8)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        gc.collect()
        samples.append((point * each * 8, rss()))
    waiting, dropped = sender.waiting, sender.dropped
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        loop.close()
        gc.collect()
    never_awaited = sum("never awaited" in str(w.message) for w in caught)
    xs, sizes = [x for x, _ in samples], [r for _, r in samples]
    rss_slope, grows = linear(xs, sizes, RSS_BYTES_PER_FRAME_BEHIND_LIMIT, RSS_FLOOR)
    report("stopped loop: %d frames of 100 KB from 8 threads, %d waiting, %d dropped, RSS %.0f bytes/1,000 frames, "
           "%d 'never awaited' warnings at close, %d waiting after it  %s"
           % (xs[-1], waiting, dropped, rss_slope * 1000, never_awaited, sender.waiting,
              "GROWS" if grows else "flat"))
    return ["stopped loop"] if grows or never_awaited or sender.waiting else []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--calls", type=int, default=200_000)
    parser.add_argument("--toggles", type=int, default=400)
    parser.add_argument("--session-seconds", type=float, default=60.0)
    parser.add_argument("--behind-seconds", type=float, default=20.0,
                        help="how long the slow GUI slot runs")
    parser.add_argument("--stopped-frames", type=int, default=5_000,
                        help="frames pushed while the live session's loop is stopped")
    parser.add_argument("--only", default="", help="only the workloads whose name contains this")
    parser.add_argument("--self-check", action="store_true",
                        help="run two deliberate leaks instead; exits 1 unless both are caught")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("memory_growth: needs an X display (run it under xvfb-run)", file=sys.stderr)
        return 2

    from PyQt5.QtWidgets import QApplication
    app = QApplication(["memory_growth"])
    app.setQuitOnLastWindowClosed(False)
    desktop = sim.Desktop().install()
    spotify = sim.SpotifyApp(desktop)
    sim.add_other_windows(desktop)
    console = sys.stdout
    try:
        sys.stdout = NullConsole()
        failures = run_calls(args, app, desktop, spotify)
        if args.self_check:
            caught = len(failures) == len(leaking_workloads())
            report("memory_growth: self-check " + ("passed, both leaks caught" if caught else "FAILED"))
            return 0 if caught else 1
        if not args.only or args.only in "share session":
            failures += run_share_session(args, app)
        if not args.only or args.only in "slow GUI slot":
            failures += run_slow_gui_slot(args, app)
        if not args.only or args.only in "stopped loop":
            failures += run_stopped_loop(args)
    finally:
        sys.stdout = console
        timer = kiru_spotify._sr_state["timer"]
        if timer is not None:
            timer.cancel()
        desktop.uninstall()
    if failures:
        report("memory_growth: growth linear in the number of calls: " + ", ".join(failures))
        return 1
    report("memory_growth: no growth")
    return 0


if __name__ == "__main__":
    sys.exit(main())
