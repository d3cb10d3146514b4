"""The Windows UI Automation client objects (UIAutomationCore's IUIAutomation family, as
comtypes hands them to Python), over the element trees of the simulated desktop.

What it models, from the documented behaviour of UI Automation:
- `CUIAutomation` (IUIAutomation): ElementFromHandle, GetRootElement, conditions, cache
  requests, CompareElements, the raw and control view walkers.
- Elements (IUIAutomationElement): the Current* properties, FindAll, FindAllBuildCache,
  BuildUpdatedCache, the Cached* properties, GetCurrentPattern(As) with the Invoke and the
  Text pattern, and GetCachedPattern(As) for a pattern the cache request asked for. A pattern
  the element lacks comes back as a NULL pointer (`NullPointer`, whose methods raise
  ValueError as comtypes' do).
- The interfaces as comtypes' generated module names them (IUIAutomation,
  IUIAutomationElement, the two patterns), QueryInterface, and `create_instance`, which is
  CoCreateInstance of the CUIAutomation class.
- The element array (IUIAutomationElementArray): Length and GetElement, filled at once.
- Failures as COMError with UI Automation's HRESULTs: an element that has left the tree
  gives UIA_E_ELEMENTNOTAVAILABLE, a tree that cannot be read E_ACCESSDENIED (a search fails,
  the window's own element stays readable).
- COM apartments: every object belongs to the apartment of the thread that made it. An
  object of a single-threaded apartment serves only that thread; one of the multithreaded
  apartment serves every thread of that apartment. Any other caller gets RPC_E_WRONG_THREAD.

What crosses into the application's process is counted on the desktop (`desktop.uia_calls`)
per operation, and each such call can cost `desktop.uia_latency` seconds of the desktop's
clock. Counted: each Current* read, FindAll, FindAllBuildCache, BuildUpdatedCache,
ElementFromHandle, GetCurrentPattern(As), the patterns' methods and properties, the walkers'
moves, CompareElements. Local (not counted), as in UI Automation: conditions and cache
requests (client-side objects), Cached* reads, an element array's Length and GetElement
(the array arrives whole), and everything about the desktop's root element (served by the
system, not by the application).
"""
import collections
import threading

# HRESULTs, as signed 32-bit values (comtypes.COMError.hresult has them so).
S_OK = 0
S_FALSE = 1
E_ACCESSDENIED = -2147024891
E_INVALIDARG = -2147024809
E_NOINTERFACE = -2147467262
REGDB_E_CLASSNOTREG = -2147221164
RPC_E_CHANGED_MODE = -2147417850
RPC_E_WRONG_THREAD = -2147417842
CO_E_NOTINITIALIZED = -2147221008
UIA_E_ELEMENTNOTAVAILABLE = -2147220991

COINIT_MULTITHREADED = 0
COINIT_APARTMENTTHREADED = 2

TreeScope_Element = 1
TreeScope_Children = 2
TreeScope_Descendants = 4
TreeScope_Subtree = 7
TreeScope_Parent = 8
TreeScope_Ancestors = 16

# Property and pattern ids of UIAutomationClient.h.
UIA_BoundingRectanglePropertyId = 30001
UIA_ProcessIdPropertyId = 30002
UIA_ControlTypePropertyId = 30003
UIA_NamePropertyId = 30005
UIA_ClassNamePropertyId = 30012
UIA_IsContentElementPropertyId = 30017
UIA_NativeWindowHandlePropertyId = 30020
UIA_InvokePatternId = 10000
UIA_TextPatternId = 10014

CONTROL_TYPE_IDS = {
    "Button": 50000, "Calendar": 50001, "CheckBox": 50002, "ComboBox": 50003, "Edit": 50004,
    "Hyperlink": 50005, "Image": 50006, "ListItem": 50007, "List": 50008, "Menu": 50009,
    "MenuBar": 50010, "MenuItem": 50011, "ProgressBar": 50012, "RadioButton": 50013,
    "ScrollBar": 50014, "Slider": 50015, "Spinner": 50016, "StatusBar": 50017, "Tab": 50018,
    "TabItem": 50019, "Text": 50020, "ToolBar": 50021, "ToolTip": 50022, "Tree": 50023,
    "TreeItem": 50024, "Custom": 50025, "Group": 50026, "Thumb": 50027, "DataGrid": 50028,
    "DataItem": 50029, "Document": 50030, "SplitButton": 50031, "Window": 50032, "Pane": 50033,
    "Header": 50034, "HeaderItem": 50035, "Table": 50036, "TitleBar": 50037, "Separator": 50038,
    "SemanticZoom": 50039, "AppBar": 50040,
}

_PROPERTY_OF = {UIA_NamePropertyId: "name", UIA_ControlTypePropertyId: "control_type",
                UIA_ClassNamePropertyId: "class_name", UIA_ProcessIdPropertyId: "process_id",
                UIA_NativeWindowHandlePropertyId: "handle", UIA_IsContentElementPropertyId: "is_content"}


class COMError(Exception):
    """comtypes.COMError: args are (hresult, text, details)."""

    def __init__(self, hresult, text, details=None):
        super().__init__(hresult, text, details)
        self.hresult = hresult
        self.text = text
        self.details = details


_TEXTS = {UIA_E_ELEMENTNOTAVAILABLE: "An event was unable to invoke any of the subscribers",
          E_ACCESSDENIED: "Access is denied.",
          RPC_E_WRONG_THREAD: "The application called an interface that was marshalled for a different thread.",
          CO_E_NOTINITIALIZED: "CoInitialize has not been called.",
          E_INVALIDARG: "The parameter is incorrect.",
          E_NOINTERFACE: "No such interface supported",
          REGDB_E_CLASSNOTREG: "Class not registered"}


def com_error(hresult):
    return COMError(hresult, _TEXTS.get(hresult, "Unspecified error"), None)


class CallCount:
    """The calls that crossed into the application's process, per operation."""

    def __init__(self):
        self._lock = threading.Lock()
        self._counts = collections.Counter()

    def add(self, operation):
        with self._lock:
            self._counts[operation] += 1

    @property
    def total(self):
        with self._lock:
            return sum(self._counts.values())

    def by_operation(self):
        with self._lock:
            return dict(self._counts)

    def reset(self):
        with self._lock:
            self._counts.clear()


_installed = None


def install(desktop):
    """Makes `desktop` the machine these objects run on (None: none)."""
    global _installed
    _installed = desktop


def current_desktop():
    if _installed is None:
        raise com_error(CO_E_NOTINITIALIZED)
    return _installed


# COM for libraries that initialise it themselves (pythoncom, comtypes at import).

def co_initialize_ex(coinit):
    return current_desktop().com_initialize(coinit, library=True)


def co_uninitialize():
    current_desktop().com_uninitialize(library=True)


class GUID:
    """comtypes.GUID: compared by value, shown in registry form."""

    def __init__(self, text):
        self._text = "{" + str(text).strip("{}").upper() + "}"

    def __eq__(self, other):
        return isinstance(other, GUID) and other._text == self._text

    def __hash__(self):
        return hash(self._text)

    def __str__(self):
        return self._text

    def __repr__(self):
        return f'GUID("{self._text}")'


CLSID_CUIAutomation = GUID("{FF48DBA4-60EF-4201-AA87-54103EEF594E}")


class IUnknown:
    """comtypes.IUnknown: every interface's base. QueryInterface gives the object as another
    of its interfaces, or fails with E_NOINTERFACE."""

    def QueryInterface(self, interface, iid=None):
        if isinstance(self, interface):
            return self
        raise com_error(E_NOINTERFACE)


class IUIAutomation(IUnknown):
    pass


class IUIAutomationElement(IUnknown):
    pass


class IUIAutomationInvokePattern(IUnknown):
    pass


class IUIAutomationTextPattern(IUnknown):
    pass


class NullPointer:
    """A NULL interface pointer as comtypes returns it: false, and any method call on it
    raises ValueError("NULL COM pointer access")."""

    def __bool__(self):
        return False

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def null_access(*args, **kwargs):
            raise ValueError("NULL COM pointer access")
        return null_access

    def __repr__(self):
        return "<NULL COM pointer>"


def create_instance(clsid, interface):
    """CoCreateInstance: the object of `clsid`, made on the calling thread, as `interface`."""
    if clsid != CLSID_CUIAutomation:
        raise com_error(REGDB_E_CLASSNOTREG)
    return CUIAutomation(current_desktop()).QueryInterface(interface)


class _ComObject(IUnknown):
    """Something that lives in the apartment of the thread that made it."""

    def __init__(self, desktop, apartment):
        self._desktop = desktop
        self._apartment = apartment

    def _enter(self):
        if not self._desktop.can_call(self._apartment):
            raise com_error(RPC_E_WRONG_THREAD)

    def _cross(self, operation):
        """One call into the application's process."""
        self._enter()
        self._desktop.charge_uia_call(operation)


class Condition:
    def __init__(self, kind, property_id=None, value=None, parts=()):
        self.kind, self.property_id, self.value, self.parts = kind, property_id, value, tuple(parts)

    def matches(self, info):
        if self.kind == "true":
            return True
        if self.kind == "and":
            return all(part.matches(info) for part in self.parts)
        if self.kind == "or":
            return any(part.matches(info) for part in self.parts)
        return info.get(_PROPERTY_OF.get(self.property_id)) == self.value


class CacheRequest:
    def __init__(self):
        self.properties = []
        self.patterns = []
        self.TreeScope = TreeScope_Element

    def AddProperty(self, property_id):
        self.properties.append(property_id)

    def AddPattern(self, pattern_id):
        self.patterns.append(pattern_id)


class CUIAutomation(_ComObject, IUIAutomation):
    """IUIAutomation, made with CoCreateInstance on the calling thread."""

    def __init__(self, desktop):
        apartment = desktop.apartment_of_caller()
        if apartment is None:
            raise com_error(CO_E_NOTINITIALIZED)
        super().__init__(desktop, apartment)

    def _element(self, window, node):
        return UIAutomationElement(self, window, node)

    def GetRootElement(self):
        self._enter()
        return UIAutomationElement(self, None, None)

    def ElementFromHandle(self, handle):
        self._cross("ElementFromHandle")
        window = self._desktop.window(handle)
        if window is None:
            raise com_error(UIA_E_ELEMENTNOTAVAILABLE)
        return self._element(window, window.root)

    def GetFocusedElement(self):
        raise NotImplementedError("IUIAutomation.GetFocusedElement: focus is not modelled on the simulated desktop")

    def CreateTrueCondition(self):
        self._enter()
        return Condition("true")

    def CreatePropertyCondition(self, property_id, value):
        self._enter()
        return Condition("property", property_id, value)

    def CreateAndCondition(self, first, second):
        self._enter()
        return Condition("and", parts=(first, second))

    def CreateOrCondition(self, first, second):
        self._enter()
        return Condition("or", parts=(first, second))

    def CreateAndConditionFromArray(self, conditions):
        self._enter()
        return Condition("and", parts=conditions)

    def CreateCacheRequest(self):
        self._enter()
        return CacheRequest()

    def CompareElements(self, first, second):
        self._cross("CompareElements")
        return int(first._window is second._window and first._node is second._node)

    @property
    def RawViewWalker(self):
        self._enter()
        return TreeWalker(self)

    @property
    def ControlViewWalker(self):
        self._enter()
        return TreeWalker(self)

    def CreateTreeWalker(self, condition):
        self._enter()
        return TreeWalker(self)


class TreeWalker(_ComObject):
    def __init__(self, automation):
        super().__init__(automation._desktop, automation._apartment)
        self._automation = automation

    def GetParentElement(self, element):
        if element._window is None:
            self._enter()
            return None  # the desktop has no parent
        self._cross("GetParentElement")
        element._check_alive()
        parent = element._desktop.parent_of(element._window, element._node)
        if parent is None:
            return self._automation.GetRootElement()
        return UIAutomationElement(self._automation, element._window, parent)


class ElementArray(_ComObject):
    def __init__(self, automation, elements):
        super().__init__(automation._desktop, automation._apartment)
        self._elements = list(elements)

    @property
    def Length(self):
        self._enter()
        return len(self._elements)

    def GetElement(self, index):
        self._enter()
        if not 0 <= index < len(self._elements):
            raise com_error(E_INVALIDARG)
        return self._elements[index]


class _Rect:
    def __init__(self, left, top, right, bottom):
        self.left, self.top, self.right, self.bottom = left, top, right, bottom


class InvokePattern(_ComObject, IUIAutomationInvokePattern):
    def __init__(self, element):
        super().__init__(element._desktop, element._apartment)
        self._element = element

    def Invoke(self):
        self._cross("Invoke")
        self._element._check_alive()
        self._element._node.on_invoke()


class TextRange(_ComObject):
    def __init__(self, element):
        super().__init__(element._desktop, element._apartment)
        self._element = element

    def GetText(self, max_length):
        self._cross("TextRange.GetText")
        self._element._check_alive()
        text = self._element._node.text
        return text if max_length < 0 else text[:max_length]


class TextPattern(_ComObject, IUIAutomationTextPattern):
    def __init__(self, element):
        super().__init__(element._desktop, element._apartment)
        self._element = element

    @property
    def DocumentRange(self):
        self._cross("TextPattern.DocumentRange")
        self._element._check_alive()
        return TextRange(self._element)


class UIAutomationElement(_ComObject, IUIAutomationElement):
    """IUIAutomationElement. `_window` None is the desktop's root element."""

    def __init__(self, automation, window, node, cached=None):
        super().__init__(automation._desktop, automation._apartment)
        self._automation = automation
        self._window = window
        self._node = node
        self._cached = cached  # property id -> value, as the cache request fetched them

    @property
    def sim_element(self):
        """The simulated desktop's element behind this one (for tests)."""
        return self._node

    def _alive(self):
        return self._window is None or self._desktop.is_alive(self._window, self._node)

    def _check_alive(self):
        if not self._alive():
            raise com_error(UIA_E_ELEMENTNOTAVAILABLE)

    def _info(self):
        """The element's properties, read from the application."""
        if self._window is None:
            return {"name": "Desktop", "control_type": CONTROL_TYPE_IDS["Pane"], "class_name": "#32769",
                    "process_id": 0, "handle": 0x10010, "is_content": True}
        node, window = self._node, self._window
        is_root = node is window.root
        return {"name": window.title if is_root else node.name,
                "control_type": CONTROL_TYPE_IDS.get(node.control_type, CONTROL_TYPE_IDS["Custom"]),
                "class_name": window.class_name if is_root else node.class_name,
                "process_id": window.process_id,
                "handle": window.handle if is_root else 0,
                "is_content": True}

    def _current(self, operation, field):
        if self._window is None:
            self._enter()
            return self._info()[field]
        self._cross(operation)
        self._check_alive()
        return self._info()[field]

    @property
    def CurrentName(self):
        return self._current("CurrentName", "name")

    @property
    def CurrentControlType(self):
        return self._current("CurrentControlType", "control_type")

    @property
    def CurrentClassName(self):
        return self._current("CurrentClassName", "class_name")

    @property
    def CurrentProcessId(self):
        return self._current("CurrentProcessId", "process_id")

    @property
    def CurrentNativeWindowHandle(self):
        return self._current("CurrentNativeWindowHandle", "handle")

    @property
    def CurrentIsOffscreen(self):
        self._cross("CurrentIsOffscreen")
        self._check_alive()
        return 0

    @property
    def CurrentIsEnabled(self):
        self._cross("CurrentIsEnabled")
        self._check_alive()
        return 1

    @property
    def CurrentBoundingRectangle(self):
        if self._window is None:
            self._enter()
            return _Rect(0, 0, *self._desktop.screen_size)
        self._cross("CurrentBoundingRectangle")
        self._check_alive()
        return _Rect(*self._desktop.element_rect(self._window, self._node))

    def GetRuntimeId(self):
        self._cross("GetRuntimeId")
        self._check_alive()
        return (42, id(self._node) & 0x7FFFFFFF)

    def SetFocus(self):
        self._cross("SetFocus")
        self._check_alive()

    def _search(self, scope, condition):
        if self._window is None:
            if scope & TreeScope_Descendants:
                raise NotImplementedError("a search of the whole desktop's tree")
            return [(window, window.root) for window in self._desktop.top_level_windows()]
        self._check_alive()
        if self._window.unreadable:
            raise com_error(E_ACCESSDENIED)
        nodes = []
        if scope & TreeScope_Element:
            nodes.append(self._node)
        if scope & TreeScope_Descendants:
            nodes.extend(self._node.walk())
        elif scope & TreeScope_Children:
            nodes.extend(self._node.children)
        found = []
        for node in nodes:
            if not self._desktop.is_alive(self._window, node):
                continue
            element = UIAutomationElement(self._automation, self._window, node)
            if condition.matches(element._info()):
                found.append((self._window, node))
        return found

    def FindAll(self, scope, condition):
        if self._window is not None:
            self._cross("FindAll")
        else:
            self._enter()
        found = [UIAutomationElement(self._automation, w, n) for w, n in self._search(scope, condition)]
        self._walked(scope, condition, found)
        return ElementArray(self._automation, found)

    def _walked(self, scope, condition, found):
        # A search of the whole tree for more than one control type (every element, or the
        # harvest's Or of the row's types): what the application does meanwhile shows in the reads.
        if self._window is not None and scope & TreeScope_Descendants and condition.kind != "property":
            self._desktop.walked(self._window, [element._node for element in found])

    def _cache_of(self, request):
        """The properties and patterns that `request` asks for, as the element has them now:
        a pattern the element lacks is cached as a NULL pointer."""
        info = self._info()
        cached = {}
        for property_id in request.properties:
            field = _PROPERTY_OF.get(property_id)
            if field is not None:
                cached[property_id] = info[field]
        for pattern_id in request.patterns:
            cached[("pattern", pattern_id)] = self._pattern(pattern_id)
        return cached

    def FindAllBuildCache(self, scope, condition, request):
        """The search and the properties of what it found, in one call: what the application
        removes while the walk runs is not in the answer."""
        self._cross("FindAllBuildCache")
        elements = [UIAutomationElement(self._automation, w, n) for w, n in self._search(scope, condition)]
        self._walked(scope, condition, elements)
        found = []
        for element in elements:
            if element._alive():
                element._cached = element._cache_of(request)
                found.append(element)
        return ElementArray(self._automation, found)

    def BuildUpdatedCache(self, request):
        self._cross("BuildUpdatedCache")
        self._check_alive()
        return UIAutomationElement(self._automation, self._window, self._node, self._cache_of(request))

    def _cached_value(self, property_id):
        self._enter()
        if self._cached is None or property_id not in self._cached:
            raise com_error(E_INVALIDARG)  # the property was not in the cache request
        return self._cached[property_id]

    @property
    def CachedName(self):
        return self._cached_value(UIA_NamePropertyId)

    @property
    def CachedControlType(self):
        return self._cached_value(UIA_ControlTypePropertyId)

    @property
    def CachedClassName(self):
        return self._cached_value(UIA_ClassNamePropertyId)

    def _pattern(self, pattern_id):
        node = self._node
        if pattern_id == UIA_InvokePatternId and node is not None and node.on_invoke is not None:
            return InvokePattern(self)
        if pattern_id == UIA_TextPatternId and node is not None and node.text is not None:
            return TextPattern(self)
        return NullPointer()  # the element lacks the pattern

    def GetCurrentPattern(self, pattern_id):
        self._cross("GetCurrentPattern")
        self._check_alive()
        return self._pattern(pattern_id)

    def GetCachedPattern(self, pattern_id):
        """The pattern as the cache request fetched it (a NULL pointer where the element
        lacked it); its methods then call into the application as a current one's do."""
        return self._cached_value(("pattern", pattern_id))

    def GetCachedPatternAs(self, pattern_id, interface):
        return self.GetCachedPattern(pattern_id)

    def GetCurrentPatternAs(self, pattern_id, interface):
        return self.GetCurrentPattern(pattern_id)
