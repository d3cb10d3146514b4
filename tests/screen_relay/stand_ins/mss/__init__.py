"""Stand-in for the mss screen-capture library, with the call shapes that screen_relay uses
from the real one: ``mss.mss()`` opens a session; the session has ``monitors`` (the union of
all monitors at 0, the physical ones from 1 on), ``grab(monitor)`` returning a ``ScreenShot``
whose ``raw`` is a bytearray of BGRA pixels, and ``close()``.

The pixels come from the test: ``install(screen)`` sets what the sessions see. ``screen`` is
a ``Screen`` (below), which hands out pictures and records what was asked of it."""
import collections
import threading
import time

from mss.exception import ScreenShotError

__all__ = ("mss", "ScreenShotError", "ScreenShot", "Screen", "install")

Size = collections.namedtuple("Size", "width, height")


class ScreenShot:
    """One grabbed monitor, BGRA, as the real library returns it."""

    def __init__(self, raw, monitor, screen):
        self.raw = raw
        self.pos_left = monitor["left"]
        self.pos_top = monitor["top"]
        self.size = Size(monitor["width"], monitor["height"])
        self._screen = screen

    @property
    def width(self):
        return self.size.width

    @property
    def height(self):
        return self.size.height

    @property
    def left(self):
        return self.pos_left

    @property
    def top(self):
        return self.pos_top

    # Everything below makes a copy of the pixels; the screen counts such uses.
    @property
    def bgra(self):
        self._screen.copies += 1
        return bytes(self.raw)

    @property
    def rgb(self):
        self._screen.copies += 1
        import numpy
        a = numpy.frombuffer(self.raw, numpy.uint8).reshape(self.height, self.width, 4)
        return a[:, :, 2::-1].tobytes()

    @property
    def __array_interface__(self):
        self._screen.copies += 1
        return {"version": 3, "shape": (self.height, self.width, 4), "typestr": "|u1",
                "data": bytes(self.raw)}


class Screen:
    """What the stand-in sessions show. ``pictures`` is a list of BGRA numpy arrays (height x
    width x 4) shown one per grab, the last one repeated; an item may instead be an exception,
    which that grab raises (``cycle=True`` shows them round and round). ``monitor_count`` physical monitors of the picture's size are
    listed side by side."""

    def __init__(self, pictures, monitor_count=1, open_error=None, cycle=False):
        self.pictures = list(pictures)
        self.cycle = cycle  # show the pictures round and round instead of keeping the last
        self.monitor_count = monitor_count
        self.open_error = open_error
        self.lock = threading.Lock()
        self.grabbed = []          # (monitor, time.monotonic()) per grab
        self.sessions_opened = 0
        self.sessions_closed = 0
        self.copies = 0
        self.grab_threads = set()

    def _picture_size(self):
        for p in self.pictures:
            if not isinstance(p, BaseException):
                return p.shape[1], p.shape[0]
        return 1280, 720

    def monitors(self):
        width, height = self._picture_size()
        physical = [{"left": i * width, "top": 0, "width": width, "height": height}
                    for i in range(self.monitor_count)]
        union = {"left": 0, "top": 0, "width": width * self.monitor_count, "height": height}
        return [union] + physical

    def raw_pixels(self, picture):
        """The BGRA bytes of a picture, made once: the real library fills its buffer in
        native code without holding the GIL, so a grab here should cost the host little."""
        with self.lock:
            cache = self.__dict__.setdefault("_raw", {})
            if id(picture) not in cache:
                cache[id(picture)] = bytearray(picture.tobytes())
            return cache[id(picture)]

    def next_picture(self, monitor):
        with self.lock:
            count = len(self.grabbed)
            index = count % len(self.pictures) if self.cycle else min(count, len(self.pictures) - 1)
            self.grabbed.append((dict(monitor), time.monotonic()))
            self.grab_threads.add(threading.get_ident())
            return self.pictures[index]


_screen = None


def install(screen):
    global _screen
    _screen = screen


class MSS:
    def __init__(self, **_options):
        if _screen is None:
            raise ScreenShotError("no screen installed in the stand-in")
        if _screen.open_error is not None:
            raise _screen.open_error
        self._screen = _screen
        self._screen.sessions_opened += 1
        self._closed = False

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.close()

    @property
    def monitors(self):
        return self._screen.monitors()

    def grab(self, monitor):
        if self._closed:
            raise ScreenShotError("session is closed")
        picture = self._screen.next_picture(monitor)
        if isinstance(picture, BaseException):
            raise picture
        height, width = picture.shape[:2]
        if (monitor["width"], monitor["height"]) != (width, height):
            raise ScreenShotError("monitor %r does not match the picture" % (monitor,))
        return ScreenShot(self._screen.raw_pixels(picture), monitor, self._screen)

    def close(self):
        if not self._closed:
            self._closed = True
            self._screen.sessions_closed += 1


def mss(**options):
    return MSS(**options)
