"""Fixtures for screen_relay: a way to pick the capture back-end for one test."""
import contextlib
import importlib.util
import os

import pytest

from relay_helpers import stand_in_mss  # first: puts the stand-in mss on the import path
import screen_relay  # noqa: E402
import real_mss  # noqa: E402
from host_libraries import release_in_use  # noqa: E402

# Whichever folder's conftest the import system last registered as `conftest`, the
# top-level names stay importable from it.
_top_spec = importlib.util.spec_from_file_location(
    "vorna_top_conftest", os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "conftest.py"))
_top = importlib.util.module_from_spec(_top_spec)
_top_spec.loader.exec_module(_top)
ROOT, BUILD_PYTHON = _top.ROOT, _top.BUILD_PYTHON


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "mss_layers(layers): run the test once per mss in `layers` (STAND_IN_LAYERS, EVERY_MSS), "
                   "through the backends fixture")


def pytest_generate_tests(metafunc):
    marker = metafunc.definition.get_closest_marker("mss_layers")
    if marker is not None and "backends" in metafunc.fixturenames:
        metafunc.parametrize("backends", marker.args[0], indirect=True)


@pytest.fixture
def backends(request, monkeypatch):
    """Chooses the back-ends the worker sees: backends(mss=Screen or None, pil=bool). The test's
    mss is the stand-in at 10.1 unless the test's `mss_layers` mark names others; with a real
    release the Screen's pictures are shown on the X screen for the release to grab, and the
    screen returned records what the release was asked (as the stand-in's Screen does)."""
    kind, version = getattr(request, "param", "stand-in 10.1").split()
    with contextlib.ExitStack() as cleanup:

        def choose(mss=None, pil=False):
            if mss is not None and kind == "stand-in":
                stand_in_mss.behave_as(version)
                stand_in_mss.install(mss)
                monkeypatch.setattr(screen_relay, "mss", stand_in_mss, raising=False)
            elif mss is not None:
                if mss.monitor_count != 1 or mss.open_error is not None:
                    raise ValueError("the X screen shows one monitor and always opens: the stand-in's case")
                package = cleanup.enter_context(release_in_use("mss", version))
                mss = real_mss.RealScreen(package, mss.pictures, cycle=mss.cycle)
                cleanup.callback(mss.close)
                monkeypatch.setattr(screen_relay, "mss", mss.library, raising=False)
            monkeypatch.setattr(screen_relay, "_HAS_MSS", mss is not None)
            monkeypatch.setattr(screen_relay, "_HAS_PIL", pil)
            return mss

        yield choose
    stand_in_mss.install(None)
    stand_in_mss.behave_as("10.1")
