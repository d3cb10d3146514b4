"""A simulated Windows desktop: top-level windows owned by processes, the screen-reader
flag, the shell's link handlers, COM per thread, and the UI Automation tree of each window.

An instance is what `kiru_spotify._set_platform` takes: its methods mirror the Windows calls
that the controller makes (see the README's section on the platform seam). `install()`
makes it the controller's platform and the machine under the real pywinauto (sim.windows).
"""
import collections
import importlib.util
import os
import sys
import threading

from . import uia_com, windows
from .clock import VirtualClock

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYWIN32_VERSION = "311"

SPI_GETSCREENREADER = 0x46
SPI_SETSCREENREADER = 0x47
COINIT_MULTITHREADED = 0x0
COINIT_APARTMENTTHREADED = 0x2
S_OK = 0
S_FALSE = 1
RPC_E_CHANGED_MODE = -2147417850  # 0x80010106 as the signed HRESULT


class Element:
    """One UI Automation element: a control type, a name, children, optionally the Invoke
    pattern (`on_invoke`), what a mouse click on it does (`on_click`), a class name and the
    Text pattern's text (`text`, None: no Text pattern). A removed element (`alive` False)
    is no longer available to UI Automation (sim.uia_com answers UIA_E_ELEMENTNOTAVAILABLE)."""

    def __init__(self, control_type, name="", children=(), on_invoke=None, on_click=None, class_name="",
                 text=None):
        self.control_type = control_type
        self.name = name
        self.children = list(children)
        self.on_invoke = on_invoke  # None: no Invoke pattern
        self.on_click = on_click
        self.class_name = class_name
        self.text = text
        self.alive = True

    def walk(self):
        """The element's descendants in tree order: each before its children."""
        for child in self.children:
            yield child
            yield from child.walk()


class Window:
    def __init__(self, handle, class_name, title, process_id, visible=True, root=None, rect=None):
        self.handle = handle
        self.rect = tuple(rect) if rect is not None else (0, 0, 1920, 1080)  # left, top, right, bottom
        self.class_name = class_name
        self.title = title
        self.process_id = process_id
        self.visible = visible
        self.root = root if root is not None else Element("Window", title)
        self.unreadable = False  # the UI Automation tree cannot be read
        self.untestable = False  # the window's own queries fail (closing meanwhile)


class Desktop:
    platform = "win32"

    def __init__(self, clock=None, screen_reader=False, pywinauto="0.6.9"):
        self.clock = clock or VirtualClock()
        self.pywinauto_version = pywinauto  # the pinned release install() puts on the path
        self._lock = threading.RLock()
        self._windows = []  # front to back: the order EnumWindows delivers
        self._processes = {}
        self.file_versions = {}  # executable path -> its file version ("1.2.3.4")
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
        self.library_com_calls = []  # pythoncom's and comtypes' own: (what, thread id, coinit, HRESULT)
        self._com_here = threading.local()  # the calling thread's COM state
        self._com_states = []  # every thread's, while initialised
        self._mta_generation = 0
        # Objects serve only their own apartment (False: every thread, for a test that wants
        # to look past apartments).
        self.enforce_apartments = True
        self.walk_listeners = []
        self.uia_calls = uia_com.CallCount()  # calls into the applications' processes
        self.uia_latency = 0.0  # seconds of the clock each such call costs
        # False: pywinauto is made to lack uia_defines.IUIA once imported, as a pywinauto
        # without the 0.6.x UI Automation object would (its own modules keep theirs).
        self.pywinauto_offers_iuia = True
        self.screen_size = (1920, 1080)
        self.cursor = (0, 0)
        self.clicks = []  # (x, y, window handle or None, element or None)
        self.mouse_buttons_swapped = False
        self.double_click_time_ms = 500
        self.last_input_tick = 0
        self.dpi_awareness = None  # as the host's libraries set it (pywinauto does at import)
        self._left_down = None
        self.window_messages = {}  # RegisterWindowMessage: name -> id, from 0xC000 as Windows gives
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
        """Makes this the platform of kiru_spotify and the machine under the real pywinauto
        (the pinned release of `pywinauto_version`, which scripts/test-env installs).

        Each desktop is a fresh host process to pywinauto: it is imported anew (its COM probe
        and its one UI Automation object belong to this desktop), by whoever imports it first."""
        import kiru_spotify
        windows.install(self, library_folder("pywinauto", self.pywinauto_version),
                        library_folder("pywin32", PYWIN32_VERSION))
        uia_com.install(self)
        kiru_spotify._set_platform(self)
        self._installed = True
        return self

    def uninstall(self):
        import kiru_spotify
        if self._installed:
            kiru_spotify._set_platform(None)
            windows.uninstall()
            uia_com.install(None)
            # What the libraries initialised at import is undone at the process's exit.
            with self._lock:
                for state in list(self._com_states):
                    state["depth"] -= state["library"]
                    state["library"] = 0
                    if state["depth"] <= 0:
                        self._com_states.remove(state)
                        state["mode"] = None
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

    def _com_state(self):
        """The calling thread's COM state: a new thread starts without any, even where the
        system reuses an ended thread's id."""
        state = getattr(self._com_here, "state", None)
        return state if state is not None and state["depth"] > 0 else None

    def _mta_members(self):
        return sum(1 for state in self._com_states if state["mode"] == uia_com.COINIT_MULTITHREADED)

    def co_initialize_ex(self, coinit):
        """CoInitializeEx: S_OK, S_FALSE (already in that apartment; to be paired as well) or
        RPC_E_CHANGED_MODE (the thread is in the other apartment; not to be paired)."""
        return self.com_initialize(coinit, library=False)

    def com_initialize(self, coinit, library):
        """CoInitializeEx for the controller or (library True) for the host's libraries, whose
        calls a test's replacement of the controller's methods does not see."""
        if self.com_fails and not library:
            raise OSError(RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set")
        coinit = int(coinit) & COINIT_APARTMENTTHREADED  # or COINIT_MULTITHREADED
        thread = threading.get_ident()
        with self._lock:
            state = self._com_state()
            if state is None:
                if coinit == COINIT_MULTITHREADED and self._mta_members() == 0:
                    self._mta_generation += 1  # a new multithreaded apartment
                state = {"mode": coinit, "depth": 1, "library": 0, "token": object()}
                self._com_here.state = state
                self._com_states.append(state)
                result = S_OK
            elif state["mode"] == coinit:
                state["depth"] += 1
                result = S_FALSE
            else:
                result = RPC_E_CHANGED_MODE
            if library:
                self.library_com_calls.append(("init", thread, coinit, result))
                if result >= 0:
                    state["library"] += 1
            else:
                self.com_requests.append((coinit, thread))
                if result >= 0:
                    self.com_depth[thread] += 1
                    self.com_model[thread] = "STA" if coinit == COINIT_APARTMENTTHREADED else "MTA"
                    self.com_calls.append(("init", thread))
        return result

    def co_uninitialize(self):
        self.com_uninitialize(library=False)

    def com_uninitialize(self, library):
        thread = threading.get_ident()
        with self._lock:
            state = self._com_state()
            if state is not None:
                state["depth"] -= 1
                if library:
                    state["library"] -= 1
                if state["depth"] <= 0:
                    self._com_here.state = None
                    self._com_states.remove(state)
            if library:
                self.library_com_calls.append(("uninit", thread, None, 0))
            else:
                self.com_depth[thread] -= 1
                if self.com_depth[thread] == 0:
                    self.com_model.pop(thread, None)
                self.com_calls.append(("uninit", thread))

    def apartment_of_caller(self):
        """("STA", its own token), ("MTA", its generation) or None. A thread that did not
        initialise COM is in the multithreaded apartment while that exists (implicitly)."""
        with self._lock:
            state = self._com_state()
            if state is not None:
                if state["mode"] == uia_com.COINIT_APARTMENTTHREADED:
                    return ("STA", state["token"])
                return ("MTA", self._mta_generation)
            if self._mta_members():
                return ("MTA", self._mta_generation)
            return None

    def can_call(self, apartment):
        """Whether an object of `apartment` serves the calling thread."""
        return not self.enforce_apartments or self.apartment_of_caller() == apartment

    def now(self):
        self._tick()
        return self.clock.now()

    def sleep(self, seconds):
        self.clock.sleep(seconds)

    # What the UI Automation objects (sim.uia_com) read.

    def charge_uia_call(self, operation):
        self.uia_calls.add(operation)
        if self.uia_latency:
            self.clock.sleep(self.uia_latency)
        else:
            self._tick()

    def top_level_windows(self):
        with self._lock:
            return list(self._windows)

    def is_alive(self, window, element):
        return element.alive and self.window(window.handle) is window

    def parent_of(self, window, element):
        """The element's parent in the window's tree; None for the window's own element."""
        if element is window.root:
            return None
        stack = [window.root]
        while stack:
            node = stack.pop()
            for child in node.children:
                if child is element:
                    return node
                stack.append(child)
        raise uia_com.com_error(uia_com.UIA_E_ELEMENTNOTAVAILABLE)

    _ROW = 10  # pixels of height per element
    _TITLE_BAR = 30

    def _layout(self, window):
        """(element, rectangle) in tree order: each element a band of _ROW pixels below the
        one before, as tall as itself and its descendants, indented by its depth."""
        left, top, right, _ = window.rect
        placed = [(window.root, window.rect)]
        index = 0

        def place(node, depth):
            nonlocal index
            start = index
            index += 1
            spot = len(placed)
            placed.append(None)
            for child in node.children:
                place(child, depth + 1)
            y = top + self._TITLE_BAR + self._ROW * start
            placed[spot] = (node, (left + 8 * depth, y, right - 8 * depth, y + self._ROW * (index - start)))

        for child in window.root.children:
            place(child, 1)
        return placed

    def element_rect(self, window, element):
        for node, rect in self._layout(window):
            if node is element:
                return rect
        raise uia_com.com_error(uia_com.UIA_E_ELEMENTNOTAVAILABLE)

    def register_window_message(self, name):
        with self._lock:
            return self.window_messages.setdefault(name, 0xC000 + len(self.window_messages))

    # The mouse, as SetCursorPos and mouse_event drive it.

    MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP = 0x1, 0x2, 0x4
    MOUSEEVENTF_ABSOLUTE = 0x8000

    def tick_count(self):
        """GetTickCount: milliseconds on the desktop's clock, wrapping at 32 bits."""
        return int(self.now() * 1000) & 0xFFFFFFFF

    def _input(self):
        self.last_input_tick = self.tick_count()

    def set_cursor_pos(self, x, y):
        self._tick()
        width, height = self.screen_size
        self.cursor = (min(max(x, 0), width - 1), min(max(y, 0), height - 1))

    def mouse_event(self, flags, dx, dy, data=0):
        """mouse_event: a move (absolute ones in 0..65535 across the screen) and the left
        button; a left button's release after its press clicks whatever is at the cursor."""
        unmodelled = flags & ~(self.MOUSEEVENTF_MOVE | self.MOUSEEVENTF_LEFTDOWN | self.MOUSEEVENTF_LEFTUP
                               | self.MOUSEEVENTF_ABSOLUTE)
        if unmodelled:
            raise NotImplementedError(f"mouse_event flags {unmodelled:#x} are not modelled on the simulated desktop")
        self._input()
        if flags & self.MOUSEEVENTF_MOVE:
            if flags & self.MOUSEEVENTF_ABSOLUTE:
                width, height = self.screen_size
                self.set_cursor_pos(round(dx * (width - 1) / 65535), round(dy * (height - 1) / 65535))
            else:
                self.set_cursor_pos(self.cursor[0] + dx, self.cursor[1] + dy)
        if flags & self.MOUSEEVENTF_LEFTDOWN:
            self._left_down = self.cursor
        if flags & self.MOUSEEVENTF_LEFTUP and self._left_down is not None:
            self._left_down = None
            self.mouse_click(*self.cursor)

    def mouse_click(self, x, y, button="left"):
        """A real mouse click: the cursor moves to (x, y) and whatever is there gets it."""
        self._tick()
        self.cursor = (x, y)
        target_window = target = None
        with self._lock:
            for window in self._windows:
                l, t, r, b = window.rect
                if window.visible and l <= x < r and t <= y < b:
                    target_window = window
                    break
        if target_window is not None:
            for node, (l, t, r, b) in self._layout(target_window):
                if l <= x < r and t <= y < b:
                    target = node  # the deepest so far: descendants come later
        self.clicks.append((x, y, target_window.handle if target_window else None, target))
        if button == "left" and target is not None and target.on_click is not None:
            target.on_click()

    def raise_window(self, window):
        with self._lock:
            if window in self._windows:
                self._windows.remove(window)
                self._windows.insert(0, window)

    def walked(self, window, elements):
        for listener in self.walk_listeners:
            listener(window, elements)


def library_folder(name, version):
    """The folder of a pinned host library, as tests/host_libraries.py finds it (it raises
    with the command that installs it when it is missing)."""
    module = sys.modules.get("host_libraries")
    if module is None:
        path = os.path.join(ROOT, "tests", "host_libraries.py")
        spec = importlib.util.spec_from_file_location("host_libraries", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        sys.modules["host_libraries"] = module
    return module.library_folder(name, version)
