"""The fallback back-end for real: Pillow's ImageGrab on the X screen of the test run
(Xvfb), showing a picture that a real Qt window draws."""
import base64
import os

import numpy as np
import pytest
from PyQt5.QtCore import QRect, Qt
from PyQt5.QtGui import QColor, QPainter
from PyQt5.QtWidgets import QApplication, QWidget

import screen_relay
from screen_relay import ScreenCaptureThread
from opencv_reference import cv2
from relay_helpers import stand_in_mss, wait_until
from test_capture_thread import Collector, cv2_jpeg

pytestmark = pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs an X screen (run under xvfb-run)")

GREEN_BOX = QRect(600, 300, 300, 240)


class Picture(QWidget):
    """Red left half, blue right half, a green box."""

    def __init__(self):
        super().__init__(None, Qt.FramelessWindowHint)
        self.setGeometry(QApplication.primaryScreen().geometry())

    def paintEvent(self, event):
        painter = QPainter(self)
        half = self.width() // 2
        painter.fillRect(0, 0, half, self.height(), QColor(255, 0, 0))
        painter.fillRect(half, 0, self.width() - half, self.height(), QColor(0, 0, 255))
        painter.fillRect(GREEN_BOX, QColor(0, 255, 0))
        painter.end()


@pytest.fixture
def picture_on_screen(qtbot):
    from PIL import ImageGrab
    widget = Picture()
    qtbot.addWidget(widget)
    widget.show()
    qtbot.waitExposed(widget)

    def painted():
        QApplication.processEvents()
        grab = np.asarray(ImageGrab.grab().convert("RGB"))
        return tuple(grab[GREEN_BOX.center().y(), GREEN_BOX.center().x()]) == (0, 255, 0)

    qtbot.waitUntil(painted, timeout=5000)
    return widget


def first_frame(thread):
    got = Collector(thread)
    thread.start_capture()
    try:
        assert wait_until(lambda: got.frames, timeout=10)
    finally:
        assert thread.stop_capture(3000)
    return base64.b64decode(got.frames[0], validate=True)


def test_the_screen_is_found_in_the_decoded_frame(picture_on_screen, backends):
    from PIL import ImageGrab
    backends(mss=None, pil=True)
    data = first_frame(ScreenCaptureThread(fps=20))
    frame = cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_COLOR)
    assert frame.shape == (720, 1280, 3)  # 1920 x 1080 scaled to 1280 wide
    scale = 1280 / 1920

    def mean_bgr(x0, y0, x1, y1):
        return frame[int(y0 * scale) + 4:int(y1 * scale) - 4, int(x0 * scale) + 4:int(x1 * scale) - 4].mean((0, 1))

    np.testing.assert_allclose(mean_bgr(50, 50, 500, 1000), (0, 0, 255), atol=6)     # red, in BGR order
    np.testing.assert_allclose(mean_bgr(1100, 50, 1900, 1000), (255, 0, 0), atol=6)  # blue
    box = GREEN_BOX
    np.testing.assert_allclose(mean_bgr(box.left(), box.top(), box.right(), box.bottom()), (0, 255, 0), atol=6)

    # Byte for byte the JPEG that OpenCV makes of the same (static) screen.
    rgb = np.asarray(ImageGrab.grab().convert("RGB"))
    assert data == cv2_jpeg(rgb, is_bgr=False)


def test_both_back_ends_give_the_same_frame_for_the_same_picture(picture_on_screen, backends):
    from PIL import ImageGrab
    backends(mss=None, pil=True)
    from_pil = first_frame(ScreenCaptureThread(fps=20))
    rgb = np.asarray(ImageGrab.grab().convert("RGB"))
    bgra = np.dstack([rgb[:, :, ::-1], np.full(rgb.shape[:2], 255, np.uint8)])
    backends(mss=stand_in_mss.Screen([bgra]), pil=True)
    assert first_frame(ScreenCaptureThread(fps=20)) == from_pil
    np.testing.assert_array_equal(ScreenCaptureThread._fingerprint(np.ascontiguousarray(rgb[:, :, ::-1])),
                                  ScreenCaptureThread._fingerprint(bgra[:, :, :3]))
