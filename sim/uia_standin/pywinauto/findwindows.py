class ElementNotFoundError(Exception):
    """No element matches the criteria (the window is gone)."""
