"""The screen shot, as mss's ``ScreenShot``: ``raw`` is the bytearray of BGRA pixels that
the grab made, with its position and size; the conversions copy the pixels (counted)."""
import collections

Pos = collections.namedtuple("Pos", "left, top")
Size = collections.namedtuple("Size", "width, height")


class ScreenShot:
    def __init__(self, data, monitor, size=None, screen=None):
        self.raw = data
        self.pos = Pos(monitor["left"], monitor["top"])
        self.size = Size(monitor["width"], monitor["height"]) if size is None else size
        self._screen = screen

    def __repr__(self):
        return "<%s pos=%d,%d size=%dx%d>" % (type(self).__name__, self.left, self.top, self.width, self.height)

    @property
    def left(self):
        return self.pos.left

    @property
    def top(self):
        return self.pos.top

    @property
    def width(self):
        return self.size.width

    @property
    def height(self):
        return self.size.height

    def _copied(self):
        if self._screen is not None:
            self._screen.copies += 1

    @property
    def bgra(self):
        self._copied()
        return bytes(self.raw)

    @property
    def rgb(self):
        self._copied()
        import numpy
        a = numpy.frombuffer(self.raw, numpy.uint8).reshape(self.height, self.width, 4)
        return a[:, :, 2::-1].tobytes()

    @property
    def __array_interface__(self):
        self._copied()
        return {"version": 3, "shape": (self.height, self.width, 4), "typestr": "|u1", "data": bytes(self.raw)}
