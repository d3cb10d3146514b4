"""pywin32 312's win32api, as far as pywinauto's mouse input calls it (click_input): the
cursor, mouse_event and the input clock, on the simulated desktop."""
from sim.windows import current_desktop, unmodelled


def SetCursorPos(point):
    x, y = point
    current_desktop().set_cursor_pos(int(x), int(y))


def GetCursorPos():
    return current_desktop().cursor


def mouse_event(flags, dx, dy, data=0, extra_info=0):
    current_desktop().mouse_event(int(flags), int(dx), int(dy), int(data))


def GetTickCount():
    return current_desktop().tick_count()


def GetLastInputInfo():
    return current_desktop().last_input_tick


__getattr__ = unmodelled("win32api")
