"""_launch_main and _safe_save in the test process's own Qt application, with a stand-in
main-window module on the path: titles from user records, message saving, and the
argument errors."""
import contextlib
import importlib
import io
import sys
import threading

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st
from PyQt5.QtCore import QObject, pyqtSignal

import olen_startup
from startup_host import write_modules

SEPARATOR = "  —  "

MAIN_WINDOW = """
from PyQt5.QtCore import QObject, pyqtSignal
from PyQt5.QtWidgets import QWidget

class Worker(QObject):
    sig_user_msg = pyqtSignal(str)
    sig_VORNA_msg = pyqtSignal(str)

# Tests swap this for workers that lack signals; None means no _worker at all.
WORKER = Worker
windows = []

class VORNAWindow(QWidget):
    def __init__(self):
        super().__init__()
        if WORKER is not None:
            self._worker = WORKER()
        windows.append(self)
"""


@pytest.fixture
def olen(qapp, tmp_path, monkeypatch):
    """The stand-in main-window module, importable as `olen` for this test only."""
    write_modules(tmp_path, {"olen": MAIN_WINDOW})
    monkeypatch.syspath_prepend(str(tmp_path))
    sys.modules.pop("olen", None)
    module = importlib.import_module("olen")
    quit_on_last = qapp.quitOnLastWindowClosed()
    yield module
    for window in module.windows:
        window.close()
        window.deleteLater()
    sys.modules.pop("olen", None)
    qapp.setQuitOnLastWindowClosed(quit_on_last)


class Recorder:
    """A session object that keeps what it is asked to save, and fails on request."""

    def __init__(self, fail_on=()):
        self.saved = []
        self.fail_on = fail_on

    def save_message(self, role, text):
        if text in self.fail_on:
            raise OSError(f"disk full while saving {text!r}")
        self.saved.append((role, text))


def launch_output(qapp, user, session=None):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        olen_startup._launch_main(qapp, user, session)
    return out.getvalue()


def launch(qapp, user, session=None):
    return launch_output(qapp, user, session).splitlines()


def expected_name(user):
    """The display-name rules, written with the host's own str methods."""
    def text(key):
        value = user.get(key, "")
        return value if isinstance(value, str) else ""
    name = str.strip(text("displayName"))
    if not name:
        name = str.strip(text("email").split("@", 1)[0])
    return name[:1].upper() + name[1:]


def test_an_error_other_than_an_import_error_from_the_main_window_module_leaves(qapp, tmp_path, monkeypatch,
                                                                                capsys):
    write_modules(tmp_path, {"olen": "raise RuntimeError('olen is half installed')\n"})
    monkeypatch.syspath_prepend(str(tmp_path))
    sys.modules.pop("olen", None)
    with pytest.raises(RuntimeError, match="olen is half installed"):
        olen_startup._launch_main(qapp, {"email": "a@b"}, Recorder())
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("user, name", [
    ({"displayName": "dj sHADOW", "email": "anything@x.com"}, "Dj sHADOW"),
    ({"displayName": " \t ", "email": "  night.owl @example.com"}, "Night.owl"),
    ({"email": " ravi "}, "Ravi"),
    ({}, ""),
    ({"displayName": "", "email": "@example.com"}, ""),
    ({"email": "a@b@c"}, "A"),
    # Full case mapping: one character may become several.
    ({"displayName": "ßeta"}, "SSeta"),
    ({"displayName": "ﬁona"}, "FIona"),
    ({"displayName": "ǆemal"}, "Ǆemal"),
    ({"displayName": "\u0149ew"}, "\u02bcNew"),
    # A first letter at each edge of UTF-8's encoded lengths, Devanagari (Hindi names) among
    # the three-byte ones whose lead byte is the lowest, 0xE0; a four-byte one with a capital.
    ({"displayName": "\u07ffa"}, "\u07ffa"),
    ({"displayName": "\u0800a"}, "\u0800a"),
    ({"displayName": "अमित"}, "अमित"),
    ({"displayName": "\u0fffa"}, "\u0fffa"),
    ({"displayName": "\u1000a"}, "\u1000a"),
    ({"displayName": "\uffffa"}, "\uffffa"),
    ({"displayName": "\U00010000a"}, "\U00010000a"),
    ({"displayName": "\U00010428ew"}, "\U00010400ew"),
    # White space as the host's str.strip knows it, separators included.
    ({"displayName": "\u3000\x1cmeera\u2029"}, "Meera"),
    # Present but not text: read as absent.
    ({"displayName": None, "email": "zoya@x"}, "Zoya"),
    ({"displayName": 42, "email": ["not", "text"]}, ""),
    ({"displayName": {"first": "x"}, "email": b"bytes@x"}, ""),
], ids=lambda value: repr(value) if isinstance(value, str) else None)
def test_the_title_and_the_launched_line_carry_the_display_name(qapp, olen, user, name):
    lines = launch(qapp, user)
    [window] = olen.windows
    assert window.windowTitle() == ("VORNA" + SEPARATOR + name if name else "VORNA")
    assert lines == ["[Startup] Using VORNAWindow from VORNA", "[Startup] VORNA window launched. User: " + name]
    assert window.isVisible()
    assert qapp.quitOnLastWindowClosed()


def test_a_str_subclass_is_read_as_the_text_it_holds(qapp, olen):
    class Loud(str):
        def strip(self, *args):
            return "OVERRIDDEN"

    launch(qapp, {"displayName": Loud("  zoe ")})
    assert olen.windows[0].windowTitle() == "VORNA" + SEPARATOR + "Zoe"


# The fixture's module serves every example; each example reads only its own window.
@settings(max_examples=60, deadline=None, database=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.dictionaries(st.sampled_from(["displayName", "email", "uid"]),
                       st.text(st.characters(blacklist_categories=("Cs",)), max_size=12)
                       | st.sampled_from(["  ", "@", " x@y", "ǉ@"])))
def test_the_name_follows_the_hosts_str_rules(qapp, olen, user):
    output = launch_output(qapp, user)
    name = expected_name(user)
    assert output == "[Startup] Using VORNAWindow from VORNA\n[Startup] VORNA window launched. User: " + name + "\n"
    assert olen.windows[-1].windowTitle() == ("VORNA" + SEPARATOR + name if name else "VORNA")


def test_the_record_is_left_as_it_was(qapp, olen):
    user = {"displayName": " asha ", "email": "asha@x"}
    launch(qapp, user)
    assert user == {"displayName": " asha ", "email": "asha@x"}


def test_messages_are_saved_with_their_roles_and_a_failed_save_goes_on(qapp, qtbot, olen, capsys):
    session = Recorder(fail_on={"lost one"})
    launch(qapp, {"email": "a@b"}, session)
    worker = olen.windows[0]._worker
    worker.sig_user_msg.emit("namaste")
    worker.sig_VORNA_msg.emit("haan ji")
    worker.sig_user_msg.emit("lost one")
    worker.sig_VORNA_msg.emit("still saved")
    assert session.saved == [("user", "namaste"), ("model", "haan ji"), ("model", "still saved")]
    assert capsys.readouterr().out.splitlines() == ["[Firebase] disk full while saving 'lost one'"]


def test_messages_emitted_on_another_thread_are_saved(qapp, qtbot, olen):
    session = Recorder()
    launch(qapp, {}, session)
    worker = olen.windows[0]._worker
    emitters = [threading.Thread(target=worker.sig_VORNA_msg.emit, args=(f"reply {i}",)) for i in range(5)]
    for thread in emitters:
        thread.start()
    for thread in emitters:
        thread.join()
    qtbot.waitUntil(lambda: len(session.saved) == 5, timeout=5000)
    assert sorted(session.saved) == [("model", f"reply {i}") for i in range(5)]


class Falsy:
    def __init__(self):
        self.saved = []

    def __len__(self):
        return 0

    def save_message(self, role, text):
        self.saved.append((role, text))


@pytest.mark.parametrize("session", [None, Falsy()], ids=["None", "false"])
def test_without_a_true_session_nothing_is_connected(qapp, olen, session):
    launch(qapp, {}, session)
    worker = olen.windows[0]._worker
    assert worker.receivers(worker.sig_user_msg) == 0
    assert worker.receivers(worker.sig_VORNA_msg) == 0
    worker.sig_user_msg.emit("unsaved")
    assert session is None or session.saved == []


class UserSignalOnly(QObject):
    sig_user_msg = pyqtSignal(str)


@pytest.mark.parametrize("worker, line, user_connected", [
    (None, "[Startup] Worker signals: 'VORNAWindow' object has no attribute '_worker'", False),
    (UserSignalOnly, "[Startup] Worker signals: 'UserSignalOnly' object has no attribute 'sig_VORNA_msg'", True),
], ids=["no-worker", "no-model-signal"])
def test_a_worker_without_its_signals_leaves_the_window_open(qapp, olen, worker, line, user_connected):
    olen.WORKER = worker
    session = Recorder()
    lines = launch(qapp, {"displayName": "kabir"}, session)
    assert lines == ["[Startup] Using VORNAWindow from VORNA", line, "[Startup] VORNA window launched. User: Kabir"]
    window = olen.windows[0]
    assert window.isVisible() and window.windowTitle() == "VORNA" + SEPARATOR + "Kabir"
    if user_connected:
        window._worker.sig_user_msg.emit("kept")
        assert session.saved == [("user", "kept")]


class Record(dict):
    pass


@pytest.mark.parametrize("user, received", [
    (None, "None"), (Record(email="a@b"), "Record"), ([("email", "a@b")], "list"), ("a@b", "str")])
def test_launch_main_refuses_a_user_that_is_not_exactly_a_dict(qapp, olen, capsys, user, received):
    with pytest.raises(TypeError) as error:
        olen_startup._launch_main(qapp, user, Recorder())
    assert str(error.value) == f"_launch_main() argument 'user' must be dict, not {received}"
    assert olen.windows == []
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("call, app", [
    (lambda app: olen_startup._launch_main(app, {}, None), None),
    (lambda app: olen_startup._launch_main(app, {}, None), "app"),
    (lambda app: olen_startup._apply_palette(app), None),
    (lambda app: olen_startup._apply_palette(app), QObject()),
])
def test_the_application_must_be_a_qapplication(qapp, olen, call, app):
    with pytest.raises(TypeError, match=r"argument 'app' must be QApplication, not (NoneType|None|str|QObject)"):
        call(app)
    assert olen.windows == []


@pytest.mark.parametrize("call, message", [
    (lambda app: olen_startup.main(1), r"main\(\) takes no arguments \(1 given\)"),
    (lambda app: olen_startup._launch_main(app, {}), r"missing required argument 'LogS' \(pos 3\)"),
    (lambda app: olen_startup._launch_main(app, {}, None, None), r"takes at most 3 arguments \(4 given\)"),
    (lambda app: olen_startup._launch_main(app, {}, LogS=None, session=None), r"takes at most 3 arguments \(4 given\)"),
    (lambda app: olen_startup._safe_save(None, "user"), r"missing required argument 'text' \(pos 3\)"),
    (lambda app: olen_startup._apply_palette(), r"missing required argument 'app' \(pos 1\)"),
])
def test_wrong_argument_counts_get_the_interpreters_errors(qapp, olen, call, message):
    with pytest.raises(TypeError, match=message):
        call(qapp)
    assert olen.windows == []


def test_arguments_may_be_given_by_name(qapp, olen):
    session = Recorder()
    olen_startup._launch_main(LogS=session, user={"email": "n@m"}, app=qapp)
    olen_startup._safe_save(text="hi", role="user", LogS=session)
    assert olen.windows[0].windowTitle() == "VORNA" + SEPARATOR + "N"
    assert session.saved == [("user", "hi")]


class BadTruth:
    def __bool__(self):
        raise ValueError("session state unknown")


class Interrupting:
    def save_message(self, role, text):
        raise KeyboardInterrupt


@pytest.mark.parametrize("session, printed", [
    (None, []),
    (Falsy(), []),
    (BadTruth(), ["[Firebase] session state unknown"]),
    (Recorder(fail_on={"x"}), ["[Firebase] disk full while saving 'x'"]),
    (object(), ["[Firebase] 'object' object has no attribute 'save_message'"]),
])
def test_safe_save_never_raises_an_ordinary_error(capsys, session, printed):
    assert olen_startup._safe_save(session, "user", "x") is None
    assert capsys.readouterr().out.splitlines() == printed


class ClosedConsole:
    """A standard output that can no longer be written, as after the host's console went away."""

    def write(self, text):
        raise OSError("console closed")

    def flush(self):
        pass


def test_safe_save_stays_silent_when_even_the_console_fails(monkeypatch):
    monkeypatch.setattr(sys, "stdout", ClosedConsole())
    assert olen_startup._safe_save(Recorder(fail_on={"x"}), "user", "x") is None


def test_safe_save_lets_an_interrupt_through():
    with pytest.raises(KeyboardInterrupt):
        olen_startup._safe_save(Interrupting(), "model", "x")


def test_an_error_that_passes_on_is_never_read_as_text():
    read = []

    class Stop(KeyboardInterrupt):
        def __str__(self):
            read.append("str")
            return "stop"

    class Stopping:
        def save_message(self, role, text):
            raise Stop

    with pytest.raises(Stop):
        olen_startup._safe_save(Stopping(), "model", "x")
    assert read == []


def test_safe_save_passes_role_and_text_on_as_given():
    session = Recorder()
    olen_startup._safe_save(session, "model", "🎵 gaana chal raha hai")
    assert session.saved == [("model", "🎵 gaana chal raha hai")]


def test_the_start_up_keeps_no_reference_to_the_window(qapp, olen):
    import gc
    import weakref

    launch(qapp, {"email": "a@b"}, Recorder())
    window = weakref.ref(olen.windows.pop())
    gc.collect()
    assert window() is None
