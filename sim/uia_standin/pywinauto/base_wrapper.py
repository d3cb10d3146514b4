"""The backend-independent wrapper (pywinauto 0.6.9 base_wrapper.py)."""
from .mouse import _perform_click_input
from .win32structures import POINT, RECT


class InvalidElement(RuntimeError):
    """Raises when an invalid element is passed"""


class BaseMeta(type):
    @staticmethod
    def find_wrapper(element):
        raise NotImplementedError()


class BaseWrapper(object, metaclass=BaseMeta):
    friendlyclassname = None

    def __new__(cls, element_info, active_backend):
        return BaseWrapper._create_wrapper(cls, element_info, BaseWrapper)

    @staticmethod
    def _create_wrapper(wanted_class, element_info, myself):
        # The wrapper class is chosen by the element's control type; the object made is
        # initialised here and, being returned from __new__, once more by Python.
        if wanted_class != myself:
            obj = object.__new__(wanted_class)
            obj.__init__(element_info)
            return obj
        new_class = wanted_class.find_wrapper(element_info)
        obj = object.__new__(new_class)
        obj.__init__(element_info)
        return obj

    def __init__(self, element_info, active_backend):
        self.backend = active_backend
        if element_info:
            self._element_info = element_info
            self.handle = self._element_info.handle
            self._as_parameter_ = self.handle
            self._cache = {}
        else:
            raise RuntimeError("NULL pointer was used to initialize BaseWrapper")

    @property
    def element_info(self):
        return self._element_info

    def friendly_class_name(self):
        if self.friendlyclassname is None:
            self.friendlyclassname = self.class_name()
        return self.friendlyclassname

    def class_name(self):
        return self.element_info.class_name

    def window_text(self):
        return self.element_info.rich_text

    def rectangle(self):
        return self.element_info.rectangle

    def client_to_screen(self, client_point):
        rect = self.element_info.rectangle
        if isinstance(client_point, POINT):
            return (client_point.x + rect.left, client_point.y + rect.top)
        return (client_point[0] + rect.left, client_point[1] + rect.top)

    def process_id(self):
        return self.element_info.process_id

    def is_dialog(self):
        if self.parent():
            return self == self.top_level_parent()
        return False

    def parent(self):
        parent_elem = self.element_info.parent
        if parent_elem:
            return self.backend.generic_wrapper_class(parent_elem)
        return None

    def root(self):
        return self.backend.generic_wrapper_class(self.backend.element_info_class())

    def top_level_parent(self):
        if "top_level_parent" not in self._cache:
            parent = self.parent()
            if parent:
                if self.parent() == self.root():
                    self._cache["top_level_parent"] = self
                else:
                    return self.parent().top_level_parent()
            else:
                self._cache["top_level_parent"] = self
        return self._cache["top_level_parent"]

    def children(self, **kwargs):
        child_elements = self.element_info.children(**kwargs)
        return [self.backend.generic_wrapper_class(element_info) for element_info in child_elements]

    def descendants(self, **kwargs):
        desc_elements = self.element_info.descendants(**kwargs)
        return [self.backend.generic_wrapper_class(element_info) for element_info in desc_elements]

    def __eq__(self, other):
        if hasattr(other, "element_info"):
            return self.element_info == other.element_info
        return self.element_info == other

    def __ne__(self, other):
        return not self == other

    def click_input(self, button="left", coords=(None, None), double=False, use_log=True, absolute=False,
                    **more):
        """A real click: the mouse goes to the rectangle's centre (or coords within it) and
        whatever is there is clicked; nothing checks that the element is visible."""
        if self.is_dialog():
            self.set_focus()
        if isinstance(coords, RECT):
            coords = coords.mid_point()
        if isinstance(coords, POINT):
            coords = [coords.x, coords.y]
        else:
            coords = list(coords)
        if coords[0] is None:
            coords[0] = int(self.rectangle().width() / 2)
        if coords[1] is None:
            coords[1] = int(self.rectangle().height() / 2)
        if not absolute:
            coords = self.client_to_screen(coords)
        if use_log:
            ctrl_text = self.window_text()
            self.friendly_class_name()
            del ctrl_text
        _perform_click_input(button, coords, double)

    def __repr__(self):
        return "<{0}.{1} - '{2}'>".format(self.__class__.__module__.rsplit(".", 1)[-1], self.__class__.__name__,
                                          self.window_text())
