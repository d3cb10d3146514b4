"""What the host sees of the bindings beyond behaviour: the type stub SIP writes agrees
with the module, and a host subclass of the manager gets its own receivers called."""
import ast
import os

import numpy as np
import pytest
from PyQt5 import QtCore, sip

import screen_relay
from relay_helpers import BUILD_PYTHON_DIR, blocks_picture, stand_in_mss

PUBLIC_CLASSES = ["ScreenCaptureThread", "ScreenFrameSender", "ScreenShareManager", "ScreenShareOverlay",
                  "ScreenShareButton"]


def stub():
    with open(os.path.join(BUILD_PYTHON_DIR, "screen_relay.pyi"), encoding="utf-8") as f:
        return ast.parse(f.read())


def test_the_stub_names_what_the_module_has():
    tree = stub()
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    assert sorted(classes) == sorted(PUBLIC_CLASSES)
    module_names = {t.target.id for t in tree.body if isinstance(t, ast.AnnAssign)}
    assert {"_HAS_MSS", "_HAS_PIL"} <= module_names
    for name, node in classes.items():
        declared = set()
        for item in node.body:
            if isinstance(item, ast.FunctionDef):
                declared.add(item.name)
            elif isinstance(item, (ast.Assign, ast.AnnAssign)):
                targets = item.targets if isinstance(item, ast.Assign) else [item.target]
                declared.update(t.id for t in targets)
        cls = getattr(screen_relay, name)
        own = {n for n in vars(cls) if not n.startswith("__") and n != "staticMetaObject"}
        # SIP wraps a Qt base's protected members again in each class it makes a subclass of
        # (it reaches them through that subclass); PyQt5's own stubs name them on the base.
        inherited = {n for n in own - declared if any(n in vars(k) for k in cls.__mro__[1:])}
        assert own - inherited <= declared | {"__init__"}, (name, own - inherited - declared)
        for member in declared - {"__init__"}:
            assert any(member in vars(k) for k in cls.__mro__), (name, member)


# What omitting each defaulted argument means, by the module's rules (the behaviour itself is
# pinned in test_capture_thread.py and test_frame_sender.py). SIP writes these values into each
# signature's docstring (help() shows them) and "..." for every default in the stub; the stub
# must default the same parameters.
DEFAULTS = {
    ("ScreenCaptureThread", "__init__", "fps"): "1",
    ("ScreenCaptureThread", "stop_capture", "timeout_ms"): "1500",
    ("ScreenFrameSender", "send_screen_start_notify", "text_prompt"): "None",
    ("ScreenShareManager", "__init__", "fps"): "1",
    ("ScreenShareButton", "__init__", "parent"): "None",
}


def defaults_of(args):
    positional = args.posonlyargs + args.args
    pairs = list(zip(positional[len(positional) - len(args.defaults):], args.defaults))
    pairs += [(a, d) for a, d in zip(args.kwonlyargs, args.kw_defaults) if d is not None]
    return {a.arg: ast.unparse(d) for a, d in pairs}


def docstring_defaults(cls, method):
    # One "name(self, a: int = 1500) -> bool" line per overload; a class's names its constructor.
    owner = getattr(screen_relay, cls)
    doc, name = (owner.__doc__, cls) if method == "__init__" else (getattr(owner, method).__doc__, method)
    found = {}
    for line in (doc or "").splitlines():
        if line.startswith(name + "("):
            signature = line[len(name):].split(" -> ")[0]
            found.update(defaults_of(ast.parse(f"def f{signature}: pass").body[0].args))
    return found


def test_the_signatures_show_the_real_defaults():
    in_stub = {}
    for node in stub().body:
        if isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    for parameter in defaults_of(item.args):
                        in_stub[(node.name, item.name, parameter)] = parameter
    assert sorted(in_stub) == sorted(DEFAULTS)
    shown = {(cls, method, parameter): docstring_defaults(cls, method).get(parameter)
             for cls, method, parameter in DEFAULTS}
    assert shown == DEFAULTS


def test_qt_s_protected_members_reach_a_host_subclass_through_the_binding(qtbot):
    # Reached through SIP's own subclasses (sipScreenShareManager, sipScreenShareButton), as a
    # Windows build reaches them, with PyQt5's own code for each: sender() names the real sender.
    class Manager(screen_relay.ScreenShareManager):
        def on_status(self, status):
            self.heard = (self.sender() is self, status, self.receivers(self.sig_status))

    class Button(screen_relay.ScreenShareButton):
        presses = []

        def mousePressEvent(self, event):
            self.presses.append(event.button())
            super().mousePressEvent(event)

    manager = Manager()
    manager.sig_status.connect(manager.on_status)
    manager.sig_status.emit("checking")
    assert manager.heard == (True, "checking", 1)
    button = Button()
    qtbot.addWidget(button)
    clicked = []
    button.clicked.connect(lambda: clicked.append(True))
    qtbot.mouseClick(button, QtCore.Qt.LeftButton)
    assert Button.presses == [QtCore.Qt.LeftButton] and clicked == [True]


@pytest.fixture
def screen(backends):
    return backends(mss=stand_in_mss.Screen([blocks_picture(np.full((9, 16), 30, np.uint8), block=20),
                                             stand_in_mss.ScreenShotError("one bad grab")]))


def test_a_manager_subclass_receives_frames_and_errors_itself(qtbot, screen):
    class Counting(screen_relay.ScreenShareManager):
        def __init__(self):
            super().__init__(50)
            self.calls = []

        def _on_frame(self, thread, b64):
            self.calls.append(("frame", thread is self._capture_thr))
            super()._on_frame(thread, b64)

        def _on_error(self, err):
            self.calls.append(("error", err))

    manager = Counting()
    relayed = []
    manager.sig_frame_ready.connect(relayed.append)
    manager.start()
    qtbot.waitUntil(lambda: ("error", "one bad grab") in manager.calls, timeout=5000)
    manager.shutdown()
    assert manager.calls[0] == ("frame", True) and len(relayed) == manager._frame_count == 1
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)


class ScriptedWorker(screen_relay.ScreenCaptureThread):
    """A host worker whose loop is its own: one frame and one error, then it ends."""

    def run(self):
        self.frame_ready.emit("scripted frame")
        self.capture_error.emit("scripted error")


def test_host_versions_of_run_on_frame_and_on_error_all_take_part(qtbot, monkeypatch):
    monkeypatch.setattr(screen_relay, "ScreenCaptureThread", ScriptedWorker)
    monkeypatch.setattr(screen_relay, "_HAS_PIL", True)

    class Recording(screen_relay.ScreenShareManager):
        def __init__(self):
            super().__init__(5)
            self.calls = []

        def _on_frame(self, thread, b64):
            self.calls.append(("frame", type(thread), thread is self._capture_thr, b64))
            super()._on_frame(thread, b64)

        def _on_error(self, err):
            self.calls.append(("error", err))
            super()._on_error(err)

    manager = Recording()
    relayed, errors = [], []
    manager.sig_frame_ready.connect(relayed.append)
    manager.sig_error.connect(errors.append)
    manager.start()
    qtbot.waitUntil(lambda: len(manager.calls) == 2, timeout=3000)
    manager.shutdown()
    assert manager.calls == [("frame", ScriptedWorker, True, "scripted frame"), ("error", "scripted error")]
    assert relayed == ["scripted frame"] and errors == ["scripted error"] and manager._frame_count == 1
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)


def test_an_error_in_a_host_receiver_goes_to_the_excepthook_and_relaying_goes_on(qtbot, monkeypatch):
    monkeypatch.setattr(screen_relay, "ScreenCaptureThread", ScriptedWorker)
    monkeypatch.setattr(screen_relay, "_HAS_PIL", True)
    hooked = []
    monkeypatch.setattr("sys.excepthook", lambda kind, value, tb: hooked.append((kind, str(value))))

    class Failing(screen_relay.ScreenShareManager):
        def _on_frame(self, thread, b64):
            raise ValueError("no frames today: " + b64)

        def _on_error(self, err):
            raise KeyError(err)

    manager = Failing(5)
    manager.start()
    qtbot.waitUntil(lambda: len(hooked) == 2, timeout=3000)
    assert hooked == [(ValueError, "no frames today: scripted frame"), (KeyError, "'scripted error'")]
    assert manager.is_active
    manager.shutdown()
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)


@pytest.mark.parametrize("replaced", ["start", "stop"])
def test_an_error_in_a_host_start_or_stop_reaches_the_caller_of_toggle_and_shutdown(qtbot, monkeypatch, replaced):
    monkeypatch.setattr(screen_relay, "ScreenCaptureThread", ScriptedWorker)
    monkeypatch.setattr(screen_relay, "_HAS_PIL", True)

    def refuse(self):
        raise RuntimeError("refused by the host")

    manager = type("Refusing", (screen_relay.ScreenShareManager,), {replaced: refuse})(5)
    if replaced == "stop":
        manager.toggle()  # the start is this class's own
        assert manager.is_active
    with pytest.raises(RuntimeError, match="refused by the host"):
        manager.toggle()
    if replaced == "stop":
        with pytest.raises(RuntimeError, match="refused by the host"):
            manager.shutdown()
        screen_relay.ScreenShareManager.stop(manager)  # the class's own, past the host's
    assert not manager.is_active and manager._capture_thr is None
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)


def test_the_manager_drives_its_workers_through_a_host_subclass_s_controls(qtbot, monkeypatch):
    calls = []

    class Watched(ScriptedWorker):
        def set_fps(self, fps):
            calls.append(("set_fps", fps))
            super().set_fps(fps)

        def start_capture(self):
            calls.append(("start_capture",))
            super().start_capture()

        def request_stop(self):
            calls.append(("request_stop",))
            super().request_stop()

    monkeypatch.setattr(screen_relay, "ScreenCaptureThread", Watched)
    monkeypatch.setattr(screen_relay, "_HAS_PIL", True)
    manager = screen_relay.ScreenShareManager(5)
    manager.start()
    worker = manager._capture_thr
    manager.set_fps(8)
    assert worker._interval == 0.125
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        manager.set_fps(0)
    manager.stop()
    assert calls == [("start_capture",), ("set_fps", 8.0), ("set_fps", 0.0), ("request_stop",)]
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)


class _RefusingFirst(ScriptedWorker):
    def start_capture(self):
        raise PermissionError("no screen for you")


class _RefusingAfterStarting(ScriptedWorker):
    def run(self):
        while self._running:
            self.msleep(5)

    def start_capture(self):
        super().start_capture()
        raise PermissionError("started, then no screen for you")


@pytest.mark.parametrize("factory, left_running", [(_RefusingFirst, False), (_RefusingAfterStarting, True)])
def test_a_worker_that_fails_to_start_leaves_the_session_half_open_until_stop(
        qtbot, monkeypatch, factory, left_running):
    monkeypatch.setattr(screen_relay, "ScreenCaptureThread", factory)
    monkeypatch.setattr(screen_relay, "_HAS_PIL", True)
    manager = screen_relay.ScreenShareManager(5)
    seen = []
    for name in ("sig_started", "sig_stopped", "sig_status"):
        getattr(manager, name).connect(lambda *args, name=name: seen.append(name))
    with pytest.raises(PermissionError, match="no screen for you"):
        manager.start()
    # The error reaches the caller; the session is half-open, as after any failure once
    # the manager went active, and nothing announced it.
    worker = manager._capture_thr
    assert manager.is_active and isinstance(worker, factory) and seen == []
    assert worker.isRunning() == left_running
    manager.stop()  # closes it, reporting a session of 0 frames
    assert not manager.is_active and manager._capture_thr is None
    assert seen == ["sig_stopped", "sig_status"] and manager._dying == [worker]
    # Kept until its loop has ended, or let go from the event loop when it never ran.
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)
    assert not worker.isRunning()


def test_a_worker_that_never_ran_is_not_kept_by_stop(qtbot, monkeypatch):
    monkeypatch.setattr(screen_relay, "_HAS_PIL", True)
    manager = screen_relay.ScreenShareManager(5)
    manager._capture_thr = worker = ScriptedWorker(5)  # a host's own session, never started
    manager._active = True
    manager.stop()
    assert manager._dying == [worker]  # let go from the event loop, as a finished one is
    qtbot.waitUntil(lambda: manager._dying == [], timeout=3000)
    assert not worker.isRunning()


def test_a_host_worker_s_request_stop_that_raises_leaves_the_worker_kept(qtbot, backends, monkeypatch):
    backends(mss=stand_in_mss.Screen([blocks_picture(np.full((9, 16), 30, np.uint8), block=20)]))

    class Refusing(screen_relay.ScreenCaptureThread):
        def request_stop(self):
            raise OSError("not stopping")

    monkeypatch.setattr(screen_relay, "ScreenCaptureThread", Refusing)
    manager = screen_relay.ScreenShareManager(20)
    stopped = []
    manager.sig_stopped.connect(lambda: stopped.append(True))
    manager.start()
    worker = manager._capture_thr
    qtbot.waitUntil(lambda: manager._frame_count >= 1, timeout=5000)
    with pytest.raises(OSError, match="not stopping"):
        manager.stop()
    # Not dropped on this thread while it runs: kept, with its `finished` still listened to.
    assert not manager.is_active and manager._capture_thr is None and stopped == []
    assert manager._dying == [worker] and worker.isRunning()
    super(Refusing, worker).request_stop()
    qtbot.waitUntil(lambda: manager._dying == [], timeout=5000)
    assert worker.isFinished()


def test_only_a_live_worker_of_this_module_is_taken_as_the_current_one(monkeypatch):
    def made_deleted(fps):
        worker = ScriptedWorker(fps)
        sip.delete(worker)
        return worker

    monkeypatch.setattr(screen_relay, "ScreenCaptureThread", made_deleted)
    monkeypatch.setattr(screen_relay, "_HAS_PIL", True)
    manager = screen_relay.ScreenShareManager(5)
    with pytest.raises(RuntimeError, match="has been deleted"):  # what SIP says of it, passed on
        manager.start()
    manager.stop()
    with pytest.raises(TypeError, match="_capture_thr must be ScreenCaptureThread or None, not QThread"):
        manager._capture_thr = QtCore.QThread()
    deleted = ScriptedWorker(5)
    sip.delete(deleted)
    with pytest.raises(RuntimeError, match="has been deleted"):
        manager._capture_thr = deleted
    assert manager._capture_thr is None
    manager._capture_thr = worker = ScriptedWorker(5)
    assert manager._capture_thr is worker
    manager._capture_thr = None
    assert manager._capture_thr is None


class _Untruthful:
    def __bool__(self):
        raise ValueError("no truth")


def _make(name, qapp):
    if name == "ScreenShareManager":
        return screen_relay.ScreenShareManager(5)
    if name == "ScreenShareButton":
        return screen_relay.ScreenShareButton()
    return screen_relay.ScreenCaptureThread(5)


# (class, attribute, a value it takes, what it reads back as, a value it refuses, the error)
NUMBER_AND_TRUTH_FIELDS = [
    ("ScreenShareManager", "_fps", 2.5, 2.5, "x", TypeError),
    ("ScreenShareManager", "_frame_count", True, 1, 1.5, TypeError),
    ("ScreenShareManager", "_start_time", 7, 7.0, None, TypeError),
    ("ScreenShareManager", "_active", [1], True, _Untruthful(), ValueError),
    ("ScreenCaptureThread", "_interval", 0.25, 0.25, b"1", TypeError),
    ("ScreenCaptureThread", "_running", 1, True, _Untruthful(), ValueError),
    ("ScreenCaptureThread", "sent", 2**40, 2**40, 2**64, OverflowError),
    ("ScreenCaptureThread", "skipped", 3, 3, "3", TypeError),
    ("ScreenCaptureThread", "held_back", 4, 4, 4.0, TypeError),
    ("ScreenShareButton", "_sharing", "on", True, _Untruthful(), ValueError),
]


@pytest.mark.parametrize("cls, name, value, read, refused, error", NUMBER_AND_TRUTH_FIELDS,
                         ids=[f"{c}.{n}" for c, n, *_ in NUMBER_AND_TRUTH_FIELDS])
def test_a_number_or_truth_field_takes_the_host_s_conversion_and_stays_unchanged_when_it_fails(
        qapp, cls, name, value, read, refused, error):
    obj = _make(cls, qapp)
    setattr(obj, name, value)
    assert getattr(obj, name) == read and type(getattr(obj, name)) is type(read)
    with pytest.raises(error):
        setattr(obj, name, refused)
    assert getattr(obj, name) == read


def test_the_counted_fields_refuse_to_be_set(qapp):
    manager = screen_relay.ScreenShareManager(5)
    with pytest.raises(AttributeError, match="^property 'is_active' of 'ScreenShareManager' object has no setter$"):
        manager.is_active = True
    sender = screen_relay.ScreenFrameSender(lambda: None, lambda: None)
    for name in ("waiting", "dropped"):
        with pytest.raises(AttributeError, match=f"^{name} is counted by the sender$"):
            setattr(sender, name, 5)
        assert getattr(sender, name) == 0
    assert not manager.is_active
