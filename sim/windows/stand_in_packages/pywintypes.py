"""pywin32 312's pywintypes: its two error types."""
from sim.windows import unmodelled


class error(Exception):
    """pywintypes.error: args are (winerror, funcname, strerror)."""

    def __init__(self, winerror=None, funcname=None, strerror=None):
        super().__init__(winerror, funcname, strerror)
        self.winerror, self.funcname, self.strerror = winerror, funcname, strerror


class com_error(Exception):
    """pywintypes.com_error: args are (hresult, strerror, excepinfo, argerror)."""

    def __init__(self, hresult=None, strerror=None, excepinfo=None, argerror=None):
        super().__init__(hresult, strerror, excepinfo, argerror)
        self.hresult, self.strerror, self.excepinfo, self.argerror = hresult, strerror, excepinfo, argerror


__getattr__ = unmodelled("pywintypes")
