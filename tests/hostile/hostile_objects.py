"""What a hostile host hands the modules: objects whose comparisons, hashes, conversions or
look-ups raise, mappings that change while they are read, and the duck-typed windows and
elements the harvest walks. Every case of the table runs with these names in scope."""
import concurrent.futures
import gc
import os
import signal
import subprocess
import sys
import types

import numpy as np


class Boom(Exception):
    """The host's own error: it must come out as it is, or as an ordinary error."""


def boom(*args, **kwargs):
    raise Boom("from the host")


def interrupt(*args, **kwargs):
    # The text tells the host's own interrupt from one the module might raise in its place.
    raise KeyboardInterrupt("from the host")


class StrSub(str):
    pass


class RaisingEqStr(str):
    def __eq__(self, other):
        raise Boom("__eq__")

    __hash__ = str.__hash__


class RaisingHashStr(str):
    def __hash__(self):
        raise Boom("__hash__")


class RaisingStr:
    def __str__(self):
        raise Boom("__str__")

    __repr__ = __str__


class RaisingNumber:
    def __init__(self, error=Boom):
        self.error = error

    def __index__(self):
        raise self.error("__index__")

    __int__ = __float__ = __index__


class RaisingBool:
    def __init__(self, error=Boom):
        self.error = error

    def __bool__(self):
        raise self.error("__bool__")


class RaisingMapping(dict):
    """A dict subclass whose every look-up raises."""

    def __getitem__(self, key):
        raise Boom("__getitem__")

    get = __contains__ = __getitem__


class ClearingRow(dict):
    """A row that empties the list it belongs to the first time it is read."""

    def __init__(self, owner, **fields):
        super().__init__(**fields)
        self.owner = owner

    def __getitem__(self, key):
        self.owner.clear()
        gc.collect()
        return super().__getitem__(key)

    def get(self, key, default=None):
        self.owner.clear()
        gc.collect()
        return super().get(key, default)


def row(title="Tum Hi Ho", kind="track", pos=0, links=("Arijit Singh",)):
    return {"title": title, "el": None, "type": kind, "pos": pos, "links": list(links)}


class Info:
    def __init__(self, control_type):
        self._control_type = control_type

    @property
    def control_type(self):
        if callable(self._control_type):
            return self._control_type()
        return self._control_type


class Element:
    """An element of the UI Automation tree as the harvest reads it; `on_text` runs host code
    while the module is in the middle of the walk."""

    def __init__(self, control_type, name="", on_text=None):
        self.element_info = Info(control_type)
        self.name = name
        self.on_text = on_text

    def window_text(self):
        if self.on_text is not None:
            self.on_text(self)
        return self.name


class Window:
    def __init__(self, elements):
        self.elements = elements

    def descendants(self, *args, **kwargs):
        if callable(self.elements):
            return self.elements()
        return self.elements

    def window_text(self):
        return "Spotify Premium"


def rows_holding(element):
    """The module's own result rows that hold `element`, found as any host code could."""
    return [d for d in gc.get_referrers(element) if isinstance(d, dict) and d.get("el") is element]


def huge_view(shape, channels=3):
    """A uint8 picture of any size without the memory: every pixel is the same three bytes."""
    return np.lib.stride_tricks.as_strided(np.zeros(channels, np.uint8), shape=(*shape, channels),
                                           strides=(0, 0, 1))


_app = None


def qapp():
    global _app
    from PyQt5.QtWidgets import QApplication
    if _app is None:
        _app = QApplication.instance() or QApplication(["hostile"])
    return _app


def hook_errors():
    """Replaces sys.excepthook; the list it returns collects "Type: text" of each error it gets."""
    hooked = []
    sys.excepthook = lambda kind, error, traceback: hooked.append(f"{kind.__name__}: {error}")
    return hooked


def run_events_until(done, timeout_ms=5000):
    """Runs the Qt event loop until done() holds or the time is up."""
    from PyQt5.QtCore import QEventLoop, QTimer
    loop = QEventLoop()
    poll = QTimer()
    poll.timeout.connect(lambda: done() and loop.quit())
    poll.start(10)
    QTimer.singleShot(timeout_ms, loop.quit)
    loop.exec_()
    poll.stop()


class RaisingLookup:
    """A class attribute whose look-up on an instance raises: the host version of a method
    that SIP's override look-up finds and fails to get."""

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, instance, owner=None):
        if instance is None:
            return self
        raise Boom(self.name)


def hang_watchdog(seconds=30):
    """Ends the process with every thread's stack if it is still running after `seconds`.
    faulthandler's watchdog needs no GIL, so it reports a GIL that nobody can get again."""
    import faulthandler
    faulthandler.dump_traceback_later(seconds, exit=True)


_native_locals = None


def on_native_thread(call):
    """Calls `call` on a thread that C started (pthread_create), as a native library's callback
    thread is (PortAudio's, a hotkey hook's): PyGILState makes its Python thread state for the
    callback and drops it when the last GIL state taken on the thread is given back. Returns
    "Type: text" of what the call raised (None when it returned) and whether the thread's state
    was dropped: an object held in a thread-local of that thread is freed then, and only then."""
    import ctypes
    import threading
    import weakref

    global _native_locals
    if _native_locals is None:
        _native_locals = threading.local()
    libc = ctypes.CDLL(None)
    outcome, held = [], []

    class Held:
        pass

    @ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p)
    def body(_):
        _native_locals.held = Held()
        held.append(weakref.ref(_native_locals.held))
        try:
            call()
            outcome.append(None)
        except Exception as error:
            outcome.append(f"{type(error).__name__}: {error}")
        return None

    thread = ctypes.c_ulong()
    if libc.pthread_create(ctypes.byref(thread), None, body, None) != 0:
        raise OSError("pthread_create failed")
    libc.pthread_join(thread, None)  # a foreign call: ctypes lets the GIL go meanwhile
    gc.collect()
    return outcome[0], held[0]() is None


def host_module(name, **attributes):
    """Installs a module of the host's (and its parent packages) that the start-up imports."""
    parts = name.split(".")
    for i in range(1, len(parts)):
        sys.modules.setdefault(".".join(parts[:i]), types.ModuleType(".".join(parts[:i])))
    module = types.ModuleType(name)
    module.__dict__.update(attributes)
    sys.modules[name] = module
    return module


def exits_while_sending(runs, at_once=8):
    """Runs sender_at_exit.py `runs` times, `at_once` at a time; raises AssertionError naming
    how each run that did not end cleanly ended. Its end comes at a random point of the
    pumps' calls, so one run proves little and many runs catch a fault of the exit."""
    import screen_relay
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sender_at_exit.py")
    modules = os.path.dirname(os.path.abspath(screen_relay.__file__))

    def one(_):
        try:
            run = subprocess.run([sys.executable, program, modules], capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            return "a hang"
        # The pumps outrun the loop, so the sender may still say that it drops frames after
        # the main thread's last line, even between its text and its line end (the host's
        # print writes them apart), and the last such line may be cut where the exit came.
        head, found, tail = run.stdout.rpartition("leaving")
        if run.returncode == 0 and found and (head == "" or head.endswith("\n")) and all(
                line.startswith("[ScreenSender] ") or "[ScreenSender] ".startswith(line)
                for line in tail.splitlines()):
            return None
        ending = f"signal {signal.Signals(-run.returncode).name}" if run.returncode < 0 else f"status {run.returncode}"
        return f"{ending} ({run.stderr.strip()[-300:]!r})"

    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        failed = [outcome for outcome in pool.map(one, range(runs)) if outcome]
    if failed:
        raise AssertionError(f"{len(failed)} of {runs} runs did not end cleanly: {failed[:3]}")
