"""``mss.mss()``, the factory: up to 10.1 the one way to open a session (it picks the platform
class); from 10.2 on a deprecated alias of ``mss.MSS`` that says so with a
``DeprecationWarning``."""
import warnings

import mss as _package


def mss(**kwargs):
    if _package.__version__ == "10.2.0":
        warnings.warn("mss.mss is deprecated and will be removed in a future release; use mss.MSS instead",
                      DeprecationWarning, stacklevel=2)
        from mss.base import MSS
        return MSS(**kwargs)
    from mss import linux
    return linux.MSS(**kwargs)
