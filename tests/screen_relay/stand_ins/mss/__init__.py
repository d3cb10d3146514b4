"""Stand-in for the mss screen-capture library, modelled on its own code at two releases,
chosen with ``behave_as``:

- "10.1" (the layers of mss 8.0 to 10.1): ``mss.mss()`` makes the platform class, whose
  display handles live in a ``threading.local`` made when the session opens (see linux.py);
  there is no ``mss.MSS``.
- "10.2": ``mss.MSS()`` is the public class (no per-thread state); ``mss.mss()`` still works
  and warns with a ``DeprecationWarning``.

Both list the monitors once per session (the union at 0, the physical ones from 1 on) and
hand out each grab as a ``ScreenShot`` whose ``raw`` is a fresh bytearray of BGRA pixels.
The pixels come from the test: ``install(screen)`` sets the ``Screen`` that sessions see."""
from mss.exception import ScreenShotError
from mss.screen import Screen, install
from mss.screenshot import ScreenShot

__all__ = ("ScreenShotError", "mss")

VERSIONS = ("10.1", "10.2")
__version__ = "10.1.0"

from mss.factory import mss  # noqa: E402  (reads __version__ when called)


def behave_as(version):
    """Makes the package look like the named release from now on."""
    global __version__, __all__
    if version not in VERSIONS:
        raise ValueError("the stand-in plays %s, not %r" % (", ".join(VERSIONS), version))
    __version__ = version + ".0"
    if version == "10.2":
        from mss.base import MSS
        globals()["MSS"] = MSS
        __all__ = ("MSS", "ScreenShot", "ScreenShotError", "mss")
    else:
        globals().pop("MSS", None)
        __all__ = ("ScreenShotError", "mss")
