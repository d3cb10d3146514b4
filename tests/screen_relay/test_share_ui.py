"""The share button (a real QPushButton: looks, size, cursor, layouts, subclassing, a
screenshot of both looks) and the edge overlay with a stand-in kiru_edge_glow."""
import os
import re
import sys
import types

import pytest
from PyQt5.QtCore import Qt
from PyQt5.QtGui import QPainter, QPixmap
from PyQt5.QtWidgets import QHBoxLayout, QPushButton, QWidget

from screen_relay import ScreenShareButton, ScreenShareOverlay
from relay_helpers import OUTPUT_DIR

OFF_TEXT = "\U0001F5A5\ufe0f  Share Screen"
ON_TEXT = "\u23f9\ufe0f  Stop Sharing"

OFF_RULES = [
    ("QPushButton", "background",
     "qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #041820, stop:0.5 #062838, stop:1 #041820)"),
    ("QPushButton", "border", "1px solid rgba(0,200,255,0.45)"),
    ("QPushButton", "border-radius", "18px"),
    ("QPushButton", "color", "#00CCFF"),
    ("QPushButton", "font-size", "10px"),
    ("QPushButton", "font-weight", "bold"),
    ("QPushButton", "letter-spacing", "0.3px"),
    ("QPushButton:hover", "background",
     "qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #083050, stop:0.5 #0A4060, stop:1 #083050)"),
    ("QPushButton:hover", "border", "1px solid rgba(0,220,255,0.80)"),
    ("QPushButton:hover", "color", "#00EEFF"),
    ("QPushButton:pressed", "background", "#041820"),
    ("QPushButton:pressed", "border", "1px solid rgba(0,180,220,0.30)"),
]
ON_RULES = [
    ("QPushButton", "background",
     "qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #200408, stop:0.5 #380A10, stop:1 #200408)"),
    ("QPushButton", "border", "1px solid rgba(255,60,80,0.75)"),
    ("QPushButton", "border-radius", "18px"),
    ("QPushButton", "color", "#FF4455"),
    ("QPushButton", "font-size", "10px"),
    ("QPushButton", "font-weight", "bold"),
    ("QPushButton", "letter-spacing", "0.3px"),
    ("QPushButton:hover", "background",
     "qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #400810, stop:0.5 #601020, stop:1 #400810)"),
    ("QPushButton:hover", "border", "1px solid rgba(255,80,100,0.95)"),
    ("QPushButton:hover", "color", "#FF6677"),
    ("QPushButton:pressed", "background", "#200408"),
]


def rules(sheet):
    """(selector, property, value) for every declaration, in order; whitespace between
    tokens carries no meaning in a style sheet."""
    out = []
    for selector, body in re.findall(r"([^{}]+)\{([^{}]*)\}", sheet):
        for declaration in body.split(";"):
            if declaration.strip():
                prop, value = declaration.split(":", 1)
                out.append((selector.strip(), prop.strip(), " ".join(value.split())))
    return out


def test_a_new_button_is_off_fixed_size_with_a_pointing_hand(qtbot):
    button = ScreenShareButton()
    qtbot.addWidget(button)
    assert isinstance(button, QPushButton)
    assert button.text() == OFF_TEXT and rules(button.styleSheet()) == OFF_RULES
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
    assert button.text() == (ON_TEXT if sharing else OFF_TEXT)
    assert rules(button.styleSheet()) == (ON_RULES if sharing else OFF_RULES)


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
    button.set_sharing(False)
    assert button.text() == OFF_TEXT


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
