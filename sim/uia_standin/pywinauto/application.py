"""WindowSpecification (pywinauto 0.6.9 application.py): a description of a window that is
resolved again whenever it is used."""
from . import controls, findwindows
from .backend import registry
from .timings import Timings, TimeoutError, wait_until_passes


class WindowSpecification(object):
    def __init__(self, search_criteria, allow_magic_lookup=True):
        if "backend" not in search_criteria:
            search_criteria["backend"] = registry.active_backend.name
        self.app = search_criteria.get("app", None)
        self.criteria = [search_criteria, ]
        self.backend = registry.backends[search_criteria["backend"]]
        self.allow_magic_lookup = allow_magic_lookup

    def __call__(self, *args, **kwargs):
        raise AttributeError("You tried to execute a function call on a WindowSpecification instance. "
                             "The criteria leading up to this are: " + str(self.criteria))

    def __get_ctrl(self, criteria_):
        criteria = [crit.copy() for crit in criteria_]
        if "backend" not in criteria[0]:
            criteria[0]["backend"] = self.backend.name
        dialog = self.backend.generic_wrapper_class(findwindows.find_element(**criteria[0]))
        if len(criteria) > 1:
            raise NotImplementedError("the stand-in resolves top-level windows only")
        return (dialog, )

    def __resolve_control(self, criteria, timeout=None, retry_interval=None):
        if timeout is None:
            timeout = Timings.window_find_timeout
        if retry_interval is None:
            retry_interval = Timings.window_find_retry
        try:
            # Only "not found" is retried: a COMError (a dead handle) passes on at once.
            ctrl = wait_until_passes(timeout, retry_interval, self.__get_ctrl,
                                     (findwindows.ElementNotFoundError, controls.InvalidElement), criteria)
        except TimeoutError as e:
            raise e.original_exception
        return ctrl

    def wrapper_object(self):
        return self.__resolve_control(self.criteria)[-1]

    def __getattribute__(self, attr_name):
        """Attributes of the description itself; anything else is the resolved window's,
        found by resolving the window again on each read."""
        allow_magic_lookup = object.__getattribute__(self, "allow_magic_lookup")
        if not allow_magic_lookup:
            try:
                return object.__getattribute__(self, attr_name)
            except AttributeError:
                wrapper_object = self.wrapper_object()
                return getattr(wrapper_object, attr_name)
        if attr_name in ["__dict__", "__members__", "__methods__", "__class__", "__name__"]:
            return object.__getattribute__(self, attr_name)
        if attr_name in dir(self.__class__):
            return object.__getattribute__(self, attr_name)
        if attr_name in self.__dict__:
            return self.__dict__[attr_name]
        # A wrapper of the desktop's root tells which names a window has (the uia backend
        # has no dialog class, so that answer alone decides).
        desktop_wrapper = self.backend.generic_wrapper_class(self.backend.element_info_class())
        if len(self.criteria) == 1 and hasattr(desktop_wrapper, attr_name):
            ctrls = self.__resolve_control(self.criteria)
            return getattr(ctrls[-1], attr_name)
        raise AttributeError("the stand-in does not look up child windows by name ({0!r})".format(attr_name))
