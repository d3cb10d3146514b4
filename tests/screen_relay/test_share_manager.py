"""The share manager with real capture workers on the stand-in mss (and, where they grab, on
each real mss release too), its signals seen through pytest-qt, and a stress run of rapid
toggles."""
import time

import numpy as np
import pytest
from PyQt5.QtCore import QObject, QThread

import screen_relay
from screen_relay import ScreenCaptureThread, ScreenShareManager
from relay_helpers import EVERY_MSS, blocks_picture, stand_in_mss

Screen = stand_in_mss.Screen
ACTIVE = "\U0001F5A5\ufe0f  Screen sharing ACTIVE"
STOPPED = "\U0001F5A5\ufe0f  Screen sharing stopped "


class Recorder:
    """Every signal of a manager, in order, as (name, args)."""

    def __init__(self, manager):
        self.events = []
        for name in ("sig_frame_ready", "sig_started", "sig_stopped", "sig_error", "sig_status"):
            getattr(manager, name).connect(lambda *args, name=name: self.events.append((name,) + args))

    def names(self):
        return [event[0] for event in self.events]

    def of(self, name):
        return [event[1:] for event in self.events if event[0] == name]


@pytest.fixture
def static_screen(backends):
    """One unchanging picture, on the stand-in at 10.1, or on the mss of the test's `mss_layers`."""
    return backends(mss=Screen([blocks_picture(np.full((9, 16), 80, np.uint8))]))


@pytest.fixture
def manager(qtbot, capsys, at_call_end):
    # capsys first, so that it still captures what the workers print while they wind down.
    made = []

    def make(fps=50.0):
        m = ScreenShareManager(fps)
        made.append(m)
        return m

    def shut_down():
        for m in made:
            m.shutdown()
        qtbot.waitUntil(lambda: all(not m._dying for m in made), timeout=5000)

    at_call_end(shut_down)
    return make


def test_is_a_qobject_with_its_initial_fields():
    m = ScreenShareManager()
    assert isinstance(m, QObject)
    assert (m._fps, m._active, m.is_active, m._capture_thr, m._dying, m._frame_count, m._start_time) == \
        (1.0, False, False, None, [], 0, 0.0)
    with pytest.raises(AttributeError):
        m.is_active = True


@pytest.mark.mss_layers(EVERY_MSS)
def test_a_session_starts_relays_frames_and_stops(qtbot, static_screen, manager, capsys):
    m = manager(fps=1)
    got = Recorder(m)
    with qtbot.waitSignal(m.sig_frame_ready, timeout=3000):
        m.start()
    worker = m._capture_thr
    assert isinstance(worker, ScreenCaptureThread) and m.is_active and worker.isRunning()
    assert got.names()[:2] == ["sig_started", "sig_status"] and got.of("sig_status") == [(ACTIVE,)]
    m.start()  # ignored while sharing
    assert m._capture_thr is worker and got.names().count("sig_started") == 1
    frames = got.of("sig_frame_ready")
    assert m._frame_count == len(frames) == 1 and isinstance(frames[0][0], str)

    m.stop()
    assert (m.is_active, m._capture_thr, m._dying) == (False, None, [worker])
    assert got.names()[-2:] == ["sig_stopped", "sig_status"]
    assert got.of("sig_status")[-1][0].startswith("\U0001F5A5\ufe0f  Screen sharing stopped (1 frames, 0s)")
    qtbot.waitUntil(lambda: m._dying == [], timeout=3000)  # taken out on its `finished`
    assert not worker.isRunning()
    out = capsys.readouterr().out.splitlines()
    assert "[ScreenShare] Started at 1.0 fps" in out
    [stopped] = [line for line in out if line.startswith("[ScreenShare] Stopped")]
    assert stopped.startswith("[ScreenShare] Stopped \u2014 1 frames in 0.") and stopped.endswith("s")
    m.stop()  # idle: nothing happens
    assert got.names()[-1] == "sig_status" and len(got.of("sig_stopped")) == 1


@pytest.mark.parametrize("fps, text", [(1, "1.0"), (0.5, "0.5"), (20, "20.0"), (1 / 3, "0.3333333333333333"),
                                       (2.25, "2.25"), (0.0001, "0.0001"), (0.00001, "1e-05"),
                                       (123456789, "123456789.0"), (1e16, "1e+16")])
def test_the_start_line_prints_the_rate_as_the_host_does(static_screen, manager, capsys, fps, text):
    m = manager(fps)
    m.start()
    assert "[ScreenShare] Started at %s fps" % text in capsys.readouterr().out.splitlines()
    assert m._capture_thr._interval == 1.0 / fps


@pytest.mark.parametrize("frames, seconds, status, line", [
    (42, 65.3, "(42 frames, 65s)", "42 frames in 65.3s"),
    (0, 0.2, "(0 frames, 0s)", "0 frames in 0.2s"),
    (7, 2.7, "(7 frames, 3s)", "7 frames in 2.7s"),
    (1, 3599.96, "(1 frames, 3600s)", "1 frames in 3600.0s"),
])
def test_the_stop_texts_format_counts_and_seconds(static_screen, manager, capsys, frames, seconds, status, line):
    m = manager()
    got = Recorder(m)
    m.start()
    m._capture_thr.frame_ready.disconnect()  # keep the count as set below
    m._frame_count = frames
    m._start_time = time.monotonic() - seconds
    m.stop()
    assert got.of("sig_status")[-1] == ("\U0001F5A5\ufe0f  Screen sharing stopped " + status,)
    # The worker prints its own lines from its thread, before or after this one.
    stopped = [out for out in capsys.readouterr().out.splitlines() if out.startswith("[ScreenShare] Stopped")]
    assert stopped == ["[ScreenShare] Stopped \u2014 " + line]


def test_each_session_reports_only_its_own_frames(qtbot, backends, manager, capsys):
    backends(mss=Screen([blocks_picture(np.full((9, 16), 80, np.uint8), block=20)]))
    m = manager()
    got = Recorder(m)
    with qtbot.waitSignal(m.sig_frame_ready, timeout=3000):
        m.start()
    m.stop()
    first = len(got.of("sig_frame_ready"))
    assert first >= 1 and got.of("sig_status")[-1][0].startswith(STOPPED + "(%d frames, " % first)
    backends(mss=Screen([stand_in_mss.ScreenShotError("screen gone")]))  # the second session grabs nothing
    with qtbot.waitSignal(m.sig_error, timeout=3000):
        m.start()
    m.stop()
    assert len(got.of("sig_frame_ready")) == first
    assert got.of("sig_status")[-1][0].startswith(STOPPED + "(0 frames, ")
    stopped = [out for out in capsys.readouterr().out.splitlines() if out.startswith("[ScreenShare] Stopped")]
    assert stopped[-1].startswith("[ScreenShare] Stopped \u2014 0 frames in ")


@pytest.mark.mss_layers(EVERY_MSS)
def test_toggle_twice_is_one_whole_session(qtbot, static_screen, manager):
    m = manager()
    got = Recorder(m)
    m.toggle()
    assert m.is_active
    m.toggle()
    assert not m.is_active
    assert [n for n in got.names() if n != "sig_frame_ready"] == ["sig_started", "sig_status", "sig_stopped",
                                                                  "sig_status"]


def test_toggle_and_shutdown_go_through_a_subclass_s_own_start_and_stop(qtbot, static_screen, manager):
    calls = []

    class Logged(ScreenShareManager):
        def start(self):
            calls.append("start")
            super().start()

        def stop(self):
            calls.append("stop")
            super().stop()

    m = Logged(50)
    m.toggle()
    m.toggle()
    m.toggle()
    worker = m._capture_thr
    m.shutdown()
    assert calls == ["start", "stop", "start", "stop"]
    assert not m.is_active and not worker.isRunning()
    qtbot.waitUntil(lambda: m._dying == [], timeout=3000)


class UnreadableFlag:
    def __bool__(self):
        raise RuntimeError("a flag without a truth value")


def unreadable_flags(monkeypatch, how):
    for flag in ("_HAS_MSS", "_HAS_PIL"):
        if how == "deleted":
            monkeypatch.delattr(screen_relay, flag)
        elif how == "without a truth value":
            monkeypatch.setattr(screen_relay, flag, UnreadableFlag())


# A flag that cannot be read counts as a library that is missing.
@pytest.mark.parametrize("flags", ["false", "deleted", "without a truth value"])
def test_without_any_back_end_only_an_error_is_emitted(backends, manager, capsys, monkeypatch, flags):
    backends(mss=None, pil=False)
    unreadable_flags(monkeypatch, flags)
    m = manager()
    got = Recorder(m)
    m.toggle()
    assert got.events == [("sig_error", "Screen capture not available.\nRun: pip install mss pillow")]
    assert not m.is_active and m._capture_thr is None and capsys.readouterr().out == ""


@pytest.mark.mss_layers(EVERY_MSS)
def test_late_frames_of_a_stopped_worker_are_dropped(qtbot, static_screen, manager):
    m = manager()
    got = Recorder(m)
    m.start()
    old = m._capture_thr
    m.stop()
    m._on_frame(old, "late")
    m.start()
    m._on_frame(old, "late again")
    m._on_frame(m._capture_thr, "current")
    assert ("sig_frame_ready", "current") in got.events
    assert not any(e[1:] in (("late",), ("late again",)) for e in got.events)


@pytest.mark.mss_layers(EVERY_MSS)
def test_a_stop_then_start_waits_for_the_old_worker_without_the_gil(qtbot, static_screen, manager):
    m = manager(fps=0.2)  # long pacing waits: only the stop request ends them
    m.start()
    qtbot.waitUntil(lambda: bool(static_screen.grabbed), timeout=3000)
    old = m._capture_thr
    m.stop()
    started = time.monotonic()
    m.start()
    assert time.monotonic() - started < 0.5
    assert not old.isRunning() and m._capture_thr is not old
    assert old in m._dying  # its `finished` is handled by the event loop later
    qtbot.waitUntil(lambda: old not in m._dying, timeout=3000)


def test_worker_errors_are_printed_and_relayed_and_sharing_goes_on(qtbot, backends, manager, capsys):
    backends(mss=Screen([stand_in_mss.ScreenShotError("grab went wrong")]))
    m = manager()
    with qtbot.waitSignal(m.sig_error, timeout=3000) as blocker:
        m.start()
    assert blocker.args == ["grab went wrong"] and m.is_active
    assert "[ScreenShare] Error: grab went wrong" in capsys.readouterr().out.splitlines()
    m._on_error("by hand \u0939")
    # The worker goes on failing and printing its own line, from its thread, meanwhile.
    lines = [out for out in capsys.readouterr().out.splitlines() if not out.startswith("[ScreenShare] Capture error: ")]
    assert lines == ["[ScreenShare] Error: by hand \u0939"]


@pytest.mark.parametrize("err", ["\ufeffleading mark", "\ufffeswapped mark"])
def test_a_relayed_error_that_begins_like_a_byte_order_mark_keeps_it(qtbot, manager, capsys, err):
    # Text from the host is text: its first character says nothing about byte order.
    m = manager()
    with qtbot.waitSignal(m.sig_error, timeout=3000) as blocker:
        m._on_error(err)
    assert blocker.args == [err]
    assert capsys.readouterr().out.splitlines() == ["[ScreenShare] Error: " + err]


@pytest.mark.parametrize("err", [
    "caf\u00e9 \x00 latin-1 only",               # one byte a character on the host's side
    "half \ud800 pair \udfff, \u0939",            # lone surrogates among two-byte characters
    "\U0001f3b5 \ud83d beside an emoji",         # four bytes a character, a lone half among them
])
def test_a_relayed_error_keeps_every_character_the_host_holds(qtbot, manager, err):
    # Through the QString and back; its console line is the host's print's to refuse.
    m = manager()
    with qtbot.waitSignal(m.sig_error, timeout=3000) as blocker:
        m._on_error(err)
    assert blocker.args == [err]


def test_set_fps_reaches_the_running_worker_only(static_screen, manager):
    m = manager(fps=1)
    m.set_fps(2.0)
    assert m._fps == 2.0
    m.start()
    assert m._capture_thr._interval == 0.5
    m.set_fps(4)
    assert m._capture_thr._interval == 0.25
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        m.set_fps(0)
    assert m._fps == 0.0 and m._capture_thr._interval == 0.25


def test_a_start_at_rate_zero_fails_half_way_and_stop_clears_it(static_screen, manager):
    m = manager()
    m.set_fps(0)
    got = Recorder(m)
    with pytest.raises(ZeroDivisionError):
        m.start()
    assert m._active is True and m._capture_thr is None
    m.stop()
    assert not m.is_active
    assert got.of("sig_status")[-1][0].startswith("\U0001F5A5\ufe0f  Screen sharing stopped (0 frames, ")


@pytest.mark.parametrize("call, message", [
    (lambda m: m._on_frame(None, None), "_on_frame() argument 'b64' must be str, not None"),
    (lambda m: m._on_frame(None, b"x"), "_on_frame() argument 'b64' must be str, not bytes"),
    (lambda m: m._on_error(42), "_on_error() argument 'err' must be str, not int"),
])
def test_receivers_take_exactly_text(call, message):
    with pytest.raises(TypeError) as error:
        call(ScreenShareManager())
    assert str(error.value) == message


@pytest.mark.mss_layers(EVERY_MSS)
def test_shutdown_leaves_no_worker_running(qtbot, static_screen, manager):
    m = manager(fps=0.2)
    workers = []
    for _ in range(3):
        m.start()
        workers.append(m._capture_thr)
        m.stop()
    m.start()
    workers.append(m._capture_thr)
    m.shutdown()
    assert not m.is_active and not any(w.isRunning() for w in workers)
    qtbot.waitUntil(lambda: m._dying == [], timeout=3000)
    m.shutdown()  # idle: still fine


@pytest.mark.mss_layers(EVERY_MSS)
def test_hundreds_of_rapid_toggles(qtbot, static_screen, manager, capsys):
    m = manager(fps=200)
    got = Recorder(m)
    workers = []
    for i in range(300):
        m.toggle()
        if m._capture_thr is not None:
            workers.append(m._capture_thr)
        if i % 7 == 0:
            qtbot.wait(1)  # let some frames and `finished` signals through
    assert m.is_active is False  # an even number of toggles
    count = len(got.of("sig_frame_ready"))
    m.shutdown()
    qtbot.wait(200)
    assert len(got.of("sig_frame_ready")) == count  # nothing relayed after the stop
    assert not any(w.isRunning() for w in workers) and len(set(map(id, workers))) == 150
    qtbot.waitUntil(lambda: m._dying == [], timeout=5000)
    assert got.names().count("sig_started") == got.names().count("sig_stopped") == 150
    lines = capsys.readouterr().out.splitlines()
    assert lines.count("[ScreenShare] Capture thread started") == lines.count(
        "[ScreenShare] Capture thread stopped (sent 1, skipped 0 unchanged)") + sum(
        1 for line in lines if line.startswith("[ScreenShare] Capture thread stopped (sent 0"))


@pytest.mark.mss_layers(EVERY_MSS)
def test_frames_arrive_in_the_managers_thread(qtbot, static_screen, manager):
    m = manager()
    seen = []
    m.sig_frame_ready.connect(lambda b64: seen.append(QThread.currentThread()))
    with qtbot.waitSignal(m.sig_frame_ready, timeout=3000):
        m.start()
    assert seen and seen[0] is m.thread()


def test_a_worker_whose_session_never_opened_is_let_go_after_the_stop(qtbot, backends, manager, monkeypatch):
    monkeypatch.setattr("sys.excepthook", lambda *exc: None)
    backends(mss=Screen([blocks_picture(np.zeros((9, 16), np.uint8), block=20)],
                        open_error=stand_in_mss.ScreenShotError("no display")))
    m = manager()
    m.start()
    worker = m._capture_thr
    qtbot.waitUntil(worker.isFinished, timeout=3000)
    qtbot.wait(50)  # its `finished` went by while sharing
    m.stop()
    assert m._dying == [worker]
    qtbot.waitUntil(lambda: m._dying == [], timeout=3000)
