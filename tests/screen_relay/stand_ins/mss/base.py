"""The two public layers that the stand-in plays, each as its mss version writes it.

``MSSBase`` (mss 8.0 to 10.1): the platform class derives from it; it keeps the monitor list
in ``_monitors`` (filled once, by the first ``monitors`` read, under the module's ``lock``)
and runs each grab under that lock.

``MSS`` (mss 10.2): one public class holding a platform implementation (``_impl``) that
keeps no per-thread state; its own lock, the monitor list fetched once, ``close`` safe to
repeat, and a grab of an empty region refused."""
import threading

from mss import screen as _screen_module
from mss.exception import ScreenShotError
from mss.screenshot import ScreenShot

lock = threading.Lock()


class MSSBase:
    def __init__(self, *, compression_level=6, with_cursor=False, display=None, max_displays=32):
        self.cls_image = ScreenShot
        self.compression_level = compression_level
        self.with_cursor = with_cursor
        self._monitors = []

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.close()

    def close(self):
        pass

    def grab(self, monitor):
        if isinstance(monitor, tuple):
            monitor = {"left": monitor[0], "top": monitor[1],
                       "width": monitor[2] - monitor[0], "height": monitor[3] - monitor[1]}
        with lock:
            return self._grab_impl(monitor)

    @property
    def monitors(self):
        if not self._monitors:
            with lock:
                self._monitors_impl()
        return self._monitors

    def _grab_impl(self, monitor):
        raise NotImplementedError

    def _monitors_impl(self):
        raise NotImplementedError


class MSSImplementation:
    """What a 10.2 platform implementation offers the public class; the public class holds
    its lock during every call."""

    def __init__(self, *, with_cursor=False):
        self.with_cursor = with_cursor

    def grab(self, monitor):
        raise NotImplementedError

    def monitors(self):
        raise NotImplementedError

    def close(self):
        pass


class MSS:
    def __init__(self, *, backend="default", compression_level=6, with_cursor=False, display=None,
                 max_displays=32):
        from mss.linux import choose_impl
        self._impl = choose_impl(backend=backend, with_cursor=with_cursor, display=display)
        self.cls_image = ScreenShot
        self.compression_level = compression_level
        self._lock = threading.Lock()
        self._monitors = None
        self._closed = False

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.close()

    def close(self):
        with self._lock:
            if self._closed:
                return
            self._impl.close()
            self._closed = True

    def grab(self, monitor):
        if isinstance(monitor, tuple):
            monitor = {"left": monitor[0], "top": monitor[1],
                       "width": monitor[2] - monitor[0], "height": monitor[3] - monitor[1]}
        if monitor["width"] <= 0 or monitor["height"] <= 0:
            raise ScreenShotError("Region has zero or negative size: %r" % (monitor,))
        with self._lock:
            data = self._impl.grab(monitor)
            return self.cls_image(data, monitor, screen=_screen_module.installed())

    @property
    def monitors(self):
        with self._lock:
            if self._monitors is None:
                self._monitors = self._impl.monitors()
            return self._monitors

    @property
    def primary_monitor(self):
        monitors = self.monitors
        if len(monitors) <= 1:
            raise ScreenShotError("No monitor found.")
        return next((m for m in monitors[1:] if m.get("is_primary", False)), monitors[1])
