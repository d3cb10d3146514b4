# Type hints of the olen_startup module, checked against the built module by stubtest
# (scripts/check-stubs).
import typing

# The module also hands on PyQt5's Qt, QColor, QPalette, QApplication and QMessageBox;
# they are PyQt5's own classes, typed by PyQt5's stubs.
from PyQt5.QtWidgets import QApplication

# The colours of the dark palette, as "#rrggbb".
ACCENT: str
BG: str
BG2: str
BG3: str
TEXT: str

def main() -> typing.NoReturn: ...
def _apply_palette(app: QApplication) -> None: ...
def _launch_main(app: QApplication, user: dict[str, typing.Any], LogS: typing.Any) -> None: ...
def _safe_save(LogS: typing.Any, role: str, text: str) -> None: ...
