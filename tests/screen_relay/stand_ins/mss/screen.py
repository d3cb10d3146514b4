"""Not part of mss: the screen that the stand-in's sessions look at, in place of the X
server. The test installs one and says what it shows; it records what was asked of it."""
import threading
import time

from mss.exception import ScreenShotError


class Connection:
    """One open display connection (what XOpenDisplay hands out)."""

    def __init__(self, screen):
        self.screen = screen
        self.closed = False


class Screen:
    """What the stand-in sessions show. ``pictures`` is a list of BGRA numpy arrays (height x
    width x 4) shown one per grab, the last one repeated; an item may instead be an exception,
    which that grab raises (``cycle=True`` shows them round and round). ``monitor_count``
    physical monitors of the picture's size are listed side by side. ``open_error`` is raised
    when a session opens its display."""

    def __init__(self, pictures, monitor_count=1, open_error=None, cycle=False):
        self.pictures = list(pictures)
        self.cycle = cycle
        self.monitor_count = monitor_count
        self.open_error = open_error
        self.lock = threading.Lock()
        self.grabbed = []          # (monitor, time.monotonic()) per grab
        self.sessions_opened = 0   # display connections opened
        self.sessions_closed = 0   # and closed again
        self.monitor_queries = 0   # times a session asked for the monitor layout
        self.copies = 0            # conversions of a screen shot's pixels (bgra, rgb, numpy)
        self.grab_threads = set()
        self._raw = {}

    def open_display(self):
        if self.open_error is not None:
            raise self.open_error
        with self.lock:
            self.sessions_opened += 1
        return Connection(self)

    def close_display(self, connection):
        if not connection.closed:
            connection.closed = True
            with self.lock:
                self.sessions_closed += 1

    def _picture_size(self):
        for p in self.pictures:
            if not isinstance(p, BaseException):
                return p.shape[1], p.shape[0]
        return 1280, 720

    def monitors(self):
        """The layout as mss lists it: the union at 0, each physical monitor from 1 on."""
        width, height = self._picture_size()
        physical = [{"left": i * width, "top": 0, "width": width, "height": height}
                    for i in range(self.monitor_count)]
        union = {"left": 0, "top": 0, "width": width * self.monitor_count, "height": height}
        return [union] + physical

    def query_monitors(self, connection):
        self._check(connection, "XGetWindowAttributes")
        with self.lock:
            self.monitor_queries += 1
        return self.monitors()

    def get_image(self, connection, monitor):
        """The BGRA bytes of the next picture, as the server's image memory (not a copy)."""
        self._check(connection, "XGetImage")
        picture = self.next_picture(monitor)
        if isinstance(picture, BaseException):
            raise picture
        height, width = picture.shape[:2]
        if (monitor["width"], monitor["height"]) != (width, height):
            raise ScreenShotError("monitor %r does not match the picture" % (monitor,))
        return self.raw_pixels(picture)

    def raw_pixels(self, picture):
        with self.lock:
            if id(picture) not in self._raw:
                self._raw[id(picture)] = picture.tobytes()
            return self._raw[id(picture)]

    def next_picture(self, monitor):
        with self.lock:
            count = len(self.grabbed)
            index = count % len(self.pictures) if self.cycle else min(count, len(self.pictures) - 1)
            self.grabbed.append((dict(monitor), time.monotonic()))
            self.grab_threads.add(threading.get_ident())
            return self.pictures[index]

    @staticmethod
    def _check(connection, call):
        if connection is None or connection.closed:
            raise ScreenShotError("%s() failed" % call)


_screen = None


def install(screen):
    global _screen
    _screen = screen


def installed():
    if _screen is None:
        raise ScreenShotError("Unable to open display: no screen installed in the stand-in.")
    return _screen
