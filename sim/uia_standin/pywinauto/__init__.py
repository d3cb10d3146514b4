"""Stand-in for the few pywinauto operations of the "uia" backend that kiru_spotify uses,
over the element trees of the simulated desktop (`sim.Desktop`). It is put on sys.path by
`sim.Desktop.install()`; on Windows the real pywinauto takes its place.

    Desktop(backend="uia").window(handle=h)   a window specification, resolved when used
    .descendants(control_type=None)           elements below the window, in tree order
    .window_text()                            the element's name
    .element_info.control_type                the element's control type name
    .invoke()                                 the Invoke pattern (raises when there is none)
    .click_input()                            a left mouse click on the element
"""
from .findwindows import ElementNotFoundError
from .uia_defines import COMError, NoPatternInterfaceError

__all__ = ["Desktop", "ElementNotFoundError", "NoPatternInterfaceError", "COMError"]

_desktop = None


def _set_desktop(desktop):
    global _desktop
    _desktop = desktop


def _current_desktop():
    if _desktop is None:
        raise ElementNotFoundError("no simulated desktop is installed")
    return _desktop


class _ElementInfo:
    def __init__(self, element):
        self._element = element

    @property
    def control_type(self):
        return _read(self._element, "control_type")

    @property
    def name(self):
        return _read(self._element, "name")


def _read(element, field):
    if not element.alive:
        raise COMError(-2147220991, "An event was unable to invoke any of the subscribers", None)
    return getattr(element, field)


class UIAWrapper:
    def __init__(self, element):
        self._element = element
        self.element_info = _ElementInfo(element)

    def window_text(self):
        return _read(self._element, "name")

    def invoke(self):
        if _read(self._element, "on_invoke") is None:
            raise NoPatternInterfaceError()
        self._element.on_invoke()

    def click_input(self, button="left"):
        if not self._element.alive:
            raise ElementNotFoundError("the element is no longer on the screen")
        if self._element.on_click is not None:
            self._element.on_click()
        elif self._element.on_invoke is not None:
            self._element.on_invoke()

    def __repr__(self):
        return f"<uia_element {self._element.control_type} {self._element.name!r}>"


class WindowSpecification:
    def __init__(self, desktop, criteria):
        self._desktop = desktop
        self._criteria = criteria

    def _window(self):
        try:
            window = self._desktop.uia_root(self._criteria["handle"])
        except LookupError as error:
            raise ElementNotFoundError(self._criteria) from error
        except PermissionError as error:
            raise COMError(-2147024891, "Access is denied", None) from error
        return window

    def descendants(self, control_type=None):
        window = self._window()
        elements = [e for e in window.root.walk()
                    if control_type is None or (e.alive and e.control_type == control_type)]
        if control_type is None:
            # A full walk: what the application changes while it runs shows in the reads.
            self._desktop.walked(window, elements)
        return [UIAWrapper(e) for e in elements]

    def window_text(self):
        return self._window().title

    @property
    def element_info(self):
        return _ElementInfo(self._window().root)


class Desktop:
    def __init__(self, backend="win32"):
        if backend != "uia":
            raise ValueError(f"the stand-in serves only the 'uia' backend, not {backend!r}")
        self._desktop = _current_desktop()

    def window(self, **criteria):
        if "handle" not in criteria:
            raise TypeError("the stand-in finds windows by handle only")
        return WindowSpecification(self._desktop, criteria)
