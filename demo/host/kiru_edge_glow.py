"""The host's screen-edge glow: four frameless, click-through, always-on-top strips along the
edges of the primary screen, painted as a soft gradient that pulses.

    glow = EdgeGlow()
    glow.set_mode("screenshare")   # red: the screen is being shared
    glow.set_mode("listening")     # cyan: kiru is listening
    glow.set_mode(None)            # gone

Strips instead of one translucent full-screen window: they need no compositing window
manager (Xvfb has none), cover nothing in the middle of the screen, and let every click
through.
"""
import math

from PyQt5.QtCore import QRect, Qt, QTimer
from PyQt5.QtGui import QColor, QLinearGradient, QPainter
from PyQt5.QtWidgets import QApplication, QWidget

MODES = {
    "screenshare": QColor(255, 60, 80),
    "listening": QColor(0, 204, 255),
    "thinking": QColor(170, 110, 255),
}
THICKNESS = 14
PULSE_MS = 60


class _Strip(QWidget):
    """One edge: the gradient runs from the screen's edge (strong) inwards (faint)."""

    def __init__(self, edge):
        super().__init__(None, Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool
                         | Qt.WindowTransparentForInput | Qt.WindowDoesNotAcceptFocus)
        self.edge = edge
        self.colour = QColor(0, 0, 0)
        self.strength = 1.0
        self.setAttribute(Qt.WA_TransparentForMouseEvents)
        self.setAttribute(Qt.WA_ShowWithoutActivating)
        self.setAttribute(Qt.WA_QuitOnClose, False)
        self.setFocusPolicy(Qt.NoFocus)

    def paintEvent(self, event):
        rect = self.rect()
        start, end = {
            "top": (rect.topLeft(), rect.bottomLeft()),
            "bottom": (rect.bottomLeft(), rect.topLeft()),
            "left": (rect.topLeft(), rect.topRight()),
            "right": (rect.topRight(), rect.topLeft()),
        }[self.edge]
        strong = QColor(self.colour)
        strong.setAlphaF(1.0)
        faint = QColor(int(self.colour.red() * 0.15), int(self.colour.green() * 0.15),
                       int(self.colour.blue() * 0.15))
        edge = QColor(int(faint.red() + (strong.red() - faint.red()) * self.strength),
                      int(faint.green() + (strong.green() - faint.green()) * self.strength),
                      int(faint.blue() + (strong.blue() - faint.blue()) * self.strength))
        gradient = QLinearGradient(start, end)
        gradient.setColorAt(0.0, edge)
        gradient.setColorAt(1.0, faint)
        painter = QPainter(self)
        painter.fillRect(rect, gradient)
        painter.end()


class EdgeGlow:
    def __init__(self):
        screen = QApplication.primaryScreen().geometry()
        t = THICKNESS
        self._strips = {
            "top": QRect(screen.left(), screen.top(), screen.width(), t),
            "bottom": QRect(screen.left(), screen.bottom() - t + 1, screen.width(), t),
            "left": QRect(screen.left(), screen.top() + t, t, screen.height() - 2 * t),
            "right": QRect(screen.right() - t + 1, screen.top() + t, t, screen.height() - 2 * t),
        }
        for edge, rect in list(self._strips.items()):
            strip = _Strip(edge)
            strip.setGeometry(rect)
            self._strips[edge] = strip
        self.mode = None
        self._phase = 0.0
        self._pulse = QTimer()
        self._pulse.setInterval(PULSE_MS)
        self._pulse.timeout.connect(self._step)

    def set_mode(self, mode):
        """A mode name from MODES shows the glow in that colour; None hides it."""
        if mode is None:
            self.mode = None
            self._pulse.stop()
            for strip in self._strips.values():
                strip.hide()
            return
        if mode not in MODES:
            raise ValueError(f"unknown glow mode {mode!r}")
        self.mode = mode
        for strip in self._strips.values():
            strip.colour = MODES[mode]
            strip.show()
            strip.raise_()
        self._pulse.start()

    def is_visible(self):
        return any(strip.isVisible() for strip in self._strips.values())

    def _step(self):
        self._phase = (self._phase + PULSE_MS / 1600.0) % 1.0
        strength = 0.65 + 0.35 * math.sin(2 * math.pi * self._phase)
        for strip in self._strips.values():
            strip.strength = strength
            strip.update()
