"""screen_relay and olen_startup in the hosts' PyQt5 environments: Debian's PyQt5 on Debian's
Qt, and PyQt5 from the package index with its own Qt, the sets `# venv` of
tests/host-libraries.txt. Either import order gives working widgets with one libQt5Core in the
process; a Qt or a PyQt5.sip the modules cannot run on is an ImportError naming both sides,
never a crash. Each case runs in an interpreter of its own, as a host starts."""
import json
import os
import re
import subprocess
import textwrap

import pytest

from build_paths import BUILD_PYTHON, ROOT
from host_libraries import venv_python

DEBIAN_PYTHON = "/usr/bin/python3"
# The modules built for PyQt5 5.15.13 from the index (scripts/build-pyqt5).
PYQT5_BUILD_PYTHON = os.environ.get("VORNA_PYQT5_PYTHON_DIR", os.path.join(ROOT, "build-pyqt5", "python"))

# The host: imports in the given order, shows the share button in a window palette'd by
# olen_startup, and reports what Qt it ran on and which libQt5 files the process has mapped.
HOST = r"""
import json, sys
order = sys.argv[1]
if order == "pyqt5-first":
    from PyQt5 import QtWidgets
import olen_startup, screen_relay
from PyQt5 import QtCore, QtWidgets
app = QtWidgets.QApplication(["host"])
olen_startup._apply_palette(app)
window = QtWidgets.QWidget()
layout = QtWidgets.QHBoxLayout(window)
button = screen_relay.ScreenShareButton()
layout.addWidget(button)
window.show()
for _ in range(20):
    app.processEvents()
button.set_sharing(True)
picture = button.grab().toImage()
with open("/proc/self/maps") as maps:
    mapped = sorted({line.split()[-1] for line in maps if "/libQt5" in line})
print(json.dumps({"qt": QtCore.qVersion(), "pyqt": QtCore.PYQT_VERSION_STR, "size": [button.width(), button.height()],
                  "middle": picture.pixelColor(picture.width() // 2, 4).name(), "style": app.style().objectName(),
                  "mapped": mapped}))
"""


def run_host(python, modules_dir, code, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VORNA_PYTHON_DIR", "QT_QPA_PLATFORM")}
    env.update(PYTHONPATH=modules_dir, PYTHONDONTWRITEBYTECODE="1", PYTHONIOENCODING="utf-8")
    if not env.get("DISPLAY"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    # PyQt5 5.15.13's QApplication keeps a reference to an argc that is gone once it returns
    # (its qapplication.sip: `int nargc`, where 5.15.11 has `static int nargc`); Qt's X11
    # plugin reads it for the window's class name unless RESOURCE_NAME gives one.
    env.setdefault("RESOURCE_NAME", "vorna-host")
    return subprocess.run([python, "-c", textwrap.dedent(code), *args], env=env, capture_output=True, text=True,
                          encoding="utf-8", timeout=60)


def modules_dir(folder):
    if not os.path.isfile(os.path.join(folder, "vorna_native.libs", "screen_relay_qt.so")):
        pytest.fail(f"no screen_relay built in {folder} (scripts/build, scripts/build-pyqt5)")
    return folder


# (environment, where its PyQt5 comes from, modules, the Qt expected in the process)
HOSTS = [
    ("debian", None, "debian", "/usr/lib/"),
    ("pyqt5-5.15.13", "pyqt5-5.15.13", "index", "/pyqt5-5.15.13/lib/python3.11/site-packages/PyQt5/Qt5/lib/"),
    # The oldest 5.15 the modules built for 5.15.13 run on: its Qt 5.15.2 inside PyQt5's wheel.
    ("pyqt5-5.15.2", "pyqt5-5.15.2", "index", "/pyqt5-5.15.2/lib/python3.11/site-packages/PyQt5/Qt/lib/"),
    # Modules built on Debian's Qt in a host environment with PyQt5 from the index.
    ("debian-built-on-5.15.13", "pyqt5-5.15.13", "debian", "/pyqt5-5.15.13/lib/python3.11/site-packages/PyQt5/Qt5/lib/"),
]


@pytest.mark.parametrize("order", ["modules-first", "pyqt5-first"])
@pytest.mark.parametrize("name, venv, build, qt_folder", HOSTS, ids=[h[0] for h in HOSTS])
def test_either_import_order_gives_working_widgets_on_one_qt(name, venv, build, qt_folder, order):
    python = DEBIAN_PYTHON if venv is None else venv_python(venv)
    folder = modules_dir(BUILD_PYTHON if build == "debian" else PYQT5_BUILD_PYTHON)
    done = run_host(python, folder, HOST, order)
    assert done.returncode == 0, done.stderr[-3000:]
    seen = json.loads(done.stdout.splitlines()[-1])
    cores = [path for path in seen["mapped"] if "/libQt5Core.so" in path]
    assert len(cores) == 1 and qt_folder in cores[0], seen["mapped"]
    # Every Qt library in the process is that Qt's: none of another Qt beside it.
    assert all(os.path.dirname(path) == os.path.dirname(cores[0]) for path in seen["mapped"]), seen["mapped"]
    assert seen["size"] == [112, 36] and seen["style"] == "fusion"
    assert seen["middle"] != "#000000"  # the button drew itself


# (environment, modules, module, what the message names)
MISMATCHES = [
    # Qt 5.14.2 inside PyQt5 5.14.2's wheel, modules built for Qt 5.15.
    ("pyqt5-5.14.2", "index", "screen_relay",
     r"screen_relay was built for Qt 5.15 \(PyQt5 5.15.13 with Qt 5.15.19\), but this process runs Qt 5.14.2 "
     r"\(PyQt5 5.14.2\)"),
    ("pyqt5-5.14.2", "index", "olen_startup",
     r"olen_startup was built for Qt 5.15 \(PyQt5 5.15.13 with Qt 5.15.19\), but this process runs Qt 5.14.2"),
    ("pyqt5-5.14.2", "debian", "screen_relay",
     r"screen_relay was built for Qt 5.15 \(PyQt5 5.15.9 with Qt 5.15.8\), but this process runs Qt 5.14.2"),
    # Bindings generated for PyQt5.sip 12.20 under Debian's PyQt5.sip 12.11.
    (None, "index", "screen_relay",
     r"screen_relay was built for Qt 5.15 \(PyQt5 5.15.13 with Qt 5.15.19\) and needs the PyQt5.sip ABI 12.20, "
     r"but this process's PyQt5.sip \(PyQt5 5.15.9\) has ABI older than 12.17"),
]


@pytest.mark.parametrize("order", ["modules-first", "pyqt5-first"])
@pytest.mark.parametrize("venv, build, module, message", MISMATCHES)
def test_a_pyqt5_the_module_cannot_run_on_is_an_import_error_naming_both(venv, build, module, message, order):
    python = DEBIAN_PYTHON if venv is None else venv_python(venv)
    folder = modules_dir(BUILD_PYTHON if build == "debian" else PYQT5_BUILD_PYTHON)
    code = f"""
        import json, sys
        if sys.argv[1] == "pyqt5-first":
            from PyQt5 import QtWidgets
        try:
            import {module}
        except ImportError as error:
            print("ImportError:", error)
            with open("/proc/self/maps") as maps:
                print(json.dumps(sorted({{line.split()[-1] for line in maps if "/libQt5Core" in line}})))
        """
    done = run_host(python, folder, code, order)
    assert done.returncode == 0, done.stderr[-3000:]  # an exception the host caught: no signal, no abort
    error, mapped = done.stdout.splitlines()[-2:]
    assert re.search("^ImportError: " + message, error), error
    assert len(json.loads(mapped)) == 1, mapped  # PyQt5's own Qt alone: the implementation never loaded
