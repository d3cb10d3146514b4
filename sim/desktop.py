"""A simulated Windows desktop: top-level windows owned by processes, the screen-reader
flag, the shell's link handlers, COM per thread, and the UI Automation tree of each window.

An instance is what `kiru_spotify._set_platform` takes: its methods mirror the Windows calls
that the controller makes (see the README's section on the platform seam). `install()`
makes it the controller's platform and the desktop that the stand-in pywinauto sees.
"""
import collections
import os
import sys
import threading

from .clock import VirtualClock

STANDIN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "uia_standin")

SPI_GETSCREENREADER = 0x46
SPI_SETSCREENREADER = 0x47
COINIT_MULTITHREADED = 0x0
COINIT_APARTMENTTHREADED = 0x2
S_OK = 0
S_FALSE = 1
RPC_E_CHANGED_MODE = -2147417850  # 0x80010106 as the signed HRESULT


class Element:
    """One UI Automation element: a control type, a name, children, and optionally the
    Invoke pattern. A removed element (`alive` False) raises when it is read, like a stale
    element of the real tree."""

    def __init__(self, control_type, name="", children=(), on_invoke=None, on_click=None):
        self.control_type = control_type
        self.name = name
        self.children = list(children)
        self.on_invoke = on_invoke  # None: no Invoke pattern
        self.on_click = on_click
        self.alive = True

    def walk(self):
        """The element's descendants in tree order: each before its children."""
        for child in self.children:
            yield child
            yield from child.walk()


class Window:
    def __init__(self, handle, class_name, title, process_id, visible=True, root=None):
        self.handle = handle
        self.class_name = class_name
        self.title = title
        self.process_id = process_id
        self.visible = visible
        self.root = root if root is not None else Element("Window", title)
        self.unreadable = False  # the UI Automation tree cannot be read
        self.untestable = False  # the window's own queries fail (closing meanwhile)


class Desktop:
    platform = "win32"

    def __init__(self, clock=None, screen_reader=False):
        self.clock = clock or VirtualClock()
        self._lock = threading.RLock()
        self._windows = []  # front to back: the order EnumWindows delivers
        self._processes = {}
        self._next_handle = 0x10010
        self._next_pid = 4000
        self.screen_reader = bool(screen_reader)
        self.screen_reader_calls = []  # (action, param, flags)
        self.screen_reader_fails = False  # SystemParametersInfoW answers 0
        self.link_handlers = {}
        self.opened_links = []
        self.enumeration_fails = False
        self.com_fails = False
        self.com_depth = collections.Counter()  # thread id -> initialisations not yet paired
        self.com_calls = []  # ("init" | "uninit", thread id) of each call that changed the count
        self.com_requests = []  # (coinit, thread id) of every CoInitializeEx
        self.com_model = {}  # thread id -> "STA" | "MTA" while initialised
        self.walk_listeners = []
        self._installed = False

    # Setting up the desktop.

    def start_process(self, image_path):
        with self._lock:
            self._next_pid += 4
            self._processes[self._next_pid] = image_path
            return self._next_pid

    def open_window(self, process_id, title, class_name="Chrome_WidgetWin_1", visible=True, root=None,
                    front=True):
        with self._lock:
            self._next_handle += 0x10
            window = Window(self._next_handle, class_name, title, process_id, visible, root)
            if front:
                self._windows.insert(0, window)
            else:
                self._windows.append(window)
            return window

    def close_window(self, window):
        with self._lock:
            if window in self._windows:
                self._windows.remove(window)
            for element in [window.root, *window.root.walk()]:
                element.alive = False

    def window(self, handle):
        with self._lock:
            for window in self._windows:
                if window.handle == handle:
                    return window
        return None

    def register_link_handler(self, scheme, handler):
        self.link_handlers[scheme.lower()] = handler

    def install(self):
        """Makes this the platform of kiru_spotify and the desktop of the stand-in pywinauto."""
        import kiru_spotify
        if STANDIN_DIR not in sys.path:
            sys.path.insert(0, STANDIN_DIR)
        import pywinauto
        pywinauto._set_desktop(self)
        kiru_spotify._set_platform(self)
        self._installed = True
        return self

    def uninstall(self):
        import kiru_spotify
        if self._installed:
            kiru_spotify._set_platform(None)
            standin = sys.modules.get("pywinauto")
            if standin is not None and hasattr(standin, "_set_desktop"):
                standin._set_desktop(None)
            self._installed = False

    # The Windows calls, as the controller makes them.

    def _tick(self):
        self.clock.run_due()

    def enum_windows(self):
        self._tick()
        if self.enumeration_fails:
            raise OSError(5, "Access is denied", None, 5)
        with self._lock:
            return [window.handle for window in self._windows]

    def _existing(self, handle):
        window = self.window(handle)
        if window is None:
            raise OSError(1400, "Invalid window handle", None, 1400)
        if window.untestable:
            raise OSError(5, "Access is denied", None, 5)
        return window

    def is_window_visible(self, handle):
        window = self.window(handle)
        return bool(window and window.visible)

    def get_class_name(self, handle):
        return self._existing(handle).class_name

    def get_window_text(self, handle):
        return self._existing(handle).title

    def get_window_thread_process_id(self, handle):
        window = self._existing(handle)
        return (window.process_id + 1, window.process_id)

    def process_image_name(self, process_id):
        with self._lock:
            if process_id not in self._processes:
                raise OSError(87, "The parameter is incorrect", None, 87)
            return self._processes[process_id]

    def system_parameters_info(self, action, param, flags):
        with self._lock:
            self.screen_reader_calls.append((action, param, flags))
            if self.screen_reader_fails:
                return (0, 0)
            if action == SPI_GETSCREENREADER:
                return (1, int(self.screen_reader))
            if action == SPI_SETSCREENREADER:
                self.screen_reader = bool(param)
                return (1, 0)
            return (0, 0)

    def shell_open(self, link):
        self._tick()
        scheme = link.split(":", 1)[0].lower()
        handler = self.link_handlers.get(scheme)
        self.opened_links.append(link)
        if handler is None:
            # What the shell answers for a scheme nobody registered (SE_ERR_NOASSOC).
            raise OSError(1155, "No application is associated with the specified file for this operation",
                          link, 1155)
        handler(link)

    def co_initialize_ex(self, coinit):
        """CoInitializeEx: the thread's COM model is set by its first successful call and
        counted until the last CoUninitialize. Answers the HRESULT."""
        if self.com_fails:
            raise OSError(-2147417850, "Cannot change thread mode after it is set")
        thread = threading.get_ident()
        model = "STA" if coinit & COINIT_APARTMENTTHREADED else "MTA"
        with self._lock:
            self.com_requests.append((coinit, thread))
            if self.com_depth[thread] and self.com_model.get(thread) != model:
                return RPC_E_CHANGED_MODE
            answer = S_FALSE if self.com_depth[thread] else S_OK
            self.com_model[thread] = model
            self.com_depth[thread] += 1
            self.com_calls.append(("init", thread))
        return answer

    def co_uninitialize(self):
        thread = threading.get_ident()
        with self._lock:
            self.com_depth[thread] -= 1
            if self.com_depth[thread] == 0:
                self.com_model.pop(thread, None)
            self.com_calls.append(("uninit", thread))

    def now(self):
        self._tick()
        return self.clock.now()

    def sleep(self, seconds):
        self.clock.sleep(seconds)

    # What the stand-in pywinauto reads.

    def uia_root(self, handle):
        self._tick()
        window = self.window(handle)
        if window is None:
            raise LookupError(f"no window with handle {handle:#x}")
        if window.unreadable:
            raise PermissionError("the window's UI Automation tree cannot be read")
        return window

    def walked(self, window, elements):
        for listener in self.walk_listeners:
            listener(window, elements)
