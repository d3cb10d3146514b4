"""The whole start-up, olen_startup.main(), each run in its own process with stand-in host
components: the face check, the login window and session, the main window."""
import signal

import pytest
from PyQt5.QtCore import PYQT_VERSION_STR

from startup_host import BOX_CLOSER, LOGIN, MAIN_WINDOW, run_python, run_startup

RUNNING = "[Startup] Running face authentication..."
SKIPPED = "[Startup] face_auth not found — skipping"
PASSED = "[Startup] Face auth passed — loading VORNA..."
NO_LOGIN = "[Startup] VORNA_login not found — launching VORNA directly"
NO_MAIN_WINDOW = "[Startup] ERROR: VORNA not found!"
USING = "[Startup] Using VORNAWindow from VORNA"
DENIED_BOX = ("BOX 'VORNA — Access Denied' '❌ Face authentication failed.\\n\\n"
              "VORNA is locked to a different user or device.' critical no parent")


def face_auth(body):
    return "import box_closer\n\ndef run_face_auth():\n    " + body + "\n"


def login(users, extra=""):
    return LOGIN + f"\nUSERS = {users!r}\n" + extra


def main_window(close_after=1, exit_code=None):
    return MAIN_WINDOW + f"\nCLOSE_AFTER = {close_after}\nEXIT_CODE = {exit_code!r}\n"


@pytest.mark.parametrize("body, error_line", [
    ("return None", None),
    ("return 0", None),
    ("return []", None),
    ("raise RuntimeError('camera busy')", "[Startup] Face auth error: camera busy"),
    ("raise ValueError()", "[Startup] Face auth error: "),
])
def test_a_failed_face_check_shows_the_access_denied_box_and_exits_1(tmp_path, body, error_line):
    run = run_startup(tmp_path, {
        "box_closer": BOX_CLOSER,
        "olen_modules.face_auth": face_auth(body),
        "olen_modules.olen_login": login([{"email": "a@b.c"}]),
        "olen": main_window(),
    })
    expected = [RUNNING] + ([error_line] if error_line else []) + [DENIED_BOX]
    assert run.lines == expected, run.stderr
    assert run.returncode == 1


@pytest.mark.parametrize("modules, face_lines", [
    ({}, [SKIPPED]),
    ({"olen_modules.face_auth": face_auth("return 'yes'")}, []),
    # An import error raised by the check itself counts as the check being missing.
    ({"olen_modules.face_auth": face_auth("import camera_driver_that_is_not_there")}, [SKIPPED]),
    # A package module without the name: the top-level module is tried next.
    ({"olen_modules.face_auth": "import box_closer\n",
      "face_auth": face_auth("print('top-level check'); return True")}, ["top-level check"]),
], ids=["missing", "passes", "raises-import-error", "name-only-at-top-level"])
def test_without_login_and_main_window_modules_the_start_up_quits_with_0(tmp_path, modules, face_lines):
    run = run_startup(tmp_path, dict(modules, box_closer=BOX_CLOSER))
    assert run.lines == [RUNNING] + face_lines + [PASSED, NO_LOGIN, NO_MAIN_WINDOW], run.stderr
    assert run.returncode == 0


@pytest.mark.parametrize("package_body", [
    "print('package check'); return True",
    "print('package check'); return False",
])
def test_the_package_face_check_wins_over_the_top_level_one(tmp_path, package_body):
    run = run_startup(tmp_path, {
        "box_closer": BOX_CLOSER,
        "olen_modules.face_auth": face_auth(package_body),
        "face_auth": "print('top-level module imported')\n" + face_auth("return True"),
    })
    assert "package check" in run.lines
    assert "top-level module imported" not in run.lines
    assert run.returncode == (0 if "True" in package_body else 1)


def test_an_error_importing_the_package_module_does_not_fall_back_to_top_level(tmp_path):
    run = run_startup(tmp_path, {
        "box_closer": BOX_CLOSER,
        "olen_modules.face_auth": "import box_closer\nraise RuntimeError('broken install')\n",
        "face_auth": "print('top-level module imported')\n" + face_auth("return True"),
    })
    assert run.lines == [RUNNING, "[Startup] Face auth error: broken install", DENIED_BOX], run.stderr
    assert run.returncode == 1


def test_login_opens_the_main_window_titled_and_saving_messages(tmp_path):
    user = {"displayName": "  dj sHADOW ", "email": "dj@example.com", "localId": "u1"}
    run = run_startup(tmp_path, {
        "olen_modules.olen_login": login([user]),
        "olen": main_window(),
    })
    assert run.lines == [
        RUNNING, SKIPPED, PASSED,
        "LOGIN created, quit on last window closed: False",
        "LOGIN show",
        f"SESSION set {sorted(user.items())} firebase-client",
        "LOGIN hide",
        USING,
        "[Startup] VORNA window launched. User: Dj sHADOW",
        "WINDOW 'VORNA  —  Dj sHADOW' visible quit on last window closed: True",
        "SAVE user hello 1",
        "SAVE model answer 1",
    ], run.stderr
    assert run.returncode == 0  # the last window closed


def test_a_second_login_opens_a_second_main_window(tmp_path):
    run = run_startup(tmp_path, {
        "olen_modules.olen_login": login([{"email": "ravi"}, {"displayName": "ǆemal"}]),
        "olen": main_window(close_after=2),
    })
    windows = [line for line in run.lines if line.startswith("WINDOW")]
    assert windows == [
        "WINDOW 'VORNA  —  Ravi' visible quit on last window closed: True",
        "WINDOW 'VORNA  —  Ǆemal' visible quit on last window closed: True",
    ], run.stderr
    assert [line for line in run.lines if line.startswith(("SESSION", "LOGIN hide"))] == [
        "SESSION set [('email', 'ravi')] firebase-client", "LOGIN hide",
        "SESSION set [('displayName', 'ǆemal')] firebase-client", "LOGIN hide",
    ]
    assert [line for line in run.lines if line.startswith("SAVE")] == [
        "SAVE user hello 1", "SAVE model answer 1", "SAVE user hello 2", "SAVE model answer 2"]
    assert run.returncode == 0


def test_the_process_ends_with_the_event_loops_return_code(tmp_path):
    run = run_startup(tmp_path, {
        "olen_modules.olen_login": login([{}]),
        "olen": main_window(exit_code=3),
    })
    assert "[Startup] VORNA window launched. User: " in run.lines, run.stderr
    assert run.returncode == 3


@pytest.mark.parametrize("override, line", [
    ("def _fail_set(self, user, firebase):\n    raise RuntimeError('token expired')\n"
     "_Session.set = _fail_set\n", "[Session] token expired"),
    ("def _fail_firebase(self):\n    raise KeyError('firebase')\nLoginWindow.get_firebase = _fail_firebase\n",
     "[Session] 'firebase'"),
    ("Session = None\n", "[Session] 'NoneType' object has no attribute 'set'"),
], ids=["set-raises", "get_firebase-raises", "no-set"])
def test_a_failing_session_is_reported_and_the_login_goes_on(tmp_path, override, line):
    run = run_startup(tmp_path, {
        "olen_modules.olen_login": login([{"email": "night.owl@example.com"}], override),
        "olen": main_window(),
    })
    assert line in run.lines, run.stderr
    after = run.lines[run.lines.index(line) + 1:]
    assert after[:3] == ["LOGIN hide", USING, "[Startup] VORNA window launched. User: Night.owl"]
    assert run.returncode == 0


@pytest.mark.parametrize("error", ["KeyboardInterrupt", "SystemExit(4)", "RuntimeError('window gone')"])
def test_any_error_hiding_the_login_window_is_ignored_without_a_message(tmp_path, error):
    hide_fails = f"def _hide(self):\n    raise {error}\nLoginWindow.hide = _hide\n"
    run = run_startup(tmp_path, {
        "olen_modules.olen_login": login([{"email": "meera@x"}], hide_fails),
        # The login window stays up, so the main window ends the loop itself.
        "olen": main_window(exit_code=5),
    })
    assert run.startup_lines()[3:] == [USING, "[Startup] VORNA window launched. User: Meera"], run.stderr
    assert "SAVE model answer 1" in run.lines
    assert "Traceback" not in run.stderr
    assert run.returncode == 5


# Interrupt and exit requests are not failures of the step they come from: they end the start-up.
@pytest.mark.parametrize("modules, lines, returncode", [
    ({"olen_modules.face_auth": face_auth("raise KeyboardInterrupt")}, [RUNNING], -2),
    ({"olen_modules.face_auth": face_auth("raise SystemExit(7)")}, [RUNNING], 7),
    ({"olen_modules.olen_login": login([{"email": "a@b"}], "def _set(self, user, firebase):\n"
                                                          "    raise KeyboardInterrupt\n_Session.set = _set\n"),
      "olen": main_window()}, [RUNNING, SKIPPED, PASSED, "LOGIN created, quit on last window closed: False",
                               "LOGIN show"], None),
], ids=["face-check-interrupt", "face-check-exit", "session-set-interrupt"])
def test_an_interrupt_or_exit_request_is_passed_on(tmp_path, modules, lines, returncode):
    run = run_startup(tmp_path, dict(modules, box_closer=BOX_CLOSER))
    assert run.lines == lines, run.stderr
    if returncode is None:  # raised into the host's signal delivery, which aborts the process
        assert "KeyboardInterrupt" in run.stderr and run.returncode == -signal.SIGABRT, run.stderr
    else:
        assert run.returncode == returncode


def test_closing_the_login_window_before_a_login_does_not_end_the_start_up(tmp_path):
    close_first = (
        "_init = LoginWindow.__init__\n"
        "def _closing_init(self):\n"
        "    _init(self)\n"
        "    QTimer.singleShot(10, self.close)\n"
        "    QTimer.singleShot(30, lambda: print('still running', flush=True))\n"
        "LoginWindow.__init__ = _closing_init\n")
    run = run_startup(tmp_path, {
        "olen_modules.olen_login": login([{"email": "late@example.com"}], close_first),
        "olen": main_window(),
    })
    assert "still running" in run.lines, run.stderr
    assert run.lines.index("still running") < run.lines.index(USING)
    assert run.returncode == 0


def test_a_login_without_main_window_module_quits_the_running_loop_with_0(tmp_path):
    run = run_startup(tmp_path, {"olen_modules.olen_login": login([{"email": "x@y"}])})
    assert run.lines[-3:] == ["SESSION set [('email', 'x@y')] firebase-client", "LOGIN hide", NO_MAIN_WINDOW], \
        run.stderr
    assert run.returncode == 0


@pytest.mark.parametrize("login_source", [
    # The top-level module only when the package one is missing.
    {"olen_login": LOGIN + "\nUSERS = [{'email': 'top@level'}]\n"},
    # An import error inside the login window is the login module missing.
    {"olen_modules.olen_login": LOGIN + "\ndef _broken(self):\n    import qrcode_scanner_not_there\n"
                                        "LoginWindow.__init__ = _broken\n"},
], ids=["top-level-login", "import-error-inside"])
def test_where_the_login_window_comes_from(tmp_path, login_source):
    run = run_startup(tmp_path, dict(login_source, olen=main_window()))
    if "olen_login" in login_source:
        assert "SESSION set [('email', 'top@level')] firebase-client" in run.lines, run.stderr
        assert "[Startup] VORNA window launched. User: Top" in run.lines
    else:
        assert run.startup_lines()[1:5] == [SKIPPED, PASSED, NO_LOGIN, USING], run.stderr
        assert "WINDOW 'VORNA' visible quit on last window closed: True" in run.lines
        assert not any(line.startswith("SAVE") for line in run.lines)  # no session object
    assert run.returncode == 0


def test_the_package_login_module_wins_over_the_top_level_one(tmp_path):
    run = run_startup(tmp_path, {
        "olen_modules.olen_login": login([{"email": "package@x"}]),
        "olen_login": "print('top-level login imported')\n" + login([{"email": "top@x"}]),
        "olen": main_window(),
    })
    assert "top-level login imported" not in run.lines
    assert "[Startup] VORNA window launched. User: Package" in run.lines, run.stderr


def test_another_error_in_the_login_step_leaves_main(tmp_path):
    broken = LOGIN + "\ndef _broken(self):\n    raise ValueError('no network')\nLoginWindow.__init__ = _broken\n"
    run = run_startup(tmp_path, {"olen_modules.olen_login": broken, "olen": main_window()})
    assert run.lines == [RUNNING, SKIPPED, PASSED]
    assert "ValueError: no network" in run.stderr
    assert run.returncode == 1


@pytest.mark.xfail(PYQT_VERSION_STR == "5.15.13", strict=True,
                   reason="PyQt5 5.15.13's QApplication keeps a reference to an argc that is gone once it returns "
                          "(its qapplication.sip: `int nargc`, 5.15.11: `static int nargc`): arguments() are lost")
def test_the_application_is_set_up_before_the_face_check(tmp_path):
    probe = """
    from PyQt5.QtCore import QCoreApplication, Qt
    from PyQt5.QtWidgets import QApplication

    def run_face_auth():
        app = QApplication.instance()
        print("name", app.applicationName())
        print("style", app.style().objectName())
        print("window colour", app.palette().window().color().name())
        print("quit on last window closed", app.quitOnLastWindowClosed())
        print("high dpi", QCoreApplication.testAttribute(Qt.AA_EnableHighDpiScaling),
              QCoreApplication.testAttribute(Qt.AA_UseHighDpiPixmaps))
        print("argv", app.arguments()[1:])
        return True
    """
    # The application is made from the host's own argument list, options and all.
    run = run_python(tmp_path, {"olen_modules.face_auth": probe},
                     "import sys\nsys.argv = ['vorna', '--voice', 'off']\n"
                     "import olen_startup\nolen_startup.main()\n")
    assert run.lines[1:7] == ["name VORNA", "style fusion", "window colour #020b04",
                              "quit on last window closed False", "high dpi True True",
                              "argv ['--voice', 'off']"], run.stderr
    assert run.returncode == 0


@pytest.mark.parametrize("make_app", [
    "from PyQt5.QtWidgets import QApplication\napp = QApplication(['host'])",
    "from PyQt5.QtGui import QGuiApplication\napp = QGuiApplication(['host'])",
    "from PyQt5.QtCore import QCoreApplication\napp = QCoreApplication(['host'])",
], ids=["QApplication", "QGuiApplication", "QCoreApplication"])
def test_main_refuses_an_application_the_host_already_made_and_starts_nothing(tmp_path, make_app):
    # A second application object beside the host's ends the process when they are destroyed.
    run = run_python(tmp_path, {"olen_modules.face_auth": face_auth("print('face check ran'); return True"),
                                "box_closer": BOX_CLOSER}, make_app + """
from PyQt5.QtCore import QCoreApplication, Qt
app.setApplicationName('chat-host')
import olen_startup
try:
    olen_startup.main()
except RuntimeError as error:
    print('RuntimeError:', error)
print('after:', QCoreApplication.instance() is app, app.applicationName(),
      QCoreApplication.testAttribute(Qt.AA_EnableHighDpiScaling))
""")
    kind = make_app.split("import ")[1].split("\n")[0]
    assert run.lines == [
        f"RuntimeError: main() creates the Qt application itself, but the host already created one: "
        f"{kind} 'chat-host'",
        "after: True chat-host False",
    ], run.stderr
    assert run.returncode == 0, run.stderr


# A host thread that ticks while the access-denied box is open, and a closer that waits for
# 100 of its ticks (or 3 s) before it closes the box: ticks that need the GIL, which only a box
# shown without it leaves free. The closer's own turns every 100 ms let at most a tick or so
# through each.
TICKING_HOST = """
import threading, time
from PyQt5.QtCore import QTimer
from PyQt5.QtWidgets import QApplication

ticks = 0

def _tick():
    global ticks
    while True:
        ticks += 1
        time.sleep(0.001)

_seen = {}

def _close():
    box = QApplication.activeModalWidget()
    if box is None:
        return
    if not _seen:
        _seen.update(ticks=ticks, at=time.monotonic())
    reached = ticks - _seen["ticks"] >= 100
    if reached or time.monotonic() - _seen["at"] > 3.0:
        _timer.stop()
        print("TICKS", "kept running" if reached else "stopped: %d" % (ticks - _seen["ticks"]), flush=True)
        box.close()

def run_face_auth():
    threading.Thread(target=_tick, daemon=True).start()
    global _timer
    _timer = QTimer()
    _timer.timeout.connect(_close)
    _timer.start(100)
    return False
"""


def test_host_threads_keep_running_while_the_access_denied_box_is_open(tmp_path):
    run = run_startup(tmp_path, {"olen_modules.face_auth": TICKING_HOST})
    assert run.lines == [RUNNING, "TICKS kept running"], run.stderr
    assert run.returncode == 1
