"""The three modules load from the build under the host interpreter."""
import importlib
import os

import pytest

from build_paths import BUILD_PYTHON


@pytest.mark.parametrize("name", ["kiru_spotify", "screen_relay", "olen_startup"])
def test_module_is_loaded_from_the_build(name):
    module = importlib.import_module(name)
    assert os.path.dirname(module.__file__) == os.path.realpath(BUILD_PYTHON) or \
        os.path.dirname(module.__file__) == BUILD_PYTHON
