"""The real mss releases for the grabbing tests (host_libraries.release_in_use puts one in
sys.modules while a test uses it: mss imports its platform code when a session opens):
`XScreen` shows a test's pictures on the X screen of the run, so that the library grabs
them from the X server itself, and `RealScreen` records what the release was asked."""
import ctypes
import ctypes.util
import threading
import time
import types

import numpy as np


class _XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


_CW_OVERRIDE_REDIRECT = 1 << 9
_INPUT_OUTPUT = 1
_Z_PIXMAP = 2


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    p, ul, i, u = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    for name, result, args in [
        ("XOpenDisplay", p, [ctypes.c_char_p]), ("XCloseDisplay", i, [p]), ("XDefaultScreen", i, [p]),
        ("XRootWindow", ul, [p, i]), ("XDisplayWidth", i, [p, i]), ("XDisplayHeight", i, [p, i]),
        ("XDefaultDepth", i, [p, i]), ("XDefaultVisual", p, [p, i]),
        ("XCreateWindow", ul, [p, ul, i, i, u, u, u, i, u, p, ul, ctypes.POINTER(_XSetWindowAttributes)]),
        ("XMapRaised", i, [p, ul]), ("XRaiseWindow", i, [p, ul]), ("XDestroyWindow", i, [p, ul]),
        ("XCreateGC", p, [p, ul, ul, p]), ("XFreeGC", i, [p, p]), ("XSync", i, [p, i]),
        ("XCreateImage", p, [p, p, u, i, i, ctypes.c_char_p, u, u, i, i]), ("XFree", i, [p]),
        ("XPutImage", i, [p, ul, p, p, i, i, i, i, u, u]),
    ]:
        function = getattr(lib, name)
        function.restype, function.argtypes = result, args
    return lib


class XScreen:
    """A window of the X screen's size above every other, on a connection of its own, into
    which `show` puts a BGRA picture of that size and returns once the server has drawn it."""

    def __init__(self):
        self._x = _xlib()
        self._display = self._x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("no X screen to draw on (run under xvfb-run)")
        number = self._x.XDefaultScreen(self._display)
        self.size = (self._x.XDisplayWidth(self._display, number), self._x.XDisplayHeight(self._display, number))
        if self._x.XDefaultDepth(self._display, number) != 24:
            raise RuntimeError("the X screen must have 24-bit colour for pictures to come back exactly")
        self._visual = self._x.XDefaultVisual(self._display, number)
        attributes = _XSetWindowAttributes(override_redirect=1)
        self._window = self._x.XCreateWindow(self._display, self._x.XRootWindow(self._display, number), 0, 0,
                                             *self.size, 0, 24, _INPUT_OUTPUT, None, _CW_OVERRIDE_REDIRECT,
                                             ctypes.byref(attributes))
        self._gc = self._x.XCreateGC(self._display, self._window, 0, None)
        self._x.XMapRaised(self._display, self._window)
        self._x.XSync(self._display, 0)
        self._lock = threading.Lock()

    def show(self, bgra):
        width, height = self.size
        data = np.ascontiguousarray(bgra).tobytes()
        with self._lock:
            image = self._x.XCreateImage(self._display, self._visual, 24, _Z_PIXMAP, 0, data, width, height, 32, 0)
            try:
                self._x.XRaiseWindow(self._display, self._window)
                self._x.XPutImage(self._display, self._window, self._gc, image, 0, 0, 0, 0, width, height)
                self._x.XSync(self._display, 0)
            finally:
                self._x.XFree(image)  # the structure only: the pixels are Python's

    def close(self):
        with self._lock:
            if self._display:
                self._x.XFreeGC(self._display, self._gc)
                self._x.XDestroyWindow(self._display, self._window)
                self._x.XCloseDisplay(self._display)
                self._display = None


_CONVERSIONS = {"rgb", "bgra", "pixels", "pixel", "__array_interface__"}


class _RecordedShot:
    """The release's own screen shot, counting the conversions of its pixels that are asked for."""

    def __init__(self, screen, shot):
        self._screen, self._shot = screen, shot

    def __getattr__(self, name):
        if name in _CONVERSIONS:
            with self._screen.lock:
                self._screen.copies += 1
        return getattr(self._shot, name)


class _RecordedSession:
    """The release's own session; before each grab the next picture goes on the X screen."""

    def __init__(self, screen, session):
        self._screen, self._session, self._closed = screen, session, False

    @property
    def monitors(self):
        layout = self._session.monitors
        self._screen.saw_layout(layout)
        return layout

    def grab(self, monitor):
        self._screen.show_next(monitor)
        return _RecordedShot(self._screen, self._session.grab(monitor))

    def close(self):
        result = self._session.close()
        if not self._closed:
            self._closed = True
            with self._screen.lock:
                self._screen.sessions_closed += 1
        return result

    def __getattr__(self, name):
        return getattr(self._session, name)


class RealScreen:
    """What the stand-in's `Screen` records, for a real release grabbing the X screen: the
    pictures (BGRA, of the screen's size) are shown one per grab, the last one repeated
    (`cycle=True`: round and round). `library` is the package the capture worker sees: the
    release itself, its session factories wrapped to record sessions, layouts and grabs."""

    def __init__(self, package, pictures, cycle=False):
        self.x_screen = XScreen()
        width, height = self.x_screen.size
        for picture in pictures:
            if isinstance(picture, BaseException) or picture.shape != (height, width, 4):
                raise ValueError("a real mss grabs the %d x %d X screen as it is: only BGRA pictures of that "
                                 "size can be shown (a failing grab is the stand-in's)" % (width, height))
        self.pictures, self.cycle = list(pictures), cycle
        self.lock = threading.Lock()
        self.grabbed, self.grab_threads = [], set()
        self.sessions_opened = self.sessions_closed = self.copies = 0
        self._layouts = []
        self._package = package
        self.library = types.ModuleType(package.__name__, package.__doc__)
        self.library.__dict__.update(vars(package))
        self.library.mss = self._factory(package.mss)
        if hasattr(package, "MSS"):
            self.library.MSS = self._factory(package.MSS)

    def _factory(self, make):
        def open_session(*args, **options):
            session = make(*args, **options)
            with self.lock:
                self.sessions_opened += 1
            return _RecordedSession(self, session)
        return open_session

    @property
    def monitor_queries(self):
        """Monitor layouts the library built (it hands out the one it keeps for the session)."""
        with self.lock:
            return len(self._layouts)

    def saw_layout(self, layout):
        with self.lock:
            if not any(layout is seen for seen in self._layouts):
                self._layouts.append(layout)

    def monitors(self):
        """The layout as the release lists it, from a session of its own."""
        with (self._package.MSS() if hasattr(self._package, "MSS") else self._package.mss()) as session:
            return [dict(monitor) for monitor in session.monitors]

    def show_next(self, monitor):
        with self.lock:
            count = len(self.grabbed)
            index = count % len(self.pictures) if self.cycle else min(count, len(self.pictures) - 1)
            self.grabbed.append((dict(monitor), time.monotonic()))
            self.grab_threads.add(threading.get_ident())
        self.x_screen.show(self.pictures[index])

    def close(self):
        self.x_screen.close()
