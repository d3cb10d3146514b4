"""RECT and POINT (pywinauto 0.6.9 win32structures.py), as far as the wrappers use them."""


class POINT(object):
    def __init__(self, x=0, y=0):
        self.x, self.y = x, y


class RECT(object):
    def __init__(self, left=0, top=0, right=0, bottom=0):
        self.left, self.top, self.right, self.bottom = left, top, right, bottom

    def width(self):
        return self.right - self.left

    def height(self):
        return self.bottom - self.top

    def mid_point(self):
        return POINT(int(self.left + self.width() / 2), int(self.top + self.height() / 2))

    def __repr__(self):
        return "(L{0}, T{1}, R{2}, B{3})".format(self.left, self.top, self.right, self.bottom)
