"""Controls package: importing the uia wrappers registers the "uia" backend."""
from . import uiawrapper  # noqa: F401
from . import uia_controls  # noqa: F401
from ..base_wrapper import InvalidElement  # noqa: F401
