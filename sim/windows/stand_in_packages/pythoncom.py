"""pywin32 312's pythoncom, as far as COM's initialisation goes, on the simulated desktop.

As pywin32 does (com/win32com/src/dllmain.cpp, PyCom_CoInitializeEx and
PyCom_CoUninitialize; PythonCOM.cpp, the module's initialisation):
- importing it initialises COM on the importing thread in the mode of sys.coinit_flags (the
  single-threaded apartment without it), ignoring a failure;
- the first thread whose initialisation answered S_OK is pythoncom's own: its later
  CoInitializeEx calls answer S_OK without reaching COM, and its CoUninitialize reaches COM
  once; any other thread's calls go straight through;
- CoInitializeEx raises com_error for every failure code, RPC_E_CHANGED_MODE included.
"""
import sys
import threading

from sim import uia_com
from sim.windows import unmodelled
from pywintypes import com_error  # noqa: F401

COINIT_MULTITHREADED = 0
COINIT_APARTMENTTHREADED = 2

_lock = threading.Lock()
_own = {"thread": None, "initialised": False}  # the thread pythoncom initialised COM on


def _co_initialize_ex(flags):
    thread = threading.get_ident()
    with _lock:
        if _own["initialised"] and _own["thread"] == thread:
            return uia_com.S_OK
        hresult = uia_com.co_initialize_ex(flags)
        if _own["thread"] is None and hresult == uia_com.S_OK:
            _own.update(thread=thread, initialised=True)
        return hresult


def CoInitializeEx(flags):
    hresult = _co_initialize_ex(int(flags))
    if hresult < 0:
        raise com_error(hresult, "Cannot change thread mode after it is set.", None, None)


def CoUninitialize():
    with _lock:
        if _own["thread"] == threading.get_ident():
            if _own["initialised"]:
                uia_com.co_uninitialize()
                _own["initialised"] = False
        else:
            uia_com.co_uninitialize()


_co_initialize_ex(getattr(sys, "coinit_flags", COINIT_APARTMENTTHREADED))

__getattr__ = unmodelled("pythoncom")
