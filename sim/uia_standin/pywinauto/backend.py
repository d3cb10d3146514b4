"""The backend registry (pywinauto 0.6.9 backend.py): only "uia" is here."""


class BackEnd(object):
    def __init__(self, name, element_info_class, generic_wrapper_class):
        self.name = name
        self.element_info_class = element_info_class
        self.generic_wrapper_class = generic_wrapper_class


class BackendsRegistry(object):
    def __init__(self):
        self.backends = {}
        self.active_backend = None

    @property
    def name(self):
        return self.active_backend.name


registry = BackendsRegistry()


def register(name, element_info_class, generic_wrapper_class):
    registry.backends[name] = BackEnd(name, element_info_class, generic_wrapper_class)
    if registry.active_backend is None:
        registry.active_backend = registry.backends[name]
