"""pywin32 312's win32ui: imported by pywinauto, nothing of it called on the modelled paths."""
from sim.windows import unmodelled

__getattr__ = unmodelled("win32ui")
