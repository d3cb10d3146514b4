"""The module as the host sees it: its constants, the palette it installs, what it needs from
PyQt5 at import, and the Windows-only code compiled for Windows."""
import json
import os
import shutil
import subprocess

import pytest

import olen_startup
from startup_host import ROOT, run_python

COLOURS = {"BG": "#020b04", "BG2": "#050f07", "BG3": "#0d1525", "ACCENT": "#00ff41", "TEXT": "#b0ffcc"}

ROLES = {
    "Window": "#020b04", "WindowText": "#b0ffcc", "Base": "#050f07", "AlternateBase": "#0d1525",
    "Text": "#b0ffcc", "Button": "#0d1525", "ButtonText": "#b0ffcc", "Highlight": "#00ff41",
    "HighlightedText": "#000000",
}
# PlaceholderText is left out: Qt itself derives it from Text while it was never set.
UNLISTED_ROLES = ["Light", "Midlight", "Dark", "Mid", "Shadow", "BrightText", "ToolTipBase",
                  "ToolTipText", "Link", "LinkVisited"]


def test_the_colour_constants():
    assert {name: getattr(olen_startup, name) for name in COLOURS} == COLOURS


def test_the_palette_sets_nine_roles_in_every_group_and_keeps_the_rest(tmp_path):
    # In a process of its own: the application's style and palette are global.
    run = run_python(tmp_path, {}, f"""
        import json
        from PyQt5.QtGui import QPalette
        from PyQt5.QtWidgets import QApplication
        import olen_startup

        app = QApplication(["host"])
        app.setStyle("Fusion")
        groups = {{"Active": QPalette.Active, "Inactive": QPalette.Inactive, "Disabled": QPalette.Disabled}}
        def colours(roles):
            palette = app.palette()
            return {{group: {{role: palette.color(g, getattr(QPalette, role)).name(QColor.HexArgb)
                              for role in roles}} for group, g in groups.items()}}
        from PyQt5.QtGui import QColor
        unlisted_before = colours({UNLISTED_ROLES!r})
        app.setStyle("Windows")
        olen_startup._apply_palette(app)
        print(json.dumps({{"style": app.style().objectName(),
                          "roles": colours({list(ROLES)!r}),
                          "unlisted_kept": colours({UNLISTED_ROLES!r}) == unlisted_before}}))
    """)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.lines[-1])
    assert result["style"] == "fusion"
    expected = {role: "#ff" + colour[1:] for role, colour in ROLES.items()}
    assert result["roles"] == {"Active": expected, "Inactive": expected, "Disabled": expected}
    assert result["unlisted_kept"]


@pytest.mark.parametrize("blocked", ["PyQt5", "PyQt5.QtGui", "PyQt5.QtWidgets"])
def test_importing_without_pyqt5_fails_with_its_import_error(tmp_path, blocked):
    run = run_python(tmp_path, {}, f"""
        import sys

        class Missing:
            def find_spec(self, name, path=None, target=None):
                if name == {blocked!r} or name.startswith({blocked!r} + "."):
                    raise ModuleNotFoundError(f"No module named {{name!r}}", name=name)

        sys.meta_path.insert(0, Missing())
        try:
            import olen_startup
        except ImportError as error:
            print(type(error).__name__, error.name, "olen_startup" in sys.modules)
    """)
    assert run.lines == [f"ModuleNotFoundError {blocked} False"], run.stderr


def test_the_module_takes_its_pyqt5_names_at_import():
    from PyQt5.QtCore import Qt
    from PyQt5.QtGui import QColor, QPalette
    from PyQt5.QtWidgets import QApplication, QMessageBox

    assert (olen_startup.QApplication, olen_startup.QMessageBox, olen_startup.Qt,
            olen_startup.QColor, olen_startup.QPalette) == (QApplication, QMessageBox, Qt, QColor, QPalette)


MINGW = shutil.which("x86_64-w64-mingw32-g++")


@pytest.mark.skipif(MINGW is None, reason="the MinGW-w64 cross compiler is not installed")
def test_bring_to_front_builds_for_windows(tmp_path):
    probe = tmp_path / "probe.cpp"
    probe.write_text('#include "core/bring_to_front.h"\n'
                     "int main() { if (!olen::can_bring_to_front()) return 1; olen::bring_to_front(0); }\n")
    source_dir = os.path.join(ROOT, "olen_startup")
    done = subprocess.run(
        [MINGW, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-I", source_dir, str(probe),
         os.path.join(source_dir, "core", "bring_to_front_windows.cpp"), "-luser32", "-o", str(tmp_path / "probe.exe")],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "probe.exe").stat().st_size > 0
