"""The stand-in's error class, named as the real library names it."""


class ScreenShotError(Exception):
    def __init__(self, message, details=None):
        super().__init__(message)
        self.details = details or {}
