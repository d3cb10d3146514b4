"""OpenCV's own results for the tests to compare with: Debian's cv2, the OpenCV the modules
link. Debian's cv2 also links Debian's Qt (through libopencv_highgui), so in a process whose
PyQt5 brings a Qt of its own (PyQt5 from the package index) it would put a second Qt beside
that one: there `cv2` is Debian's cv2 in a child interpreter without PyQt5, each call and
constant sent over a pipe. Elsewhere it is the module itself."""
import os
import pickle
import struct
import subprocess

import PyQt5.QtCore

DEBIAN_PYTHON = "/usr/bin/python3"

_CHILD = r"""
import pickle, struct, sys
import cv2
read, write = sys.stdin.buffer, sys.stdout.buffer
while True:
    header = read.read(4)
    if len(header) < 4:
        break
    name, args, kwargs = pickle.loads(read.read(struct.unpack("<I", header)[0]))
    try:
        value = getattr(cv2, name)
        answer = ("ok", value(*args, **kwargs) if callable(value) else value)
    except Exception as error:
        answer = ("error", f"{type(error).__name__}: {error}")
    data = pickle.dumps(answer, protocol=pickle.HIGHEST_PROTOCOL)
    write.write(struct.pack("<I", len(data)) + data)
    write.flush()
"""


class _ChildCv2:
    """cv2's functions and constants, answered by Debian's cv2 in a child interpreter."""

    def __init__(self):
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
        self._child = subprocess.Popen([DEBIAN_PYTHON, "-c", _CHILD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       env=env)
        self._constants = {}

    def _ask(self, name, args=(), kwargs=None):
        data = pickle.dumps((name, args, kwargs or {}), protocol=pickle.HIGHEST_PROTOCOL)
        self._child.stdin.write(struct.pack("<I", len(data)) + data)
        self._child.stdin.flush()
        header = self._child.stdout.read(4)
        if len(header) < 4:
            raise RuntimeError(f"Debian's cv2 in {DEBIAN_PYTHON} stopped (status {self._child.poll()})")
        status, value = pickle.loads(self._child.stdout.read(struct.unpack("<I", header)[0]))
        if status != "ok":
            raise RuntimeError(f"cv2.{name}: {value}")
        return value

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if name.isupper():  # a constant: asked once
            if name not in self._constants:
                self._constants[name] = self._ask(name)
            return self._constants[name]
        return lambda *args, **kwargs: self._ask(name, args, kwargs)


def _pyqt5_is_debians():
    return os.path.realpath(PyQt5.QtCore.__file__).startswith("/usr/lib/python3/dist-packages/")


if _pyqt5_is_debians():
    import cv2  # noqa: F401
else:
    cv2 = _ChildCv2()
