"""pywin32 312's win32clipboard: the format constant pywinauto reads at import."""
from sim.windows import unmodelled

CF_TEXT = 1
CF_UNICODETEXT = 13

__getattr__ = unmodelled("win32clipboard")
