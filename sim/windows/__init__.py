"""The real pywinauto on the simulated desktop: what it needs of Windows, answered here.

pywinauto is pure Python over comtypes, pywin32 and ctypes' Windows loaders, none of which
exist on Linux. `install(desktop, pywinauto_folder, pywin32_folder)` makes pywinauto's own
code importable over the simulated desktop:

- `stand_in_packages/`, put on sys.path: comtypes (its COM entry points and the generated
  UIAutomationClient module, answered by sim.uia_com) and pywin32's compiled modules
  (win32api, win32gui, pythoncom, pywintypes, ...), answered by the desktop where pywinauto
  calls them on the paths kiru_spotify takes, and raising at once, with the function's name,
  for anything else.
- pywin32's own pure-Python modules (win32con, commctrl, win32gui_struct), loaded from the
  pinned Windows wheel.
- For pywinauto's modules (and pywin32's pure-Python ones) only, through the `__import__`
  of their globals: `sys` with `platform` "win32", `ctypes` as on 64-bit Windows (`c_long`
  4 bytes and `c_wchar` 2, so that its structure size checks hold; `windll`, `WinDLL`,
  `WINFUNCTYPE`, ... from `ctypes_view.py`) and `time` on the desktop's clock. The process's own `sys.platform`,
  `ctypes` and `time` never change: every other module keeps seeing Linux.

Each install is a fresh process to pywinauto: its modules and the layer's are imported anew
by whoever imports pywinauto first (kiru_spotify does, when a command needs it).
"""
import builtins
import importlib.abc
import importlib.machinery
import os
import sys
import time as _time
import types

from . import ctypes_view

STAND_IN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_packages")
PYWIN32_PURE_MODULES = ("win32con", "commctrl", "win32gui_struct")
# The layer's own modules, forgotten with pywinauto's at each install.
STAND_IN_MODULES = ("comtypes", "pythoncom", "pywintypes", "win32api", "win32gui", "win32process",
                    "win32event", "win32ui", "win32clipboard", "win32file") + PYWIN32_PURE_MODULES

_state = {"desktop": None, "finder": None, "had_coinit_flags": False}


def current_desktop():
    desktop = _state["desktop"]
    if desktop is None:
        raise RuntimeError("no simulated desktop is installed")
    return desktop


class _SysView(types.ModuleType):
    """sys as a Windows process's code sees it: `platform` is "win32", the rest is the
    process's own sys (what pywinauto sets, such as `coinit_flags`, lands there).

    pywinauto picks its platform code by sys.platform, at import and in a few calls; it gets
    this view instead, so the process's sys.platform is never changed, not even while
    pywinauto imports."""
    platform = "win32"

    def __getattr__(self, name):
        return getattr(sys, name)

    def __setattr__(self, name, value):
        setattr(sys, name, value)

    def __delattr__(self, name):
        delattr(sys, name)


class _TimeView(types.ModuleType):
    """time on the simulated machine: its clock is the desktop's (a virtual clock makes
    pywinauto's waits and retries take no real time)."""
    _EPOCH = 1.7e9  # time.time() counts from 1970, the desktop's clock from its own start

    def __getattr__(self, name):
        return getattr(_time, name)

    @staticmethod
    def perf_counter():
        return current_desktop().clock.now()

    monotonic = perf_counter

    @staticmethod
    def time():
        return _TimeView._EPOCH + current_desktop().clock.now()

    @staticmethod
    def sleep(seconds):
        current_desktop().clock.sleep(seconds)


_VIEWS = {"sys": _SysView("sys"), "time": _TimeView("time")}


def _windows_import(name, globals=None, locals=None, fromlist=(), level=0):
    if level == 0:
        if name in _VIEWS:
            return _VIEWS[name]
        if name == "ctypes" or name.startswith("ctypes."):
            if name == "ctypes" or not fromlist:
                return ctypes_view.windows_ctypes()
            return ctypes_view.windows_ctypes_module(name)
    return builtins.__import__(name, globals, locals, fromlist, level)


_WINDOWS_BUILTINS = dict(builtins.__dict__, __import__=_windows_import)


class _WindowsLoader(importlib.abc.Loader):
    """Runs a module's code with the Windows views in its `__import__`."""

    def __init__(self, loader):
        self._loader = loader

    def create_module(self, spec):
        return self._loader.create_module(spec)

    def exec_module(self, module):
        module.__dict__["__builtins__"] = _WINDOWS_BUILTINS
        self._loader.exec_module(module)
        if module.__name__ == "pywinauto" and not current_desktop().pywinauto_offers_iuia:
            # A pywinauto without the 0.6.x UI Automation object, for the callers that look
            # for it (its own modules imported theirs already).
            import pywinauto.uia_defines
            del pywinauto.uia_defines.IUIA

    def __getattr__(self, name):
        return getattr(self._loader, name)


class _WindowsCodeFinder(importlib.abc.MetaPathFinder):
    """Finds pywinauto in its release's folder and pywin32's pure-Python modules in the
    wheel's `win32/lib`, each loaded with the Windows views."""

    def __init__(self, pywinauto_folder, pywin32_folder):
        self._pywinauto = [pywinauto_folder]
        self._pywin32 = [os.path.join(pywin32_folder, "win32", "lib")]

    def find_spec(self, fullname, path=None, target=None):
        if fullname == "pywinauto":
            spec = importlib.machinery.PathFinder.find_spec(fullname, self._pywinauto)
        elif fullname.startswith("pywinauto."):
            spec = importlib.machinery.PathFinder.find_spec(fullname, path)
        elif fullname in PYWIN32_PURE_MODULES:
            spec = importlib.machinery.PathFinder.find_spec(fullname, self._pywin32)
        else:
            return None
        if spec is None:
            return None
        spec.loader = _WindowsLoader(spec.loader)
        return spec


def _forget_modules():
    for name in list(sys.modules):
        top = name.split(".", 1)[0]
        if top == "pywinauto" or top in STAND_IN_MODULES:
            del sys.modules[name]


def install(desktop, pywinauto_folder, pywin32_folder):
    """Makes pywinauto's real code at `pywinauto_folder` importable over `desktop`."""
    uninstall()
    _forget_modules()
    ctypes_view.reset()
    _state["had_coinit_flags"] = hasattr(sys, "coinit_flags")
    _state["desktop"] = desktop
    _state["finder"] = _WindowsCodeFinder(pywinauto_folder, pywin32_folder)
    sys.meta_path.insert(0, _state["finder"])
    if STAND_IN_DIR not in sys.path:
        sys.path.insert(0, STAND_IN_DIR)


def uninstall():
    if _state["finder"] is not None:
        sys.meta_path.remove(_state["finder"])
        _state["finder"] = None
        if STAND_IN_DIR in sys.path:
            sys.path.remove(STAND_IN_DIR)
        _forget_modules()
        # pywinauto's import sets sys.coinit_flags for comtypes: the next process starts
        # without it, unless the host had set it.
        if not _state["had_coinit_flags"] and hasattr(sys, "coinit_flags"):
            del sys.coinit_flags
    _state["desktop"] = None


def unmodelled(module_name):
    """A module's __getattr__ for what the simulated desktop does not model: the name is an
    AttributeError naming it, at once (no stand-in answer)."""
    def __getattr__(name):
        if name.startswith("__"):
            raise AttributeError(name)
        raise AttributeError(f"{module_name}.{name} is not modelled on the simulated desktop")
    return __getattr__
