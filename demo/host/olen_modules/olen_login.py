"""The demo's login window and the user session that stores every chat message."""
import threading

from PyQt5.QtCore import pyqtSignal
from PyQt5.QtWidgets import QApplication, QFormLayout, QLabel, QLineEdit, QPushButton, QVBoxLayout, QWidget

from demo_host import config
from demo_host.console import say
from demo_host.store import LocalFirebase


class LoginWindow(QWidget):
    """Name and e-mail, one button. sig_logged_in carries the user record."""

    sig_logged_in = pyqtSignal(dict)

    def __init__(self):
        super().__init__()
        self.setWindowTitle("VORNA — Login")
        self._firebase = None
        self._logged_in = False
        self.name_edit = QLineEdit()
        self.name_edit.setPlaceholderText("Display name (optional)")
        self.email_edit = QLineEdit()
        self.email_edit.setPlaceholderText("you@example.com")
        self.login_button = QPushButton("Log in")
        self.login_button.clicked.connect(self._log_in)
        self.email_edit.returnPressed.connect(self._log_in)

        form = QFormLayout()
        form.addRow("Name", self.name_edit)
        form.addRow("E-mail", self.email_edit)
        layout = QVBoxLayout(self)
        heading = QLabel("VORNA")
        heading.setStyleSheet("font-size: 22px; font-weight: bold;")
        layout.addWidget(heading)
        layout.addLayout(form)
        layout.addWidget(self.login_button)
        self.resize(360, 180)

        if config.SCRIPTED:
            from demo_host import script

            script.start(self)

    def _log_in(self):
        email = self.email_edit.text().strip()
        user = {"localId": email or "guest", "email": email}
        if self.name_edit.text().strip():
            user["displayName"] = self.name_edit.text()
        self._logged_in = True
        self.sig_logged_in.emit(user)

    def closeEvent(self, event):
        # The start-up keeps the application running while this window is up, so that the
        # main window can take its place; closed before any login, nothing else will open.
        super().closeEvent(event)
        if not self._logged_in:
            QApplication.instance().quit()

    def get_firebase(self):
        """The store of this login (the local stand-in for Firebase)."""
        if self._firebase is None:
            self._firebase = LocalFirebase(config.DB_PATH)
        return self._firebase


class _Session:
    """The current user and their store. save_message may be called from any thread."""

    def __init__(self):
        self._lock = threading.Lock()
        self.user = None
        self.firebase = None

    def set(self, user, firebase):
        uid = user.get("localId") or user.get("email") or "guest"
        firebase.upsert_user(uid, user.get("displayName"), user.get("email"))
        with self._lock:
            self.user = dict(user, localId=uid)
            self.firebase = firebase
        say(f"[Session] user {uid} signed in")

    def save_message(self, role, text):
        with self._lock:
            user, firebase = self.user, self.firebase
        if user is None:
            raise RuntimeError("no user signed in; message not stored")
        firebase.add_message(user["localId"], role, text)


# The host exports one session object under this name.
Session = _Session()
