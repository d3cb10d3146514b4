"""Finding elements by criteria (pywinauto 0.6.9 findwindows.py): the paths kiru_spotify
takes (by handle; the desktop's top-level windows)."""
from . import uia_defines  # noqa: F401  (comtypes and the IUIA object come first, as in pywinauto)


class WindowNotFoundError(Exception):
    """No window could be found"""


class ElementNotFoundError(Exception):
    """No element could be found"""


class ElementAmbiguousError(Exception):
    """There was more than one element that matched"""


def find_element(**kwargs):
    elements = find_elements(**kwargs)
    if not elements:
        raise ElementNotFoundError(kwargs)
    if len(elements) > 1:
        error = ElementAmbiguousError(
            "There are {0} elements that match the criteria {1}".format(len(elements), kwargs))
        error.elements = elements
        raise error
    return elements[0]


def find_elements(class_name=None, parent=None, process=None, title=None, top_level_only=True,
                  visible_only=True, handle=None, control_type=None, backend=None, **unsupported):
    from .backend import registry
    if unsupported:
        raise NotImplementedError("the stand-in does not search by {0}".format(sorted(unsupported)))
    backend_obj = registry.backends[backend or registry.name]
    # A handle is taken as it is: nothing else is checked.
    if handle is not None:
        return [backend_obj.element_info_class(handle)]
    if top_level_only:
        elements = backend_obj.element_info_class().children(process=process, class_name=class_name,
                                                             control_type=control_type, cache_enable=True)
        if parent:
            elements = [elem for elem in elements if elem.parent == parent]
    else:
        parent = parent or backend_obj.element_info_class()
        elements = parent.descendants(class_name=class_name, control_type=control_type, cache_enable=True)
    if class_name is not None:
        elements = [elem for elem in elements if elem.class_name == class_name]
    if process is not None:
        elements = [elem for elem in elements if elem.process_id == process]
    if title is not None:
        elements = [elem for elem in elements if elem.rich_text == title]
    if visible_only:
        elements = [elem for elem in elements if elem.visible]
    return elements
