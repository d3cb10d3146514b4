"""The host layer (common/host) as the host meets it: what a native failure of a module's code
becomes when it reaches the host, through a small module built for the tests only."""
import os
import sys

import pytest

from build_paths import BUILD_PYTHON

sys.path.insert(0, os.path.join(os.path.dirname(BUILD_PYTHON), "test-modules"))
import host_layer_probe  # noqa: E402


@pytest.mark.parametrize("kind, error, text", [
    # A Windows host's `except OSError` around the window functions catches a failed EnumWindows.
    ("operating system", OSError, "EnumWindows failed (error 5)"),
    ("ordinary", RuntimeError, "the click did not reach the window"),
    ("import", RuntimeError, "no UI Automation"),
    ("out of memory", MemoryError, ""),
    ("std::exception", RuntimeError, "vector::reserve"),
    ("anything else", RuntimeError, "unexpected C++ exception"),
])
def test_a_native_failure_reaches_the_host_as_its_kind_of_error(kind, error, text):
    with pytest.raises(Exception) as raised:
        host_layer_probe.fail(kind, text)
    assert (type(raised.value), str(raised.value)) == (error, text)
