"""ctypes as pywinauto sees it on 64-bit Windows, over the simulated desktop.

The types are the process's real ctypes types, except that `c_long` and `c_ulong` are 4
bytes as on Windows (LLP64) and `c_wchar` is a 16-bit UTF-16 code unit (read as a number:
no path modelled here reads text through it), and `wintypes` is the standard library's own `ctypes/wintypes.py`
run over that: so pywinauto's structures have their Windows sizes, which it checks at
import. The DLL loaders (`windll`, `WinDLL`, `LibraryLoader(WinDLL)`, ...) give the
simulated system DLLs: each exports the functions pywinauto binds by name (binding one that
is not exported is an AttributeError, as ctypes gives), and a call of one that the desktop
does not model raises NotImplementedError with the DLL's and the function's names.
"""
import ctypes as _ctypes
import os
import threading
import types

# The functions pywinauto 0.6.8 and 0.6.9 bind, per DLL.
EXPORTS = {
    "gdi32": "CreateBrushIndirect CreateDCW CreateFontIndirectW CreatePen DeleteDC DeleteObject GetObjectW "
             "GetStockObject GetTextMetricsW Rectangle SelectObject TextOutW",
    "psapi": "GetModuleFileNameExW",
    "shcore": "GetProcessDpiAwareness SetProcessDpiAwareness",
    "user32": "AttachThreadInput BringWindowToTop CallNextHookEx CheckMenuItem ClientToScreen CloseClipboard "
              "CountClipboardFormats DispatchMessageW DrawMenuBar DrawTextW EmptyClipboard EnableWindow "
              "EnumChildWindows EnumClipboardFormats EnumDesktopWindows EnumWindows GetCaretPos GetClassNameW "
              "GetClientRect GetClipboardData GetClipboardFormatNameW GetCursorPos GetDC GetDesktopWindow "
              "GetGUIThreadInfo GetKeyboardLayout GetKeyboardState GetMenu GetMenuBarInfo GetMenuInfo "
              "GetMenuItemCount GetMenuItemInfoW GetMenuItemRect GetMenuState GetMessageExtraInfo GetMessageW "
              "GetParent GetQueueStatus GetSubMenu GetSystemMenu GetSystemMetrics GetWindow "
              "GetWindowContextHelpId GetWindowLongW GetWindowPlacement GetWindowRect GetWindowTextLengthW "
              "GetWindowTextW GetWindowThreadProcessId HiliteMenuItem IsChild IsHungAppWindow IsMenu "
              "IsProcessDPIAware IsWindow IsWindowEnabled IsWindowUnicode IsWindowVisible LoadStringW "
              "MapVirtualKeyW MenuItemFromPoint MoveWindow OpenClipboard PeekMessageW PostMessageW "
              "RegisterWindowMessageW ReleaseCapture ScreenToClient SendInput SendMessageTimeoutW SendMessageW "
              "SetCursorPos SetFocus SetKeyboardState SetMenuItemInfoW SetProcessDPIAware SetWindowLongPtrW "
              "SetWindowLongW SetWindowsHookExA SetWindowsHookExW ShowWindow SystemParametersInfoW "
              "TranslateMessage UnhookWindowsHookEx VkKeyScanExW VkKeyScanW WaitForInputIdle WindowFromPoint",
    "kernel32": "CloseHandle CreateProcessW ExitProcess GetCurrentThreadId GetModuleHandleA GlobalAlloc GlobalLock "
                "GlobalUnlock OpenProcess ReadProcessMemory TerminateProcess VirtualAlloc VirtualAllocEx VirtualFree "
                "VirtualFreeEx WaitForSingleObject WriteProcessMemory",
}
EXPORTS = {dll: set(names.split()) for dll, names in EXPORTS.items()}

SM_CXSCREEN, SM_CYSCREEN, SM_SWAPBUTTON = 0, 1, 23
PROCESS_PER_MONITOR_DPI_AWARE = 2


def _desktop():
    from . import current_desktop
    return current_desktop()


def _get_system_metrics(index):
    desktop = _desktop()
    if index == SM_CXSCREEN:
        return desktop.screen_size[0]
    if index == SM_CYSCREEN:
        return desktop.screen_size[1]
    if index == SM_SWAPBUTTON:
        return int(desktop.mouse_buttons_swapped)
    raise NotImplementedError(f"user32.GetSystemMetrics({index}) is not modelled on the simulated desktop")


def _set_process_dpi_awareness(value):
    _desktop().dpi_awareness = int(value)
    return 0  # S_OK


def _register_window_message(name):
    return _desktop().register_window_message(str(name))


# What the desktop answers: the calls pywinauto makes on kiru_spotify's paths (its import
# sets the DPI awareness and registers its window messages; click_input reads the screen
# size and the button swap).
MODELLED = {
    ("user32", "GetSystemMetrics"): _get_system_metrics,
    ("user32", "RegisterWindowMessageW"): _register_window_message,
    ("shcore", "SetProcessDpiAwareness"): _set_process_dpi_awareness,
}


class _Function:
    """An exported function: ctypes lets the caller set argtypes, restype and errcheck."""

    def __init__(self, dll, name):
        self.__name__ = name
        self._dll = dll
        self._call = MODELLED.get((dll, name))
        self.argtypes = None
        self.restype = _ctypes.c_int
        self.errcheck = None

    def __call__(self, *args):
        if self._call is None:
            raise NotImplementedError(f"{self._dll}.{self.__name__} is not modelled on the simulated desktop")
        args = [arg.value if isinstance(arg, _ctypes._SimpleCData) else arg for arg in args]
        return self._call(*args)

    def __repr__(self):
        return f"<simulated {self._dll}.{self.__name__}>"


class WinDLL:
    """A simulated system DLL, as ctypes.WinDLL(name) loads it."""

    def __init__(self, name, *args, **kwargs):
        base = os.path.basename(str(name)).lower()
        self._name = base[:-4] if base.endswith(".dll") else base
        if self._name not in EXPORTS:
            raise OSError(126, f"The specified module could not be found: {name!r} (not on the simulated desktop)")
        self._functions = {}

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        if name not in EXPORTS[self._name]:
            raise AttributeError(f"function '{name}' not found")
        if name not in self._functions:
            self._functions[name] = _Function(self._name, name)
        return self._functions[name]

    __getitem__ = __getattr__


class OleDLL(WinDLL):
    pass


class HRESULT(_ctypes.c_int32):
    pass


def _win_error(code=None, descr=None):
    code = _last_error["code"] if code is None else code
    return OSError(None, descr or f"Windows error {code}", None, code)


_last_error = {"code": 0}
_views = {}
_views_lock = threading.RLock()


def reset():
    """A fresh ctypes for the next process: DLLs loaded anew, function attributes unset."""
    with _views_lock:
        _views.clear()


def windows_ctypes():
    with _views_lock:
        return _view()


def _view():
    if "ctypes" not in _views:
        view = types.ModuleType("ctypes", "ctypes as on 64-bit Windows, over the simulated desktop")
        view.__dict__.update({name: value for name, value in vars(_ctypes).items()
                              if not name.startswith("__")})
        view.c_long, view.c_ulong = _ctypes.c_int32, _ctypes.c_uint32
        view.c_wchar = _ctypes.c_uint16
        view.WinDLL, view.OleDLL, view.HRESULT = WinDLL, OleDLL, HRESULT
        view.windll, view.oledll = _ctypes.LibraryLoader(WinDLL), _ctypes.LibraryLoader(OleDLL)
        view.WINFUNCTYPE = _ctypes.CFUNCTYPE  # one calling convention on x64
        view.WinError = _win_error
        view.GetLastError = lambda: _last_error["code"]
        view.FormatError = lambda code=None: f"Windows error {code}"
        _views["ctypes"] = view
        view.wintypes = _wintypes()
    return _views["ctypes"]


def _wintypes():
    """The standard library's wintypes, run over the Windows view of ctypes (its `import
    ctypes` gets the view)."""
    from . import _WINDOWS_BUILTINS
    module = types.ModuleType("ctypes.wintypes")
    module.__dict__["__builtins__"] = _WINDOWS_BUILTINS
    source_path = os.path.join(os.path.dirname(_ctypes.__file__), "wintypes.py")
    with open(source_path, encoding="utf-8") as source:
        exec(compile(source.read(), source_path, "exec"), module.__dict__)
    return module


def windows_ctypes_module(name):
    view = windows_ctypes()
    if name == "ctypes.wintypes":
        return view.wintypes
    raise ImportError(f"{name} is not part of the simulated Windows ctypes")
