"""An element as the UI Automation API describes it (pywinauto 0.6.9 uia_element_info.py).

Each property is a fresh read from the element (one call into the application), unless the
info was made with cache_enable, which keeps the first answer of each. A read of an element
that has gone gives "" (name, class name) or None (control type, handle, process); a search
that fails (the element gone, the tree unreadable) gives [].
"""
from sim.uia_com import COMError

from .element_info import ElementInfo
from .uia_defines import IUIA, get_elem_interface
from .win32structures import RECT


def elements_from_uia_array(ptrs, cache_enable=False):
    elements = []
    for n in range(ptrs.Length):
        try:
            elements.append(UIAElementInfo(ptrs.GetElement(n), cache_enable))
        except COMError:
            continue
    return elements


class UIAElementInfo(ElementInfo):
    def __init__(self, handle_or_elem=None, cache_enable=False):
        if handle_or_elem is not None:
            if isinstance(handle_or_elem, int):
                self._element = IUIA().iuia.ElementFromHandle(handle_or_elem)
            elif isinstance(handle_or_elem, IUIA().ui_automation_client.UIAutomationElement):
                self._element = handle_or_elem
            else:
                raise TypeError("UIAElementInfo object can be initialized with integer or IUIAutomationElement "
                                "instance only!")
        else:
            self._element = IUIA().root
        self.set_cache_strategy(cached=cache_enable)

    def _get_current_class_name(self):
        try:
            cn = self._element.CurrentClassName
            return "" if cn is None else cn
        except COMError:
            return ""

    def _get_current_handle(self):
        try:
            return self._element.CurrentNativeWindowHandle
        except COMError:
            return None

    def _get_current_control_type(self):
        try:
            return IUIA().known_control_type_ids[self._element.CurrentControlType]
        except COMError:
            return None

    def _get_current_name(self):
        try:
            n = self._element.CurrentName
            return "" if n is None else n
        except COMError:
            return ""

    def _get_current_visible(self):
        try:
            return bool(not self._element.CurrentIsOffscreen)
        except COMError:
            return False

    def _get_current_rich_text(self):
        if not self.class_name:
            return self.name
        try:
            pattern = get_elem_interface(self._element, "Text")
            return pattern.DocumentRange.GetText(-1)
        except Exception:
            return self.name

    def _cached(self, field, read):
        value = self._cache.get(field)
        if value is None:
            value = self._cache[field] = read()
        return value

    def set_cache_strategy(self, cached=None):
        self._cache = {}
        reads = {"class_name": self._get_current_class_name, "handle": self._get_current_handle,
                 "control_type": self._get_current_control_type, "name": self._get_current_name,
                 "visible": self._get_current_visible, "rich_text": self._get_current_rich_text}
        if cached is True:
            self._reads = {field: (lambda f=field, r=read: self._cached(f, r)) for field, read in reads.items()}
        else:
            self._reads = reads

    @property
    def element(self):
        return self._element

    @property
    def process_id(self):
        try:
            return self._element.CurrentProcessId
        except COMError:
            return None

    @property
    def runtime_id(self):
        try:
            return self._element.GetRuntimeId()
        except COMError:
            return 0

    @property
    def name(self):
        return self._reads["name"]()

    @property
    def class_name(self):
        return self._reads["class_name"]()

    @property
    def control_type(self):
        return self._reads["control_type"]()

    @property
    def handle(self):
        return self._reads["handle"]()

    @property
    def visible(self):
        return self._reads["visible"]()

    @property
    def rich_text(self):
        return self._reads["rich_text"]()

    @property
    def parent(self):
        parent_elem = IUIA().iuia.ControlViewWalker.GetParentElement(self._element)
        return UIAElementInfo(parent_elem) if parent_elem else None

    @property
    def rectangle(self):
        bound_rect = self._element.CurrentBoundingRectangle
        return RECT(bound_rect.left, bound_rect.top, bound_rect.right, bound_rect.bottom)

    def _get_elements(self, tree_scope, cond=IUIA().true_condition, cache_enable=False):
        try:
            ptrs_array = self._element.FindAll(tree_scope, cond)
            return elements_from_uia_array(ptrs_array, cache_enable)
        except (COMError, ValueError):
            return []

    def children(self, **kwargs):
        cache_enable = kwargs.pop("cache_enable", False)
        cond = IUIA().build_condition(**kwargs)
        return self._get_elements(IUIA().tree_scope["children"], cond, cache_enable)

    def descendants(self, **kwargs):
        cache_enable = kwargs.pop("cache_enable", False)
        depth = kwargs.pop("depth", None)
        cond = IUIA().build_condition(**kwargs)
        elements = self._get_elements(IUIA().tree_scope["descendants"], cond, cache_enable)
        return ElementInfo.filter_with_depth(elements, self, depth)

    def __eq__(self, other):
        if not isinstance(other, UIAElementInfo):
            return False
        return bool(IUIA().iuia.CompareElements(self.element, other.element))

    def __ne__(self, other):
        return not (self == other)
