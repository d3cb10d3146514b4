"""Stand-in for pywinauto 0.6.9 (its "uia" backend) over the simulated UI Automation client
objects of sim.uia_com. It is put on sys.path by `sim.Desktop.install()`; on Windows the real
pywinauto takes its place.

Written after pywinauto 0.6.9's own layers, each doing what the real one does and making the
same calls into UI Automation (so that `desktop.uia_calls` counts what the real library
costs): the import-time COM probe (this module), `Desktop` and `WindowSpecification`
(application.py: every attribute read resolves the window again), `findwindows`,
`timings`, `BaseWrapper`/`UIAWrapper` (base_wrapper.py, controls/uiawrapper.py: the wrapper
is built twice, `window_text` is `rich_text`, `invoke` through the Invoke pattern,
`click_input` a real click at the rectangle's centre), `UIAElementInfo` (uia_element_info.py:
a vanished element reads "" and None, a search that fails gives []), `uia_defines` (the IUIA
singleton, conditions, `get_elem_interface`). Only what kiru_spotify and the tests use is
there; the rest of pywinauto is not.
"""
__version__ = "0.6.9"

import sys
import warnings

from sim import uia_com


def _get_com_threading_mode(module_sys):
    """The apartment pywinauto (and comtypes after it) initialises COM in: the multithreaded
    one unless sys.coinit_flags says otherwise or the thread is already in the other one."""
    com_init_mode = uia_com.COINIT_MULTITHREADED
    if hasattr(module_sys, "coinit_flags"):
        warnings.warn("Apply externally defined coinit_flags: {0}".format(module_sys.coinit_flags), UserWarning)
        com_init_mode = module_sys.coinit_flags
    # pythoncom.CoInitializeEx raises on a failed HRESULT; a probe that succeeds is undone.
    if uia_com.co_initialize_ex(com_init_mode) < 0:
        warnings.warn("Revert to STA COM threading mode", UserWarning)
        com_init_mode = uia_com.COINIT_APARTMENTTHREADED
    else:
        uia_com.co_uninitialize()
    return com_init_mode


if not hasattr(sys, "coinit_flags"):
    sys._standin_set_coinit_flags = True  # so that the next simulated process starts without it
sys.coinit_flags = _get_com_threading_mode(sys)

from . import findwindows  # noqa: E402  (comtypes initialises COM at this import, as in pywinauto)

WindowNotFoundError = findwindows.WindowNotFoundError
ElementNotFoundError = findwindows.ElementNotFoundError
ElementAmbiguousError = findwindows.ElementAmbiguousError

from . import backend as backends  # noqa: E402
from .application import WindowSpecification  # noqa: E402
from .uia_defines import COMError, NoPatternInterfaceError  # noqa: E402,F401

if not uia_com.current_desktop().pywinauto_offers_iuia:
    # A pywinauto without the 0.6.x UI Automation object (its own modules keep theirs).
    from . import uia_defines as _uia_defines
    del _uia_defines.IUIA


class Desktop(object):
    """The desktop's top-level windows: Desktop(backend="uia").window(handle=...)."""

    def __init__(self, backend=None, allow_magic_lookup=True):
        if not backend:
            backend = backends.registry.name
        if backend not in backends.registry.backends:
            raise ValueError('Backend "{0}" is not registered!'.format(backend))
        self.backend = backends.registry.backends[backend]
        self.allow_magic_lookup = allow_magic_lookup

    def window(self, **kwargs):
        if "top_level_only" not in kwargs:
            kwargs["top_level_only"] = True
        if "backend" in kwargs:
            raise ValueError("Using another backend than set in Desktop constructor is not allowed!")
        kwargs["backend"] = self.backend.name
        return WindowSpecification(kwargs, allow_magic_lookup=self.allow_magic_lookup)
