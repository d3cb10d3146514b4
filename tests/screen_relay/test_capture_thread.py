"""The capture worker: its fields and type rules, the fingerprint and the encoder against
OpenCV's own results, and the loop on the stand-in mss and on the real releases grabbing the
X screen (change rules, keep-alive, errors, back-offs, stopping) with real Qt threads."""
import base64
import math
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
from PyQt5.QtCore import QObject, Qt, QThread, QTimer, pyqtSlot
from PyQt5.QtWidgets import QLabel

import screen_relay
from screen_relay import ScreenCaptureThread
from opencv_reference import cv2
from relay_helpers import BUILD_PYTHON_DIR, EVERY_MSS, STAND_IN_LAYERS, blocks_picture, stand_in_mss, wait_until

Screen = stand_in_mss.Screen

# Every test here that grabs runs against both mss layers that the stand-in plays, and those
# that a real library can be made to show against each real release too (EVERY_MSS).
pytestmark = pytest.mark.mss_layers(STAND_IN_LAYERS)


def cv2_fingerprint(bgr):
    small = cv2.resize(np.ascontiguousarray(bgr), (64, 36), interpolation=cv2.INTER_AREA)
    return cv2.cvtColor(small, cv2.COLOR_BGR2GRAY).astype(np.int16)


def cv2_jpeg(image, is_bgr, quality=70):
    h, w = image.shape[:2]
    if w > 1280:
        image = cv2.resize(np.ascontiguousarray(image), (1280, int(h * 1280 / w)), interpolation=cv2.INTER_AREA)
    if not is_bgr:
        image = cv2.cvtColor(image, cv2.COLOR_RGB2BGR)
    ok, buf = cv2.imencode(".jpg", np.ascontiguousarray(image), [cv2.IMWRITE_JPEG_QUALITY, quality])
    assert ok
    return buf.tobytes()


def picture(width, height, seed=0, smooth=False):
    rng = np.random.default_rng(seed)
    if smooth:
        y, x = np.mgrid[0:height, 0:width]
        base = np.stack([(x * 255 // max(width - 1, 1)), (y * 255 // max(height - 1, 1)), (x + y) % 256], -1)
        return (base + rng.integers(0, 3, base.shape)).clip(0, 255).astype(np.uint8)
    return rng.integers(0, 256, (height, width, 3), dtype=np.uint8)


class Collector:
    """Signals of one worker, collected in the worker's thread (direct connection)."""

    def __init__(self, thread):
        self.frames, self.errors, self.frame_threads, self.frame_times = [], [], set(), []
        thread.frame_ready.connect(self._frame, Qt.DirectConnection)
        thread.capture_error.connect(self._error, Qt.DirectConnection)

    def _frame(self, b64):
        self.frame_times.append(time.monotonic())
        self.frames.append(b64)
        self.frame_threads.add(threading.get_ident())

    def _error(self, text):
        self.errors.append((text, time.monotonic()))


def run_until(thread, condition, timeout=10.0):
    thread.start_capture()
    try:
        assert wait_until(condition, timeout), "the worker did not get there in time"
    finally:
        assert thread.stop_capture(3000)


# --- fields and argument rules -------------------------------------------------------------

def test_is_a_qthread_with_its_constants_and_initial_fields():
    t = ScreenCaptureThread()
    assert isinstance(t, QThread) and isinstance(t, QObject)
    assert (ScreenCaptureThread.MAX_W, ScreenCaptureThread.KEEPALIVE_S) == (1280, 5.0)
    assert type(ScreenCaptureThread.MAX_W) is int and type(ScreenCaptureThread.KEEPALIVE_S) is float
    assert (t._interval, t._quality, t._running, t.sent, t.skipped) == (1.0, 70, False, 0, 0)
    assert ScreenCaptureThread(fps=4)._interval == 0.25
    assert t.stop_capture() is True  # never started


@pytest.mark.parametrize("fps", [0, 0.0, -0.0, False])
def test_a_rate_of_zero_fails_with_float_division(fps):
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        ScreenCaptureThread(fps)
    t = ScreenCaptureThread(2.0)
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        t.set_fps(fps)
    assert t._interval == 0.5
    t.set_fps(-4)  # no range check
    assert t._interval == -0.25


@pytest.mark.parametrize("value, expected", [(75.9, 75), (-3.7, -3), (True, 1), (False, 0), (90, 90),
                                             (np.float64(55.5), 55), (np.int32(40), 40), (500, 500)])
def test_set_quality_truncates_any_number(value, expected):
    t = ScreenCaptureThread()
    t.set_quality(value)
    assert t._quality == expected and type(t._quality) is int


@pytest.mark.parametrize("value", ["75", None, b"7", [70], 3 + 0j])
def test_set_quality_refuses_what_is_not_a_real_number(value):
    t = ScreenCaptureThread()
    with pytest.raises(TypeError):
        t.set_quality(value)
    with pytest.raises(TypeError):
        t.stop_capture(value)
    assert t._quality == 70


# --- fingerprint and encoder against OpenCV ------------------------------------------------

SIZES = [(2560, 1440), (1920, 1080), (1366, 768), (1280, 720), (3840, 2160), (64, 36), (100, 50), (1281, 37),
         (128, 72), (128, 36)]


@pytest.mark.parametrize("width, height", SIZES)
@pytest.mark.parametrize("smooth", [False, True])
def test_fingerprint_is_opencvs_area_resize_and_grey(width, height, smooth):
    image = picture(width, height, seed=width + height, smooth=smooth)
    got = ScreenCaptureThread._fingerprint(image)
    assert got.dtype == np.int16 and got.shape == (36, 64)
    np.testing.assert_array_equal(got, cv2_fingerprint(image))


def test_fingerprint_reads_a_channel_slice_of_bgra_pixels():
    bgra = np.random.default_rng(5).integers(0, 256, (1440, 2560, 4), dtype=np.uint8)
    np.testing.assert_array_equal(ScreenCaptureThread._fingerprint(bgra[:, :, :3]), cv2_fingerprint(bgra[:, :, :3]))


def four_channels(height, width, seed=6):
    return picture(width, height, seed=seed, smooth=True)[:, :, [0, 1, 2, 0]].copy()


# The same kind of pixels in the layouts a host hands over: read in place where the rows are
# packed pixels or the first three channels of four-byte pixels, copied otherwise; the
# results are OpenCV's on the packed copy, exactly.
LAYOUTS = {
    "channel slice of BGRA": lambda: four_channels(1440, 2560)[:, :, :3],
    "channel slice of a grab's bytes": lambda: np.frombuffer(four_channels(720, 1366).tobytes(), np.uint8)
                                                 .reshape(720, 1366, 4)[:, :, :3],
    "the last three of four channels": lambda: four_channels(720, 1280)[:, :, 1:],
    "channels reversed": lambda: four_channels(720, 1280)[:, :, 2::-1],
    "rows upside down": lambda: picture(1280, 720, seed=2, smooth=True)[::-1],
    "every other column": lambda: picture(2600, 700, seed=4, smooth=True)[:, ::2],
    "column-major": lambda: np.asfortranarray(picture(1300, 740, seed=8, smooth=True)),
    "a region of a larger picture": lambda: four_channels(900, 1500)[100:820, 50:1330, :3],
}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("is_bgr", [True, False])
def test_any_layout_of_pixels_gives_opencvs_results_on_the_packed_copy(layout, is_bgr):
    image = LAYOUTS[layout]()
    packed = np.ascontiguousarray(image)
    np.testing.assert_array_equal(ScreenCaptureThread._fingerprint(image), cv2_fingerprint(packed))
    assert ScreenCaptureThread()._encode(image, is_bgr) == cv2_jpeg(packed, is_bgr)


@pytest.mark.parametrize("width, height, size", [(1280, 720, (1280, 720)), (2560, 1440, (1280, 720)),
                                                 (1366, 768, (1280, 719)), (800, 600, (800, 600))])
@pytest.mark.parametrize("is_bgr", [True, False])
def test_encode_is_opencvs_jpeg_of_the_scaled_bgr_frame(width, height, size, is_bgr):
    image = picture(width, height, seed=3, smooth=True)
    t = ScreenCaptureThread()
    data = t._encode(image, is_bgr)
    assert type(data) is bytes and data == cv2_jpeg(image, is_bgr)
    decoded = cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_COLOR)
    assert (decoded.shape[1], decoded.shape[0]) == size


@pytest.mark.parametrize("quality", [10, 95, 75.9])
def test_encode_uses_the_set_quality(quality):
    image = picture(640, 360, seed=1, smooth=True)
    t = ScreenCaptureThread()
    t.set_quality(quality)
    assert t._encode(image, 1) == cv2_jpeg(image, True, int(quality))


@pytest.mark.parametrize("bad", [None, "pixels", np.zeros((36, 64), np.uint8), np.zeros((36, 64, 3), np.float32),
                                 np.zeros((36, 64, 2), np.uint8)])
def test_encode_and_fingerprint_refuse_what_is_not_an_8_bit_picture(bad):
    with pytest.raises(TypeError):
        ScreenCaptureThread()._encode(bad, True)
    with pytest.raises(TypeError):
        ScreenCaptureThread._fingerprint(bad)


# Arrays of any size, made without memory: each call runs in its own interpreter, so that a
# crash is this case's failure and not the end of the run.
HUGE_ARRAY_CASES = {
    "height above INT_MAX": "as_strided(np.zeros(3, np.uint8), (2**31, 1, 3), (0, 3, 1))",
    "width above INT_MAX": "as_strided(np.zeros(3, np.uint8), (1, 2**31, 3), (0, 0, 1))",
    "width times channels above INT_MAX": "as_strided(np.zeros(4, np.uint8), (2, 2**29, 4), (0, 0, 1))",
    "both sides above the limit": "as_strided(np.zeros(3, np.uint8), (2**32, 2**29, 3), (0, 0, 1))",
}


@pytest.mark.parametrize("call", ["ScreenCaptureThread()._encode(image, True)",
                                  "ScreenCaptureThread._fingerprint(image)"])
@pytest.mark.parametrize("case", sorted(HUGE_ARRAY_CASES))
def test_a_picture_too_large_for_opencv_is_a_clear_value_error(call, case):
    code = (
        "import numpy as np\n"
        "from numpy.lib.stride_tricks import as_strided\n"
        "from screen_relay import ScreenCaptureThread\n"
        "image = %s\n"
        "try:\n"
        "    %s\n"
        "except ValueError as error:\n"
        "    print('ValueError:', error)\n" % (HUGE_ARRAY_CASES[case], call))
    env = dict(os.environ, PYTHONPATH=BUILD_PYTHON_DIR)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, (case, result.returncode, result.stderr[-2000:])
    last = result.stdout.splitlines()[-1]
    assert last.startswith("ValueError: ") and "at most 536870911 pixels" in last, result.stdout


# --- the loop on the primary back-end ------------------------------------------------------

def levels_with_changed_blocks(count, base=100):
    levels = np.full((36, 64), base, dtype=np.uint8)
    levels.flat[:count] = base + 1
    return levels


@pytest.mark.mss_layers(EVERY_MSS)
def test_change_rule_compares_with_the_last_frame_sent(backends):
    # 1843 of 2304 thumbnail pixels one level up is a mean of 0.7999 (unchanged); 1844 is
    # 0.8003 (changed). The third picture drifts from the second by little but from the last
    # one sent by enough.
    pictures = [blocks_picture(levels_with_changed_blocks(0)),
                blocks_picture(levels_with_changed_blocks(1843)),
                blocks_picture(levels_with_changed_blocks(1000)),
                blocks_picture(levels_with_changed_blocks(1844)),
                blocks_picture(levels_with_changed_blocks(1844))]
    screen = backends(mss=Screen(pictures))
    t = ScreenCaptureThread(fps=100)
    got = Collector(t)
    run_until(t, lambda: len(screen.grabbed) >= 5)
    expected = [cv2_jpeg(pictures[i][:, :, :3], True) for i in (0, 3)]
    assert [base64.b64decode(f, validate=True) for f in got.frames[:2]] == expected
    assert t.sent >= 2 and t.skipped >= 3 and got.frames[0].isascii()
    assert threading.get_ident() not in got.frame_threads
    assert screen.sessions_opened == screen.sessions_closed == 1
    assert screen.copies == 0  # pixels were read from the buffer, not copied out


class LoopThroughSuper(ScreenCaptureThread):
    """A host subclass whose run wraps the module's own loop."""

    def run(self):
        super().run()


@pytest.mark.mss_layers(EVERY_MSS)
@pytest.mark.parametrize("worker_class", [ScreenCaptureThread, LoopThroughSuper])
def test_the_session_keeps_its_per_thread_handles_from_open_to_close(backends, worker_class, recwarn, capsys):
    # mss 8.0 to 10.1 keep their display handles in a threading.local made when the session
    # opens: grab, the monitor list and close find them only in the thread state that opened
    # the session, so the whole run must be one thread state.
    pictures = [blocks_picture(np.full((36, 64), level, np.uint8)) for level in (10, 200)]
    screen = backends(mss=Screen(pictures, cycle=True))
    t = worker_class(fps=100)
    got = Collector(t)
    run_until(t, lambda: len(got.frames) >= 3)
    assert got.errors == [] and "Capture error" not in capsys.readouterr().out
    assert screen.sessions_opened == screen.sessions_closed == 1  # close found its display
    assert screen.monitor_queries == 1
    # and the construction of the library's own release, without its deprecation
    assert [str(w.message) for w in recwarn if issubclass(w.category, DeprecationWarning)] == []


@pytest.mark.mss_layers(EVERY_MSS)
def test_a_static_screen_is_sent_once_and_then_only_counted(backends):
    # The keep-alive that follows KEEPALIVE_S later is the send schedule's, tested on virtual
    # time in screen_relay/tests/send_schedule_test.cpp; this is the loop's use of it.
    backends(mss=Screen([blocks_picture(np.full((36, 64), 7, np.uint8))]))
    t = ScreenCaptureThread(fps=20)
    got = Collector(t)
    t.start_capture()
    assert wait_until(lambda: t.skipped >= 10, timeout=5.0)
    assert t.stop_capture()
    assert len(got.frames) == t.sent == 1 and got.errors == []


def grabs_the_primary_monitor(backends, count):
    screen = backends(mss=Screen([blocks_picture(np.zeros((36, 64), np.uint8))], monitor_count=count))
    t = ScreenCaptureThread(fps=100)
    run_until(t, lambda: len(screen.grabbed) >= 1)
    assert screen.grabbed[0][0] == screen.monitors()[1]


@pytest.mark.mss_layers(EVERY_MSS)
def test_the_primary_monitor_is_grabbed(backends):
    grabs_the_primary_monitor(backends, 1)


@pytest.mark.parametrize("count", [2, 3])
def test_of_several_monitors_the_primary_is_grabbed(backends, count):
    grabs_the_primary_monitor(backends, count)  # the X screen of the run shows one


@pytest.mark.mss_layers(EVERY_MSS)
def test_a_second_run_opens_a_new_session_and_goes_on_counting(backends, capsys):
    screen = backends(mss=Screen([blocks_picture(np.zeros((36, 64), np.uint8))]))
    t = ScreenCaptureThread(fps=100)
    run_until(t, lambda: len(screen.grabbed) >= 3)
    first = (t.sent, t.skipped)
    run_until(t, lambda: len(screen.grabbed) >= 6)
    assert screen.sessions_opened == screen.sessions_closed == 2
    assert t.sent == first[0] + 1 and t.sent + t.skipped == len(screen.grabbed)
    lines = capsys.readouterr().out.splitlines()
    assert lines.count("[ScreenShare] Capture thread started") == 2
    assert lines[-1] == "[ScreenShare] Capture thread stopped (sent %d, skipped %d unchanged)" % (t.sent, t.skipped)


def test_a_failed_grab_is_printed_whole_emitted_cut_and_followed_by_a_pause(backends, capsys):
    message = "".join(chr(0x41 + i % 26) for i in range(199)) + "\u0939"  # 200 characters
    good = blocks_picture(np.zeros((36, 64), np.uint8))
    screen = backends(mss=Screen([stand_in_mss.ScreenShotError(message), good]))
    t = ScreenCaptureThread(fps=100)
    got = Collector(t)
    run_until(t, lambda: len(got.frames) >= 1)
    assert [text for text, _ in got.errors] == [message[:80]]
    assert screen.grabbed[1][1] - screen.grabbed[0][1] >= 0.95  # the 1 s back-off
    assert "[ScreenShare] Capture error: " + message in capsys.readouterr().out.splitlines()
    assert t.sent == 1


@pytest.mark.parametrize("message", [
    "\ud800" + "x" * 100,                                  # a lone surrogate first
    "\U0001f600" * 79 + "\udfff" + "\U0001f600" * 5,     # one beyond U+FFFF each, then a lone one
    "\ud83d\ude00" * 50,                                   # two lone halves are two characters
    "\ufeff" + "b" * 100,                                   # text, not a byte-order mark
    "\ufffe" + "s" * 100,                                   # nor the mark of the other order
])
def test_a_grab_error_s_text_is_cut_by_the_host_s_characters(backends, message):
    # Cut as text[:80] cuts it; a Qt signal then carries it as UTF-16, where two lone halves
    # that stand together read back as the one character they spell.
    as_signalled = message[:80].encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")
    screen = backends(mss=Screen([stand_in_mss.ScreenShotError(message),
                                  blocks_picture(np.zeros((36, 64), np.uint8))]))
    t = ScreenCaptureThread(fps=100)
    got = Collector(t)
    run_until(t, lambda: len(got.frames) >= 1)
    assert [text for text, _ in got.errors] == [as_signalled] and len(screen.grabbed) >= 2


def test_a_failing_primary_back_end_is_kept_for_the_whole_run(backends):
    # The back-end is chosen once per run: with the Pillow fallback present too, grabs that
    # keep failing on mss stay on mss.
    screen = backends(mss=Screen([stand_in_mss.ScreenShotError("grab %d" % i) for i in range(3)]), pil=True)
    t = ScreenCaptureThread(fps=100)
    got = Collector(t)
    run_until(t, lambda: len(got.errors) >= 2, timeout=5.0)
    assert [text for text, _ in got.errors][:2] == ["grab 0", "grab 1"] and got.frames == []
    assert screen.sessions_opened == screen.sessions_closed == 1


def test_a_session_that_cannot_open_ends_the_run_before_the_loop(backends, capsys, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "excepthook", lambda *exc: seen.append(exc))
    screen = backends(mss=Screen([blocks_picture(np.zeros((36, 64), np.uint8))],
                                 open_error=stand_in_mss.ScreenShotError("no display")))
    t = ScreenCaptureThread(fps=100)
    t.start_capture()
    assert t.wait(3000)
    assert [(e[0], str(e[1])) for e in seen] == [(stand_in_mss.ScreenShotError, "no display")]
    assert capsys.readouterr().out.splitlines() == ["[ScreenShare] Capture thread started"]
    assert screen.grabbed == []


def test_without_a_back_end_every_cycle_reports_and_pauses_two_seconds(backends):
    backends(mss=None, pil=False)
    t = ScreenCaptureThread(fps=100)
    got = Collector(t)
    t.start_capture()
    assert wait_until(lambda: got.errors)
    started = time.monotonic()
    assert t.stop_capture() is False  # still inside the 2 s back-off
    assert 1.4 <= time.monotonic() - started <= 1.8
    assert t.wait(2000)
    assert [text for text, _ in got.errors] == ["Screen capture lib missing \u2014 pip install mss pillow"]


@pytest.mark.mss_layers(EVERY_MSS)
def test_a_stop_is_seen_within_a_pacing_slice(backends):
    screen = backends(mss=Screen([blocks_picture(np.zeros((36, 64), np.uint8))]))
    t = ScreenCaptureThread(fps=0.2)  # 5 s cycles
    t.start_capture()
    assert wait_until(lambda: screen.grabbed)
    time.sleep(0.1)
    started = time.monotonic()
    assert t.stop_capture() is True
    assert time.monotonic() - started < 0.3


@pytest.mark.mss_layers(EVERY_MSS)
def test_a_new_rate_applies_from_the_next_cycle(backends):
    screen = backends(mss=Screen([blocks_picture(np.zeros((36, 64), np.uint8))]))
    t = ScreenCaptureThread(fps=0.5)
    t.start_capture()
    assert wait_until(lambda: screen.grabbed)
    time.sleep(0.4)  # the first cycle is in its pacing wait, with its 2 s end already read
    t.set_fps(10)  # so that cycle still runs out; the next ones are 0.1 s
    assert wait_until(lambda: len(screen.grabbed) >= 5, timeout=4.0)
    assert t.stop_capture()
    times = [when for _, when in screen.grabbed]
    assert times[1] - times[0] >= 1.9
    assert all(later - earlier < 0.5 for earlier, later in zip(times[1:], times[2:]))


@pytest.mark.mss_layers(EVERY_MSS)
def test_stop_capture_waits_without_holding_the_gil(backends):
    # Each grab is Python code, so the worker needs the GIL every cycle; a wait that held it
    # would run into its time-out every time.
    screen = backends(mss=Screen([blocks_picture(np.zeros((36, 64), np.uint8))]))
    for _ in range(10):
        t = ScreenCaptureThread(fps=1000)
        t.start_capture()
        assert wait_until(lambda: screen.grabbed)
        started = time.monotonic()
        assert t.stop_capture(1500) is True
        assert time.monotonic() - started < 0.5


class Receiver(QObject):
    def __init__(self):
        super().__init__()
        self.threads, self.frames = [], []

    @pyqtSlot(str)
    def take(self, b64):
        self.threads.append(QThread.currentThread())
        self.frames.append(b64)


@pytest.mark.mss_layers(EVERY_MSS)
def test_frames_reach_a_receiver_in_the_main_thread_queued(qtbot, backends):
    screen = backends(mss=Screen([blocks_picture(np.full((36, 64), 50, np.uint8))]))
    receiver = Receiver()
    t = ScreenCaptureThread(fps=50)
    t.frame_ready.connect(receiver.take)
    with qtbot.waitSignal(t.frame_ready, timeout=3000):
        t.start_capture()
    qtbot.waitUntil(lambda: bool(receiver.frames), timeout=3000)
    assert t.stop_capture()
    assert receiver.threads[0] is receiver.thread() is QThread.currentThread()
    assert base64.b64decode(receiver.frames[0]) == cv2_jpeg(screen.pictures[0][:, :, :3], True)


def test_a_python_subclass_can_replace_the_loop(qtbot):
    class Scripted(ScreenCaptureThread):
        def run(self):
            self.frame_ready.emit("from " + ("worker" if QThread.currentThread() is self else "?"))

    t = Scripted(5)
    with qtbot.waitSignal(t.frame_ready, timeout=3000) as blocker:
        t.start_capture()
    assert blocker.args == ["from worker"]
    assert t.wait(2000)


@pytest.mark.mss_layers(EVERY_MSS)
def test_a_worker_dropped_while_running_stops_first(backends):
    screen = backends(mss=Screen([blocks_picture(np.zeros((36, 64), np.uint8))]))
    t = ScreenCaptureThread(fps=1000)
    t.start_capture()
    assert wait_until(lambda: screen.grabbed)
    del t  # must not take the process down with "destroyed while running"
    assert screen.sessions_closed == 1


# Dropped the moment its thread starts: Qt still asks the whole object for its metaObject
# then, so the wait must end before SIP destroys its derived part, not only in the C++
# destructor that runs after it. A process of thousands of such drops; under the sanitizer
# build (scripts/test-sanitized) a call into the half-destroyed object is a report.
DROPPED_WHILE_STARTING = """
import sys
sys.path[:0] = sys.argv[1:2]
import screen_relay
screen_relay._HAS_MSS = screen_relay._HAS_PIL = False
for _ in range(int(sys.argv[2])):
    {cycle}
print("dropped them all", flush=True)
"""


@pytest.mark.parametrize("cycle", [
    "t = screen_relay.ScreenCaptureThread(fps=1000); t.start_capture(); t.stop_capture(0); del t",
    "m = screen_relay.ScreenShareManager(1000.0); m.start(); m.stop(); del m",
], ids=["worker", "manager"])
def test_a_worker_dropped_while_its_thread_starts_is_whole_until_its_loop_ends(cycle):
    program = DROPPED_WHILE_STARTING.replace("{cycle}", cycle)
    runs = [subprocess.Popen([sys.executable, "-c", program, BUILD_PYTHON_DIR, "6000"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for _ in range(6)]
    for run in runs:
        out, err = run.communicate(timeout=240)
        assert (run.returncode, out.splitlines()[-1:]) == (0, ["dropped them all"]), err[-1500:]


@pytest.mark.parametrize("is_bgr", [True, False])
def test_encode_leaves_the_callers_pixels_alone(is_bgr):
    image = picture(320, 200, seed=9)
    before = image.copy()
    ScreenCaptureThread()._encode(image, is_bgr)
    ScreenCaptureThread._fingerprint(image)
    np.testing.assert_array_equal(image, before)


@pytest.mark.skipif((os.cpu_count() or 1) < 2, reason="needs two cores to run both threads at once")
def test_the_work_after_the_grab_leaves_the_gil_to_the_host(backends):
    # Big, noisy, ever-changing frames: every cycle grabs (Python, with the GIL), then
    # fingerprints, scales and encodes for tens of milliseconds. Pure Python code on this
    # thread must keep running during that work, not only around the grabs. Where in the
    # cycle it ran is measured, not how much: a busy machine takes time from this thread
    # at any point of a cycle, while a GIL held through the work would leave the middle of
    # every cycle empty.
    rng = np.random.default_rng(11)
    pictures = [rng.integers(0, 256, (2160, 3840, 4), dtype=np.uint8) for _ in range(2)]
    screen = backends(mss=Screen(pictures, cycle=True))
    t = ScreenCaptureThread(fps=1000)
    t.start_capture()
    assert wait_until(lambda: len(screen.grabbed) >= 2)
    # A short switch interval keeps this thread's turns short whenever the worker asks for
    # the GIL, so only a GIL left free lets it run for long inside a cycle.
    switch = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    try:
        samples, deadline = [], time.monotonic() + 1.5
        while not samples or samples[-1] < deadline:
            sum(range(200))
            samples.append(time.monotonic())
    finally:
        sys.setswitchinterval(switch)
    assert t.stop_capture(3000)
    assert t.sent >= 5 and t.skipped == 0
    grabs = np.array([when for _, when in screen.grabbed])
    samples = np.array(samples)
    samples = samples[(samples > grabs[0]) & (samples < grabs[-1])]
    cycle = np.searchsorted(grabs, samples, side="right") - 1
    phase = (samples - grabs[cycle]) / (grabs[cycle + 1] - grabs[cycle])
    middle = np.count_nonzero((phase > 0.25) & (phase < 0.75))
    assert len(samples) > 100 and middle / len(samples) > 0.2, (middle, len(samples), len(grabs))


@pytest.mark.parametrize("call", [
    lambda image: ScreenCaptureThread._fingerprint(image),
    lambda image: ScreenCaptureThread()._encode(image, True),
], ids=["_fingerprint", "_encode"])
def test_the_pixel_helpers_leave_the_gil_to_the_host_while_they_work(call):
    # Another thread notes the time whenever it runs, which it can only do holding the GIL.
    # A helper that kept the GIL from its start to its end would leave the middle of every
    # call empty of ticks, however the machine schedules the threads.
    image = np.random.default_rng(5).integers(0, 256, (2160, 3840, 3), dtype=np.uint8)
    ticks, done = [], threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0)

    ticker = threading.Thread(target=tick)
    ticker.start()
    calls = []
    try:
        for _ in range(40):
            started = time.monotonic()
            call(image)
            calls.append((started, time.monotonic()))
    finally:
        done.set()
        ticker.join()
    ticks = np.array(ticks)

    def ticked_in_the_middle(start, end):
        quarter = (end - start) / 4
        return np.count_nonzero((ticks > start + quarter) & (ticks < end - quarter)) > 0

    free = sum(ticked_in_the_middle(*call) for call in calls)
    assert free >= len(calls) // 4, (free, len(calls))


@pytest.mark.mss_layers(EVERY_MSS)
def test_sharing_relays_frames_from_the_session_to_the_manager(qtbot, backends):
    # The whole road from the library's session to the manager's signal, with either mss.
    pictures = [blocks_picture(np.full((36, 64), level, np.uint8)) for level in (20, 220)]
    screen = backends(mss=Screen(pictures, cycle=True))
    manager = screen_relay.ScreenShareManager(50.0)
    frames = []
    manager.sig_frame_ready.connect(frames.append)
    manager.start()
    try:
        qtbot.waitUntil(lambda: len(frames) >= 3, timeout=5000)
    finally:
        manager.shutdown()
    assert [base64.b64decode(f)[:2] for f in frames[:3]] == [b"\xff\xd8"] * 3
    qtbot.waitUntil(lambda: screen.sessions_closed == screen.sessions_opened == 1, timeout=5000)


# --- a GUI thread that falls behind ---------------------------------------------------------

# Longer than two cycles of the worker below: at 200 fps its pacing still waits in 0.05 s
# slices, so a cycle is that long at least.
SLOW_SLOT_S = 0.12


class SlowManager(screen_relay.ScreenShareManager):
    """A host subclass whose own _on_frame takes its time."""

    def __init__(self, fps, took):
        super().__init__(fps)
        self.took = took

    def _on_frame(self, thread, b64):
        self.took(thread)
        super()._on_frame(thread, b64)


def wire(wiring, took):
    """Starts a 200 fps worker whose frames reach a slow slot on this thread; returns the
    worker and a function that stops it."""
    if wiring == "worker":
        worker = ScreenCaptureThread(200.0)
        receiver = Receiver()
        receiver.take = lambda b64: took(worker)
        worker.frame_ready.connect(receiver.take)
        worker._keep = receiver
        worker.start_capture()
        return worker, worker.request_stop
    if wiring == "manager":
        manager = screen_relay.ScreenShareManager(200.0)
        manager.start()
        worker = manager._capture_thr
        manager.sig_frame_ready.connect(lambda b64: took(worker))
    else:
        manager = SlowManager(200.0, took)
        manager.start()
        worker = manager._capture_thr
    worker._keep = manager
    return worker, manager.stop


@pytest.mark.parametrize("wiring", ["worker", "manager", "manager subclass's _on_frame"])
def test_a_slow_gui_slot_keeps_one_frame_waiting_and_sees_a_stop_promptly(qtbot, backends, wiring):
    # Frames that change every cycle, small enough to encode in a few milliseconds.
    pictures = [blocks_picture(np.full((36, 64), level, np.uint8), block=10) for level in (30, 220)]
    backends(mss=Screen(pictures, cycle=True))
    taken, waiting, at_stop = [], [], {}

    def took(worker):
        # Frames emitted and not yet taken, this one included, whenever the slot runs.
        waiting.append(worker.sent - len(taken))
        taken.append(worker)
        time.sleep(SLOW_SLOT_S)

    worker, stop = wire(wiring, took)

    def stop_now():
        at_stop.update(waiting=worker.sent - len(taken), taken=len(taken))
        stop()

    QTimer.singleShot(800, stop_now)
    qtbot.waitUntil(lambda: bool(at_stop) and worker.isFinished(), timeout=10000)
    qtbot.wait(100)  # whatever was still queued
    assert len(taken) >= 3 and worker.held_back > 0, (len(taken), worker.held_back)
    assert max(waiting) == 1 and at_stop["waiting"] <= 1, (waiting, at_stop)
    # Past the stop: the frame that was waiting, and one the loop may have been encoding.
    assert worker.sent - at_stop["taken"] <= 2
    assert worker.sent + worker.skipped + worker.held_back >= len(taken)


class SlowReceiverThread(QObject):
    """A receiver living in a QThread of its own, with that thread's event loop, whose slot
    takes SLOW_SLOT_S per frame and notes how many frames were emitted and not yet taken."""

    def __init__(self):
        super().__init__()
        self.worker, self.taken, self.waiting = None, 0, []
        self.thread = QThread()
        self.moveToThread(self.thread)
        self.thread.start()

    @pyqtSlot(str)
    def take(self, b64):
        self.waiting.append(self.worker.sent - self.taken)
        self.taken += 1
        time.sleep(SLOW_SLOT_S)

    def end(self):
        self.thread.quit()
        assert self.thread.wait(5000)


@pytest.mark.parametrize("wiring", ["worker", "manager"])
def test_a_slow_receiver_in_a_third_thread_keeps_at_most_two_frames_waiting(qtbot, backends, wiring):
    pictures = [blocks_picture(np.full((36, 64), level, np.uint8), block=10) for level in (30, 220)]
    backends(mss=Screen(pictures, cycle=True))
    receiver = SlowReceiverThread()
    if wiring == "worker":
        worker = receiver.worker = ScreenCaptureThread(200.0)
        worker.frame_ready.connect(receiver.take)
        worker.start_capture()
        stop, relayed = worker.request_stop, lambda: worker.sent
    else:
        manager = screen_relay.ScreenShareManager(200.0)
        manager.sig_frame_ready.connect(receiver.take)
        manager.start()
        worker = receiver.worker = manager._capture_thr
        # The manager drops a frame that arrives after its stop: the receiver never sees it.
        stop, relayed = manager.stop, lambda: manager._frame_count
    try:
        qtbot.wait(1500)
        stop()
        qtbot.waitUntil(worker.isFinished, timeout=5000)
        qtbot.wait(50)  # a last frame still on its way to the manager
        qtbot.waitUntil(lambda: receiver.taken == relayed(), timeout=5000)
    finally:
        receiver.end()
    # The one the slot runs for, and the next one on its way; never a queue of them.
    assert max(receiver.waiting) <= 2, receiver.waiting
    assert receiver.taken >= 5 and worker.held_back > 0, (receiver.taken, worker.held_back)


def made_on_a_plain_thread():
    made = []
    maker = threading.Thread(target=lambda: made.append(ScreenCaptureThread(fps=100)))
    maker.start()
    maker.join()
    return made[0]


# A label keeps the frame's text (shared, not copied) after its slot: the worker must not take
# that for a frame still on its way. A host may also make its worker on a plain thread, where
# no marker can run: the label must not stop that worker after its first frame either.
@pytest.mark.parametrize("make", [lambda: ScreenCaptureThread(fps=100), made_on_a_plain_thread],
                         ids=["worker made on the GUI thread", "worker made on a thread without an event loop"])
def test_a_receiver_that_keeps_the_text_holds_back_nothing_once_its_slot_has_run(qtbot, backends, make):
    pictures = [blocks_picture(np.full((36, 64), level, np.uint8), block=10) for level in (30, 220)]
    backends(mss=Screen(pictures, cycle=True))
    t = make()
    label = QLabel()
    t.frame_ready.connect(label.setText)
    t.start_capture()
    try:
        qtbot.waitUntil(lambda: t.sent >= 5, timeout=5000)
    finally:
        assert t.stop_capture(3000)
    assert label.text() != ""
