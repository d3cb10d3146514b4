"""Stand-in host components for the start-up's tests, written into a temporary folder that
only the process under test has on its path, and a runner for whole start-ups."""
import os
import subprocess
import sys
import textwrap
from dataclasses import dataclass

from build_paths import BUILD_PYTHON, ROOT

# The interpreter of the run: Debian's PyQt5, or one from the package index in its own
# environment (scripts/test-pyqt5).
PYTHON = sys.executable

# Closes the first modal box it sees, after printing what the box shows.
BOX_CLOSER = """
from PyQt5.QtCore import QTimer
from PyQt5.QtWidgets import QApplication, QMessageBox

def _close():
    box = QApplication.activeModalWidget()
    if box is None:
        return
    _timer.stop()
    print("BOX", repr(box.windowTitle()), repr(box.text()),
          "critical" if box.icon() == QMessageBox.Critical else box.icon(),
          "no parent" if box.parent() is None else "parent", flush=True)
    box.close()

_timer = QTimer()
_timer.timeout.connect(_close)
_timer.start(20)
"""

# A login window that logs in each record of USERS in turn once the event loop runs, and a
# session that prints what it is given.
LOGIN = """
from PyQt5.QtCore import QTimer, pyqtSignal
from PyQt5.QtWidgets import QApplication, QWidget

USERS = []
FIREBASE = "firebase-client"

class LoginWindow(QWidget):
    sig_logged_in = pyqtSignal(dict)

    def __init__(self):
        super().__init__()
        print("LOGIN created, quit on last window closed:",
              QApplication.instance().quitOnLastWindowClosed(), flush=True)
        for i, user in enumerate(USERS):
            QTimer.singleShot(60 * (i + 1), lambda user=user: self.sig_logged_in.emit(user))

    def show(self):
        print("LOGIN show", flush=True)
        super().show()

    def hide(self):
        print("LOGIN hide", flush=True)
        super().hide()

    def get_firebase(self):
        return FIREBASE

class _Session:
    def set(self, user, firebase):
        print("SESSION set", sorted(user.items()), firebase, flush=True)

    def save_message(self, role, text):
        print("SAVE", role, text, flush=True)

Session = _Session()
"""

# A main window that reports itself, emits one message of each kind, and, once
# CLOSE_AFTER windows are open, closes them all (or ends the loop with EXIT_CODE).
MAIN_WINDOW = """
from PyQt5.QtCore import QObject, QTimer, pyqtSignal
from PyQt5.QtWidgets import QApplication, QWidget

CLOSE_AFTER = 1
EXIT_CODE = None
windows = []

class Worker(QObject):
    sig_user_msg = pyqtSignal(str)
    sig_VORNA_msg = pyqtSignal(str)

class VORNAWindow(QWidget):
    def __init__(self):
        super().__init__()
        self._worker = Worker()
        windows.append(self)
        # Numbered when made: under load a second login can come before this report runs.
        self._number = len(windows)
        QTimer.singleShot(0, self._report)

    def _report(self):
        app = QApplication.instance()
        print("WINDOW", repr(self.windowTitle()), "visible" if self.isVisible() else "hidden",
              "quit on last window closed:", app.quitOnLastWindowClosed(), flush=True)
        self._worker.sig_user_msg.emit(f"hello {self._number}")
        self._worker.sig_VORNA_msg.emit(f"answer {self._number}")
        if len(windows) == CLOSE_AFTER:
            if EXIT_CODE is None:
                QTimer.singleShot(50, lambda: [w.close() for w in windows])
            else:
                QTimer.singleShot(50, lambda: app.exit(EXIT_CODE))
"""


def write_modules(directory, modules):
    """modules: {"olen_modules.face_auth": source, ...}; packages get an __init__.py."""
    for name, source in modules.items():
        parts = name.split(".")
        folder = os.path.join(directory, *parts[:-1])
        os.makedirs(folder, exist_ok=True)
        for depth in range(1, len(parts)):
            init = os.path.join(directory, *parts[:depth], "__init__.py")
            if not os.path.exists(init):
                open(init, "w").close()
        with open(os.path.join(folder, parts[-1] + ".py"), "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(source))


@dataclass
class Run:
    returncode: int
    lines: list
    stderr: str

    def startup_lines(self):
        return [line for line in self.lines if line.startswith(("[Startup]", "[Session]", "[Firebase]"))]


def run_python(tmp_path, modules, code, timeout=30):
    """Runs `code` in a fresh interpreter whose path starts with the stand-in modules and
    the build."""
    host = os.path.join(tmp_path, "host")
    os.makedirs(host, exist_ok=True)
    write_modules(host, modules)
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", PYTHONIOENCODING="utf-8")
    if not env.get("DISPLAY") and not env.get("QT_QPA_PLATFORM"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    prelude = f"import sys; sys.path[:0] = [{host!r}, {BUILD_PYTHON!r}]\n"
    done = subprocess.run([PYTHON, "-c", prelude + textwrap.dedent(code)], cwd=tmp_path, env=env,
                          capture_output=True, text=True, encoding="utf-8", timeout=timeout)
    return Run(done.returncode, done.stdout.splitlines(), done.stderr)


def run_startup(tmp_path, modules, timeout=30):
    """The whole start-up, `olen_startup.main()`, in its own process."""
    return run_python(tmp_path, modules, "import olen_startup\nolen_startup.main()\n", timeout)
