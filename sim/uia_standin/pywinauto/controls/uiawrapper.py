"""The default wrapper of UI Automation elements (pywinauto 0.6.9 controls/uiawrapper.py)."""
from .. import backend
from .. import uia_defines as uia_defs
from ..base_wrapper import BaseMeta, BaseWrapper
from ..uia_element_info import UIAElementInfo


class LazyProperty(object):
    """Computed at the first read, then kept on the object."""

    def __init__(self, fget):
        self.fget = fget
        self.func_name = fget.__name__

    def __get__(self, obj, cls):
        if obj is None:
            return None
        value = self.fget(obj)
        setattr(obj, self.func_name, value)
        return value


lazy_property = LazyProperty


class UiaMeta(BaseMeta):
    control_type_to_cls = {}

    def __init__(cls, name, bases, attrs):
        BaseMeta.__init__(cls, name, bases, attrs)
        for t in cls._control_types:
            UiaMeta.control_type_to_cls[t] = cls

    @staticmethod
    def find_wrapper(element):
        wrapper_match = UIAWrapper
        if element.control_type in UiaMeta.control_type_to_cls:
            wrapper_match = UiaMeta.control_type_to_cls[element.control_type]
        return wrapper_match


class UIAWrapper(BaseWrapper, metaclass=UiaMeta):
    _control_types = []

    def __new__(cls, element_info):
        return super(UIAWrapper, cls)._create_wrapper(cls, element_info, UIAWrapper)

    def __init__(self, element_info):
        BaseWrapper.__init__(self, element_info, backend.registry.backends["uia"])

    def __hash__(self):
        return hash(self.element_info.runtime_id)

    @lazy_property
    def iface_invoke(self):
        return uia_defs.get_elem_interface(self.element_info.element, "Invoke")

    @lazy_property
    def iface_text(self):
        return uia_defs.get_elem_interface(self.element_info.element, "Text")

    def set_focus(self):
        self.element_info.element.SetFocus()
        return self

    def invoke(self):
        """The Invoke pattern's Invoke; NoPatternInterfaceError where the element has none."""
        name = self.element_info.name
        control_type = self.element_info.control_type
        self.iface_invoke.Invoke()
        del name, control_type  # read for the action log
        return self


backend.register("uia", UIAElementInfo, UIAWrapper)
