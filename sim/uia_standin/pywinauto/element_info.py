"""The backend-independent part of an element's description (pywinauto 0.6.9 element_info.py)."""


class ElementInfo(object):
    @staticmethod
    def filter_with_depth(elements, root, depth):
        if depth is not None:
            raise NotImplementedError("the stand-in does not filter by depth")
        return elements
