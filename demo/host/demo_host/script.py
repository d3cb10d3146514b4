"""The scripted session of `run.py --scripted`: the registered steps, run in order once the
event loop is up, each printing what it did. A failed step ends the run with status 1.

Helpers for steps (ScriptSession): log(text), wait(seconds), wait_until(predicate,
timeout, what), send(text) (types into the chat box and presses Send), main_window,
login_window, store, chat_lines(), screenshot(name, widget=None), screenshot_screen(name).
"""
import os
import time
import traceback

from PyQt5.QtCore import QEventLoop, QTimer
from PyQt5.QtWidgets import QApplication

from demo_host import config, registry
from demo_host.console import say

# Generous bound on the whole session so that a stuck step cannot hang a headless run.
SESSION_TIMEOUT_S = 120


class ScriptSession:
    def __init__(self, login_window):
        self.login_window = login_window
        self.app = QApplication.instance()

    @staticmethod
    def log(text):
        say(f"[Demo] {text}")

    @property
    def main_window(self):
        import olen

        windows = olen.open_windows()
        return windows[-1] if windows else None

    @property
    def store(self):
        return self.login_window.get_firebase()

    def wait(self, seconds):
        loop = QEventLoop()
        QTimer.singleShot(int(seconds * 1000), loop.quit)
        loop.exec_()

    def wait_until(self, predicate, timeout=10.0, what="the condition"):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
            self.wait(0.02)

    def send(self, text):
        window = self.main_window
        window.input.setText(text)
        window.send_button.click()

    def chat_lines(self):
        return list(self.main_window.messages)

    def screenshot(self, name, widget=None):
        """The screen's pixels under the widget (the main window by default), as
        output/NAME.png: what a user would see there, overlays included."""
        widget = widget or self.main_window
        self.wait(0.2)  # let the window system map and paint it
        geometry = widget.frameGeometry()
        screen = widget.screen() or self.app.primaryScreen()
        picture = screen.grabWindow(0, geometry.x(), geometry.y(), geometry.width(), geometry.height())
        return self._save(name, picture)

    def screenshot_screen(self, name):
        """The whole primary screen as output/NAME.png (for effects at the screen's edges)."""
        self.wait(0.2)
        return self._save(name, self.app.primaryScreen().grabWindow(0))

    def _save(self, name, picture):
        os.makedirs(config.OUTPUT_DIR, exist_ok=True)
        path = os.path.join(config.OUTPUT_DIR, f"{name}.png")
        if not picture.save(path, "PNG"):
            raise OSError(f"could not write {path}")
        self.log(f"screenshot {path} ({picture.width()}x{picture.height()})")
        return path


def start(login_window):
    """Runs the registered steps as soon as the event loop runs."""
    session = ScriptSession(login_window)
    QTimer.singleShot(0, lambda: _run(session))
    watchdog = QTimer(session.app)
    watchdog.setSingleShot(True)
    watchdog.timeout.connect(lambda: _fail(f"the session took longer than {SESSION_TIMEOUT_S} s"))
    watchdog.start(SESSION_TIMEOUT_S * 1000)


def _run(session):
    for name, step in registry.scripted_steps():
        session.log(f"step: {name}")
        try:
            step(session)
        except Exception:
            traceback.print_exc()
            _fail(f"step {name!r} failed")
            return


def _fail(reason):
    say(f"[Demo] scripted session FAILED: {reason}")
    QApplication.instance().exit(1)


def close_access_denied_box():
    """For a scripted run with a failing face check: photograph and close the box."""

    def close_when_shown():
        box = QApplication.activeModalWidget()
        if box is None:
            QTimer.singleShot(50, close_when_shown)
            return
        session = ScriptSession(None)
        session.screenshot("access_denied", box)
        session.log(f"closing the box {box.windowTitle()!r}")
        box.close()

    QTimer.singleShot(50, close_when_shown)


USER = {"name": "asha verma", "email": "asha.verma@example.com"}
CHAT = ["namaste kiru", "aaj ka plan kya hai?", "thanks, bas itna hi"]


@registry.scripted_step(10, "log in")
def log_in(session):
    window = session.login_window
    window.name_edit.setText(USER["name"])
    window.email_edit.setText(USER["email"])
    session.screenshot("login", window)
    window.login_button.click()
    session.wait_until(lambda: session.main_window is not None, what="the main window")
    session.log(f"main window open: {session.main_window.windowTitle()!r}")


@registry.scripted_step(20, "chat")
def chat(session):
    for text in CHAT:
        before = len(session.chat_lines())
        session.send(text)
        # The user's line and kiru's answer.
        session.wait_until(lambda: len(session.chat_lines()) >= before + 2, what=f"an answer to {text!r}")
    for role, text in session.chat_lines():
        session.log(f"chat {role}: {text}")


@registry.scripted_step(80, "stored messages")
def stored_messages(session):
    shown = session.chat_lines()
    session.wait_until(lambda: len(session.store.messages(USER["email"])) >= len(shown),
                       what="every message in the store")
    rows = session.store.messages(USER["email"])
    session.log(f"SQLite {config.DB_PATH}: {len(rows)} messages")
    for uid, role, text in rows:
        session.log(f"  row {uid} | {role} | {text}")
    stored = [(role, text) for _, role, text in rows]
    if stored != shown:
        raise AssertionError(f"stored {stored!r}, shown {shown!r}")


@registry.scripted_step(90, "screenshot")
def screenshot(session):
    session.screenshot("main_window")


@registry.scripted_step(100, "close")
def close(session):
    session.log("closing every window")
    session.app.closeAllWindows()
