"""A small window onto the simulated Spotify: its window title, the search page as the
controller reads it, what is playing, and how the application should behave next."""
from PyQt5.QtCore import Qt, QTimer
from PyQt5.QtWidgets import QComboBox, QFormLayout, QLabel, QListWidget, QVBoxLayout, QWidget

BEHAVIOURS = [
    ("normally", {}),
    ("an ad plays instead", {"ad_on_press": True}),
    ("free limit: presses do nothing", {"press_does_nothing": True}),
    ("logged out: no results", {"logged_out": True}),
]
_SWITCHES = sorted({name for _, switches in BEHAVIOURS for name in switches})


class SpotifyView(QWidget):
    def __init__(self, app):
        super().__init__()
        self.app = app
        self.setWindowTitle("Spotify (simulated desktop)")
        self.setAttribute(Qt.WA_QuitOnClose, False)
        self.setStyleSheet("QWidget { background: #121212; color: #e0e0e0; } "
                           "QLabel#playing { color: #1db954; font-weight: bold; }")
        self.title = QLabel()
        self.query = QLabel()
        self.playing = QLabel()
        self.playing.setObjectName("playing")
        self.rows = QListWidget()
        self.behaviour = QComboBox()
        for label, _ in BEHAVIOURS:
            self.behaviour.addItem(label)
        self.behaviour.currentIndexChanged.connect(self.set_behaviour)

        form = QFormLayout()
        form.addRow("Window title:", self.title)
        form.addRow("Search:", self.query)
        form.addRow("Now playing:", self.playing)
        form.addRow("Behaves:", self.behaviour)
        layout = QVBoxLayout(self)
        layout.addLayout(form)
        layout.addWidget(QLabel("Search results (rows with a Play button):"))
        layout.addWidget(self.rows)
        self.resize(420, 420)

        self._timer = QTimer(self)
        self._timer.timeout.connect(self.refresh)
        self._timer.start(150)
        self.refresh()

    def set_behaviour(self, index):
        switches = BEHAVIOURS[index][1]
        for name in _SWITCHES:
            setattr(self.app, name, switches.get(name, False))

    def refresh(self):
        shown = self.app.snapshot()
        self.title.setText(shown["title"] if shown["open"] else "(not running)")
        self.query.setText(shown["query"] or "—")
        self.playing.setText(shown["now_playing"] or "—")
        if [self.rows.item(i).text() for i in range(self.rows.count())] != shown["rows"]:
            self.rows.clear()
            self.rows.addItems(shown["rows"])
