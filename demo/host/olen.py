"""The demo's main window: a chat box whose worker emits every message as a signal."""
import html

from PyQt5.QtCore import QObject, Qt, pyqtSignal
from PyQt5.QtWidgets import (QHBoxLayout, QLabel, QLineEdit, QMainWindow, QPushButton,
                             QTextBrowser, QToolBar, QVBoxLayout, QWidget)

from demo_host import registry

# The start-up keeps no reference to the window it opens; the host keeps its windows here.
_open_windows = []


def open_windows():
    return list(_open_windows)


class ChatContext:
    """What a chat command gets besides the text: the window, the user, and reply()."""

    def __init__(self, worker, text):
        self.worker = worker
        self.window = worker.window
        self.text = text

    @property
    def user_name(self):
        from olen_modules.olen_login import Session

        user = Session.user or {}
        return (user.get("displayName") or user.get("email", "").split("@")[0]).strip()

    def reply(self, text):
        """Answers in the chat; callable from any thread (the signal is queued to the GUI)."""
        self.worker.sig_VORNA_msg.emit(text)


class ChatWorker(QObject):
    """Carries the chat: sig_user_msg for what the user said, sig_VORNA_msg for answers."""

    sig_user_msg = pyqtSignal(str)
    sig_VORNA_msg = pyqtSignal(str)

    def __init__(self, window):
        super().__init__()
        self.window = window

    def submit(self, text):
        self.sig_user_msg.emit(text)
        chat = ChatContext(self, text)
        for command in registry.chat_commands():
            if command(text, chat):
                return
        chat.reply(f"🤖 kiru: Achha, \"{text}\" — samajh gaya. Aur kuch?")


class VORNAWindow(QMainWindow):
    sig_closing = pyqtSignal()

    def __init__(self):
        super().__init__()
        self.setAttribute(Qt.WA_DeleteOnClose)
        self._worker = ChatWorker(self)

        self.toolbar = QToolBar("Features")
        self.toolbar.setMovable(False)
        self.addToolBar(Qt.TopToolBarArea, self.toolbar)

        # The title in the window itself too: a headless screen has no window decorations.
        self.heading = QLabel()
        self.heading.setStyleSheet("font-size: 16px; font-weight: bold; color: #00ff41;")
        self.windowTitleChanged.connect(self.heading.setText)

        self.chat_view = QTextBrowser()
        self.chat_view.setOpenExternalLinks(False)
        self.input = QLineEdit()
        self.input.setPlaceholderText("kiru se kuch bolo…")
        self.send_button = QPushButton("Send")
        self.input.returnPressed.connect(self._send)
        self.send_button.clicked.connect(self._send)

        entry = QHBoxLayout()
        entry.addWidget(self.input)
        entry.addWidget(self.send_button)
        central = QWidget()
        layout = QVBoxLayout(central)
        layout.addWidget(self.heading)
        layout.addWidget(self.chat_view)
        layout.addLayout(entry)
        self.setCentralWidget(central)
        self.resize(760, 540)

        self.messages = []  # (role, text) as shown
        self._worker.sig_user_msg.connect(lambda text: self._show("user", text))
        self._worker.sig_VORNA_msg.connect(lambda text: self._show("model", text))

        _open_windows.append(self)
        self.destroyed.connect(lambda *_: _open_windows.remove(self) if self in _open_windows else None)
        for extend in registry.window_extensions():
            extend(self)

    def add_toolbar_widget(self, widget):
        self.toolbar.addWidget(widget)

    def _send(self):
        text = self.input.text().strip()
        if not text:
            return
        self.input.clear()
        self._worker.submit(text)

    def _show(self, role, text):
        self.messages.append((role, text))
        who, colour = ("You", "#b0ffcc") if role == "user" else ("kiru", "#00ff41")
        self.chat_view.append(
            f'<p><b style="color:{colour}">{who}:</b> {html.escape(text)}</p>')

    def closeEvent(self, event):
        self.sig_closing.emit()
        super().closeEvent(event)
