"""comtypes.gen.UIAutomationClient: the module comtypes 1.4.17 generates (as 1.4.11 did) from
UIAutomationCore.dll's type library ({944DE083-8FB8-45CF-BCB7-C477ACB2F897} 1.0), with the
names pywinauto reads: the coclass CUIAutomation, the interfaces (the automation object, the
element, the patterns), the tree scopes, the property, pattern and control type ids and the
enumerations; values as UIAutomationClient.h gives them. The objects behind the interfaces
are sim.uia_com's; a pattern interface that sim.uia_com does not serve is here for its name
only (an element answers it with a NULL pointer)."""
from sim import uia_com
from sim.uia_com import (  # noqa: F401
    IUIAutomation, IUIAutomationElement, IUIAutomationInvokePattern, IUIAutomationTextPattern,
    TreeScope_Ancestors, TreeScope_Children, TreeScope_Descendants, TreeScope_Element, TreeScope_Parent,
    TreeScope_Subtree, UIA_BoundingRectanglePropertyId, UIA_ClassNamePropertyId, UIA_ControlTypePropertyId,
    UIA_IsContentElementPropertyId, UIA_NamePropertyId, UIA_NativeWindowHandlePropertyId, UIA_ProcessIdPropertyId,
)

TreeScope_None = 0

UIA_AutomationIdPropertyId = 30011
UIA_IsOffscreenPropertyId = 30022
UIA_IsEnabledPropertyId = 30010
UIA_FrameworkIdPropertyId = 30024
UIA_RuntimeIdPropertyId = 30000

# Control type ids: UIA_<name>ControlTypeId, Button 50000 to AppBar 50040.
for _name, _type_id in uia_com.CONTROL_TYPE_IDS.items():
    globals()["UIA_" + _name + "ControlTypeId"] = _type_id

# Pattern ids and interfaces: UIA_<name>PatternId and IUIAutomation<name>Pattern, where a
# second version is UIA_<name>Pattern2Id and IUIAutomation<name>Pattern2.
_PATTERNS = ("Invoke Selection Value RangeValue Scroll ExpandCollapse Grid GridItem MultipleView Window "
             "SelectionItem Dock Table TableItem Text Toggle Transform ScrollItem LegacyIAccessible ItemContainer "
             "VirtualizedItem SynchronizedInput ObjectModel Annotation Text2 Styles Spreadsheet SpreadsheetItem "
             "Transform2 TextChild Drag DropTarget TextEdit CustomNavigation").split()
for _pattern_id, _name in enumerate(_PATTERNS, start=10000):
    _base, _version = (_name[:-1], "2") if _name.endswith("2") else (_name, "")
    globals()["UIA_" + _base + "Pattern" + _version + "Id"] = _pattern_id
    _class_name = "IUIAutomation" + _base + "Pattern" + _version
    if _class_name not in globals():
        globals()[_class_name] = type(_class_name, (uia_com.IUnknown,), {"__module__": __name__})

ToggleState_Off, ToggleState_On, ToggleState_Indeterminate = 0, 1, 2
ExpandCollapseState_Collapsed, ExpandCollapseState_Expanded = 0, 1
ExpandCollapseState_PartiallyExpanded, ExpandCollapseState_LeafNode = 2, 3
WindowVisualState_Normal, WindowVisualState_Maximized, WindowVisualState_Minimized = 0, 1, 2
ScrollAmount_LargeDecrement, ScrollAmount_SmallDecrement, ScrollAmount_NoAmount = 0, 1, 2
ScrollAmount_LargeIncrement, ScrollAmount_SmallIncrement = 3, 4


class VARIANT:
    """comtypes.automation.VARIANT's two constants that pywinauto reads (VT_EMPTY, VT_NULL)."""

    def __init__(self, vt):
        self.vt = vt


VARIANT.empty = VARIANT(0)
VARIANT.null = VARIANT(1)


class CUIAutomation:
    """The coclass: comtypes makes a local object of it whose IPersist_GetClassID() is its CLSID."""
    _reg_clsid_ = uia_com.CLSID_CUIAutomation
    _com_interfaces_ = [IUIAutomation]

    def IPersist_GetClassID(self):
        return self._reg_clsid_
