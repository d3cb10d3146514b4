"""Common UI Automation definitions (pywinauto 0.6.9 uia_defines.py): the IUIA singleton with
the process's one automation object, conditions, and the pattern helper."""
import sys

from sim import uia_com
from sim.uia_com import COMError

# comtypes initialises COM on the importing thread when it is first imported, in the mode
# pywinauto's probe chose, and leaves it so until the process exits.
uia_com.co_initialize_ex(getattr(sys, "coinit_flags", uia_com.COINIT_APARTMENTTHREADED))


class _Singleton(type):
    _instances = {}

    def __call__(cls, *args, **kwargs):
        if cls not in cls._instances:
            cls._instances[cls] = super(_Singleton, cls).__call__(*args, **kwargs)
        return cls._instances[cls]


class IUIA(object, metaclass=_Singleton):
    """The automation object (made once, on the thread that imports pywinauto, in that
    thread's apartment), the true condition, tree scopes and control type ids."""

    def __init__(self):
        self.UIA_dll = uia_com
        self.ui_automation_client = uia_com
        self.iuia = uia_com.CUIAutomation(uia_com.current_desktop())
        self.true_condition = self.iuia.CreateTrueCondition()
        self.tree_scope = {
            "ancestors": uia_com.TreeScope_Ancestors,
            "children": uia_com.TreeScope_Children,
            "descendants": uia_com.TreeScope_Descendants,
            "element": uia_com.TreeScope_Element,
            "parent": uia_com.TreeScope_Parent,
            "subtree": uia_com.TreeScope_Subtree,
        }
        self.root = self.iuia.GetRootElement()
        self.known_control_types = {"InvalidControlType": 0}
        self.known_control_type_ids = {0: "InvalidControlType"}
        for name, type_id in uia_com.CONTROL_TYPE_IDS.items():
            self.known_control_types[name] = type_id
            self.known_control_type_ids[type_id] = name

    def build_condition(self, process=None, class_name=None, title=None, control_type=None, content_only=None):
        conditions = []
        if process:
            conditions.append(self.iuia.CreatePropertyCondition(uia_com.UIA_ProcessIdPropertyId, process))
        if class_name:
            conditions.append(self.iuia.CreatePropertyCondition(uia_com.UIA_ClassNamePropertyId, class_name))
        if control_type:
            if isinstance(control_type, str):
                control_type = self.known_control_types[control_type]
            elif not isinstance(control_type, int):
                raise TypeError("control_type must be string or integer")
            conditions.append(self.iuia.CreatePropertyCondition(uia_com.UIA_ControlTypePropertyId, control_type))
        if title:
            conditions.append(self.iuia.CreatePropertyCondition(uia_com.UIA_NamePropertyId, title))
        if isinstance(content_only, bool):
            conditions.append(self.iuia.CreatePropertyCondition(uia_com.UIA_IsContentElementPropertyId,
                                                                content_only))
        if len(conditions) > 1:
            return self.iuia.CreateAndConditionFromArray(conditions)
        if len(conditions) == 1:
            return conditions[0]
        return self.true_condition


pattern_ids = {"Invoke": (uia_com.UIA_InvokePatternId, "IUIAutomationInvokePattern"),
               "Text": (uia_com.UIA_TextPatternId, "IUIAutomationTextPattern")}

IUIA()  # made at import, as pywinauto's module constants do


class NoPatternInterfaceError(Exception):
    """There is no such interface for the specified pattern"""


def get_elem_interface(element_info, pattern_name):
    """The element's pattern interface. A pattern the element lacks is a NULL pointer, whose
    QueryInterface raises ValueError; a failed call is a COMError: both are
    NoPatternInterfaceError (0.6.8 let the COMError of a vanished element through)."""
    pattern_id, interface = pattern_ids[pattern_name]
    try:
        pattern = element_info.GetCurrentPattern(pattern_id)
        if pattern is None:
            raise ValueError("NULL COM pointer access")
        return pattern.QueryInterface(interface)
    except (ValueError, COMError):
        raise NoPatternInterfaceError()
