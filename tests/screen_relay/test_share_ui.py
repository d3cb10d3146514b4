"""The share button (a real QPushButton: looks, size, cursor, layouts, subclassing, a
screenshot of both looks) and the edge overlay with a stand-in kiru_edge_glow."""
import os
import sys
import types

import pytest
from PyQt5.QtCore import QPoint, Qt
from PyQt5.QtGui import QColor, QFont, QPalette
from PyQt5.QtWidgets import QHBoxLayout, QPushButton, QWidget

from screen_relay import ScreenShareButton, ScreenShareOverlay
from relay_helpers import OUTPUT_DIR

OFF_TEXT = "\U0001F5A5\ufe0f  Share Screen"
ON_TEXT = "\u23f9\ufe0f  Stop Sharing"

# What each look means, state by state: the background in the middle of the button (the
# middle stop of a gradient), the border colour with its opacity, and the text colour.
LOOKS = {
    False: {"text": OFF_TEXT, "color": "#00CCFF",
            "normal": ("#062838", (0, 200, 255, 0.45)),
            "hover": ("#0A4060", (0, 220, 255, 0.80)),
            "pressed": ("#041820", (0, 180, 220, 0.30))},
    True: {"text": ON_TEXT, "color": "#FF4455",
           "normal": ("#380A10", (255, 60, 80, 0.75)),
           "hover": ("#601020", (255, 80, 100, 0.95)),
           "pressed": ("#200408", (255, 60, 80, 0.75))},  # pressed changes the background only
}


def near(color, rgb, tolerance):
    return all(abs(got - want) <= tolerance for got, want in zip((color.red(), color.green(), color.blue()), rgb))


def blended(border, background):
    """A border of colour (r, g, b, alpha) drawn over `background` (the button's own)."""
    *rgb, alpha = border
    under = QColor(background)
    return [alpha * c + (1 - alpha) * u for c, u in zip(rgb, (under.red(), under.green(), under.blue()))]


def check_look(button, sharing, state="normal"):
    look = LOOKS[sharing]
    background, border = look[state]
    button.ensurePolished()  # the sheet reaches palette and font when the widget is polished
    assert button.text() == look["text"]
    assert button.palette().color(QPalette.ButtonText).name() == look["color"].lower()
    font = button.font()
    assert (font.pixelSize(), font.bold()) == (10, True)
    assert font.letterSpacingType() == QFont.AbsoluteSpacing and abs(font.letterSpacing() - 0.3) < 0.01
    image = button.grab().toImage()
    middle = image.pixelColor(image.width() // 2, image.height() // 2 - 8)  # above the text
    assert middle.name() == background.lower(), (state, middle.name())
    # Antialiasing of the 1-pixel line moves it by a few levels at most.
    assert near(image.pixelColor(image.width() // 2, 0), blended(border, background), 12), state


def test_a_new_button_is_off_fixed_size_with_a_pointing_hand(qtbot):
    button = ScreenShareButton()
    qtbot.addWidget(button)
    assert isinstance(button, QPushButton)
    check_look(button, False)
    assert (button.width(), button.height()) == (112, 36)
    assert (button.minimumSize(), button.maximumSize()) == (button.size(), button.size())
    assert button.cursor().shape() == Qt.PointingHandCursor and button._sharing is False


@pytest.mark.parametrize("on, sharing", [(1, True), (True, True), ("yes", True), ([0], True),
                                         (0, False), ("", False), (None, False), ([], False)])
def test_set_sharing_takes_any_value_by_its_truth(qtbot, on, sharing):
    button = ScreenShareButton()
    qtbot.addWidget(button)
    button.set_sharing(not sharing)
    button.set_sharing(on)
    assert button._sharing is sharing
    check_look(button, sharing)


@pytest.mark.parametrize("state", ["hover", "pressed"])
@pytest.mark.parametrize("sharing", [False, True])
def test_each_look_answers_the_mouse(qtbot, sharing, state):
    window = QWidget()
    qtbot.addWidget(window)
    layout = QHBoxLayout(window)
    button, elsewhere = ScreenShareButton(), QWidget()
    elsewhere.setFixedSize(40, 40)
    layout.addWidget(button)
    layout.addWidget(elsewhere)
    window.show()
    qtbot.waitExposed(window)
    button.set_sharing(sharing)
    qtbot.mouseMove(elsewhere)
    if state == "hover":
        qtbot.mouseMove(button, QPoint(5, 5))
        qtbot.waitUntil(button.underMouse, timeout=2000)
    else:
        button.setDown(True)
    check_look(button, sharing, state)


def test_the_corners_are_round(qtbot):
    window = QWidget()
    window.setObjectName("host")
    window.setStyleSheet("QWidget#host { background: #ff00ff; }")
    qtbot.addWidget(window)
    layout = QHBoxLayout(window)
    button = ScreenShareButton()
    layout.addWidget(button)
    window.show()
    qtbot.waitExposed(window)
    image, box = window.grab().toImage(), button.geometry()
    # With a radius of 18 (half the height) a corner shows what is behind the button, while
    # the middle of each end is the button's own.
    for x, y in [(1, 1), (box.width() - 2, 1), (1, box.height() - 2), (box.width() - 2, box.height() - 2)]:
        assert image.pixelColor(box.x() + x, box.y() + y).name() == "#ff00ff", (x, y)
    assert image.pixelColor(box.x() + 4, box.y() + box.height() // 2).name() != "#ff00ff"


def test_the_button_lives_in_layouts_and_parents(qtbot):
    window = QWidget()
    qtbot.addWidget(window)
    layout = QHBoxLayout(window)
    button = ScreenShareButton(window)
    child = ScreenShareButton(parent=window)
    layout.addWidget(button)
    layout.addWidget(child)
    window.show()
    qtbot.waitExposed(window)
    assert button.parent() is window and layout.indexOf(button) == 0
    assert button.size().width() == 112
    with qtbot.waitSignal(button.clicked, timeout=1000):
        qtbot.mouseClick(button, Qt.LeftButton)
    assert button._sharing is False  # a click alone changes nothing


def test_a_subclass_can_restyle_the_looks(qtbot):
    class Plain(ScreenShareButton):
        def _apply_style_on(self):
            self.setText("ON")

    button = Plain()
    qtbot.addWidget(button)
    button.set_sharing(True)
    assert button.text() == "ON" and button._sharing is True
    button.ensurePolished()
    assert button.palette().color(QPalette.ButtonText).name() == "#00ccff"  # still the off sheet
    button.set_sharing(False)
    check_look(button, False)


def test_errors_of_a_subclass_s_look_reach_the_caller(qtbot):
    class Broken(ScreenShareButton):
        def _apply_style_on(self):
            raise ValueError("no red today")

    button = Broken()
    qtbot.addWidget(button)
    with pytest.raises(ValueError, match="no red today"):
        button.set_sharing(True)
    assert button._sharing is True and button.text() == OFF_TEXT


def test_screenshot_of_both_looks(qtbot):
    os.makedirs(OUTPUT_DIR, exist_ok=True)
    window = QWidget()
    window.setStyleSheet("background: #101418;")
    qtbot.addWidget(window)
    layout = QHBoxLayout(window)
    off, on = ScreenShareButton(), ScreenShareButton()
    on.set_sharing(True)
    layout.addWidget(off)
    layout.addWidget(on)
    window.show()
    qtbot.waitExposed(window)
    shot = window.grab()
    path = os.path.join(OUTPUT_DIR, "share_button_off_and_on.png")
    assert shot.save(path)
    image = shot.toImage()
    # The middle of each button's border line is in its own colour family.
    left = image.pixelColor(off.geometry().center().x(), off.geometry().top())
    right = image.pixelColor(on.geometry().center().x(), on.geometry().top())
    assert left.blue() > left.red() and right.red() > right.blue()


# --- the overlay -----------------------------------------------------------------------------

class Glow:
    made = []

    def __init__(self):
        self.modes = []
        Glow.made.append(self)

    def set_mode(self, mode):
        self.modes.append(mode)


@pytest.fixture
def glow_module(monkeypatch):
    Glow.made = []
    module = types.ModuleType("kiru_edge_glow")
    module.EdgeGlow = Glow
    monkeypatch.setitem(sys.modules, "kiru_edge_glow", module)
    return module


def test_show_and_close_switch_the_glow(glow_module):
    overlay = ScreenShareOverlay()
    assert overlay._glow is None
    overlay.close()  # nothing to close
    overlay.show_on_screen()
    first = overlay._glow
    assert isinstance(first, Glow) and first.modes == ["screenshare"]
    overlay.show_on_screen()  # a second glow; the first is dropped, not switched off
    assert overlay._glow is not first and first.modes == ["screenshare"]
    second = overlay._glow
    overlay.close()
    assert second.modes == ["screenshare", None] and overlay._glow is None


def test_the_glow_module_is_imported_at_every_show(glow_module, monkeypatch):
    overlay = ScreenShareOverlay()
    overlay.show_on_screen()

    class Other(Glow):
        pass

    replacement = types.ModuleType("kiru_edge_glow")
    replacement.EdgeGlow = Other
    monkeypatch.setitem(sys.modules, "kiru_edge_glow", replacement)
    overlay.show_on_screen()
    assert type(overlay._glow) is Other


def test_a_missing_glow_module_is_one_line(monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "kiru_edge_glow", None)
    overlay = ScreenShareOverlay()
    overlay.show_on_screen()
    assert overlay._glow is None
    overlay.close()
    [line] = capsys.readouterr().out.splitlines()
    assert line.startswith("[ScreenShare] overlay: ") and "kiru_edge_glow" in line


@pytest.mark.parametrize("from_a_file", [True, False])
def test_a_glow_module_without_the_class_reports_the_hosts_own_import_error(
        from_a_file, tmp_path, monkeypatch, capsys):
    if from_a_file:
        (tmp_path / "kiru_edge_glow.py").write_text("OtherGlow = None\n")
        monkeypatch.syspath_prepend(str(tmp_path))
        monkeypatch.delitem(sys.modules, "kiru_edge_glow", raising=False)
    else:
        monkeypatch.setitem(sys.modules, "kiru_edge_glow", types.ModuleType("kiru_edge_glow"))
    with pytest.raises(ImportError) as expected:
        from kiru_edge_glow import EdgeGlow  # noqa: F401
    overlay = ScreenShareOverlay()
    overlay.show_on_screen()
    assert capsys.readouterr().out == "[ScreenShare] overlay: %s\n" % expected.value
    assert overlay._glow is None


def test_failures_of_the_glow(glow_module, capsys):
    class Broken(Glow):
        def set_mode(self, mode):
            raise ValueError("no screen for mode %r" % (mode,))

    glow_module.EdgeGlow = Broken
    overlay = ScreenShareOverlay()
    overlay.show_on_screen()
    assert capsys.readouterr().out == "[ScreenShare] overlay: no screen for mode 'screenshare'\n"
    kept = overlay._glow
    assert isinstance(kept, Broken)
    with pytest.raises(ValueError):
        overlay.close()  # nothing is caught here
    assert overlay._glow is kept

    def interrupted():
        raise KeyboardInterrupt

    glow_module.EdgeGlow = interrupted
    with pytest.raises(KeyboardInterrupt):
        overlay.show_on_screen()


def test_a_falsy_glow_is_not_closed(glow_module):
    class Falsy(Glow):
        def __bool__(self):
            return False

    glow_module.EdgeGlow = Falsy
    overlay = ScreenShareOverlay()
    overlay.show_on_screen()
    kept = overlay._glow
    overlay.close()
    assert overlay._glow is kept and kept.modes == ["screenshare"]


def test_an_interrupt_raised_by_the_hosts_print_is_not_swallowed(monkeypatch):
    import builtins

    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setitem(sys.modules, "kiru_edge_glow", None)
    monkeypatch.setattr(builtins, "print", interrupted)
    with pytest.raises(KeyboardInterrupt):
        ScreenShareOverlay().show_on_screen()
