class NoPatternInterfaceError(Exception):
    """The element does not offer the requested UI Automation pattern."""


class COMError(Exception):
    """A failed UI Automation call (the element went away, access denied)."""
