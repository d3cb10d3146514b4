"""pywin32 311's pythoncom: CoInitializeEx and CoUninitialize on the simulated desktop's COM,
which raise com_error for a failure code, as pythoncom does."""
from sim import uia_com
from sim.windows import unmodelled
from pywintypes import com_error  # noqa: F401

COINIT_MULTITHREADED = 0
COINIT_APARTMENTTHREADED = 2


def CoInitializeEx(flags):
    hresult = uia_com.co_initialize_ex(flags)
    if hresult < 0:
        raise com_error(hresult, "Cannot change thread mode after it is set.", None, None)


def CoInitialize():
    CoInitializeEx(COINIT_APARTMENTTHREADED)


def CoUninitialize():
    uia_com.co_uninitialize()


__getattr__ = unmodelled("pythoncom")
