"""The GNU/Linux platform layer of both versions that the stand-in plays; the installed
``Screen`` stands where the X server would be.

``MSS`` is mss 8.0 to 10.1's class: it keeps its display handles in a ``threading.local``
made in ``__init__``, and ``grab``, ``monitors`` and ``close`` read them there. A
``threading.local`` belongs to the interpreter's thread state, so a caller that reaches
those methods through another thread state than the one that opened the session gets
"'_thread._local' object has no attribute 'display'", as with the real library. Each grab
copies the server's image into a fresh ``bytearray``.

``MSSImplXCB`` is mss 10.2's default implementation: its handles are plain attributes, so
any thread may use a session."""
from threading import local

from mss import screen as _screen_module
from mss.base import MSSBase, MSSImplementation, lock
from mss.exception import ScreenShotError

__all__ = ("MSS",)


class MSS(MSSBase):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        # Per thread, as the real class keeps them; the screen stands for its Xlib.
        self._handles = local()
        self._handles.display = None
        self._handles.drawable = None
        self.xlib = _screen_module.installed()
        self._handles.display = self.xlib.open_display()
        self._handles.drawable = self._handles.display

    def close(self):
        if self._handles.display:
            with lock:
                self.xlib.close_display(self._handles.display)
            self._handles.display = None
            self._handles.drawable = None

    def _monitors_impl(self):
        display = self._handles.display
        self._monitors.extend(self.xlib.query_monitors(display))

    def _grab_impl(self, monitor):
        data = bytearray(self.xlib.get_image(self._handles.display, monitor))
        return self.cls_image(data, monitor, screen=self.xlib)


class MSSImplXCB(MSSImplementation):
    def __init__(self, *, display=None, with_cursor=False):
        super().__init__(with_cursor=with_cursor)
        self._screen = _screen_module.installed()
        self._connection = self._screen.open_display()

    def close(self):
        if self._connection is not None:
            self._screen.close_display(self._connection)
            self._connection = None

    def monitors(self):
        return self._screen.query_monitors(self._connection)

    def grab(self, monitor):
        return bytearray(self._screen.get_image(self._connection, monitor))


BACKENDS = ("default", "xgetimage", "xshmgetimage")


def choose_impl(backend="default", **kwargs):
    if backend.lower() not in BACKENDS:
        raise ScreenShotError("Backend %r not (yet?) implemented." % backend)
    return MSSImplXCB(**kwargs)
