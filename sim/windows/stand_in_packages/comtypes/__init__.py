"""comtypes 1.4.17 as pywinauto uses it, over the simulated UI Automation objects
(sim.uia_com): COMError, the CLSCTX and COINIT constants, CoInitializeEx at import (in the mode
of sys.coinit_flags, as comtypes does), CoCreateInstance, GUID and IUnknown. comtypes itself
does not import on Linux; nothing else of it is here.

Against 1.4.11, which this followed before, 1.4.17 changes nothing of this part's behaviour:
CoInitializeEx, CoUninitialize, CoCreateInstance (CLSCTX_SERVER by default), CreateObject and
GetModule have the same bodies, with annotations in the newer form (type[...], overloads
outside TYPE_CHECKING); the code generator writes the same UIAutomationClient module. What
changed lies outside it: a FutureWarning at import on Python 3.15 and later, GetActiveObject
moved to a module of its own (with RegisterActiveObject and RevokeActiveObject added),
WindowsError caught as OSError, the pointer type cache kept on the class on Python 3.14, and
hresult's TYPE_E_ELEMENTNOTFOUND corrected to -2147319765 (0x8002802B)."""
import sys

from sim import uia_com
from sim.uia_com import COMError  # noqa: F401  (comtypes takes it from _ctypes)

__version__ = "1.4.17"

CLSCTX_INPROC_SERVER = 1
CLSCTX_INPROC_HANDLER = 2
CLSCTX_LOCAL_SERVER = 4
CLSCTX_INPROC = 3
CLSCTX_SERVER = 5
CLSCTX_ALL = 7

COINIT_MULTITHREADED = 0x0
COINIT_APARTMENTTHREADED = 0x2
COINIT_DISABLE_OLE1DDE = 0x4
COINIT_SPEED_OVER_MEMORY = 0x8

GUID = uia_com.GUID
IUnknown = uia_com.IUnknown


def _check_hresult(hresult, function):
    # comtypes calls ole32 through OleDLL: a failure code is an OSError (WindowsError).
    if hresult < 0:
        raise OSError(None, f"{function} failed", None, hresult)
    return hresult


def CoInitialize():
    return CoInitializeEx(COINIT_APARTMENTTHREADED)


def CoInitializeEx(flags=None):
    if flags is None:
        flags = getattr(sys, "coinit_flags", COINIT_APARTMENTTHREADED)
    _check_hresult(uia_com.co_initialize_ex(flags), "CoInitializeEx")


# As comtypes does when it is first imported; comtypes pairs it at the process's exit
# (the simulated desktop's uninstall).
CoInitializeEx()


def CoUninitialize():
    uia_com.co_uninitialize()


def CoCreateInstance(clsid, interface=None, clsctx=None, punkouter=None):
    """Makes the COM object of `clsid` on the calling thread, as `interface`."""
    if interface is None:
        interface = IUnknown
    return uia_com.create_instance(clsid, interface)
