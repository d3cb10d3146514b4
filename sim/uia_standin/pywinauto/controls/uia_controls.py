"""The specific wrappers that register control types (pywinauto 0.6.9 controls/uia_controls.py);
they add nothing kiru_spotify uses, but choosing them costs the control type read."""
from . import uiawrapper


class ButtonWrapper(uiawrapper.UIAWrapper):
    _control_types = ["Button", "CheckBox", "RadioButton"]


class EditWrapper(uiawrapper.UIAWrapper):
    _control_types = ["Edit"]
    has_title = False


class ListItemWrapper(uiawrapper.UIAWrapper):
    _control_types = ["DataItem", "ListItem"]

    def __init__(self, elem, container=None):
        super(ListItemWrapper, self).__init__(elem)
        self.container = container


class StaticWrapper(uiawrapper.UIAWrapper):
    _control_types = ["Text"]
