"""pywin32 312's win32gui, as far as pywinauto's mouse input calls it."""
from sim.windows import current_desktop, unmodelled


def GetDoubleClickTime():
    return current_desktop().double_click_time_ms


__getattr__ = unmodelled("win32gui")
