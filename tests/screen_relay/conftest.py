"""Fixtures for screen_relay: a way to pick the capture back-end for one test."""
import importlib.util
import os

import pytest

from relay_helpers import stand_in_mss  # first: puts the stand-in mss on the import path
import screen_relay  # noqa: E402

# Whichever folder's conftest the import system last registered as `conftest`, the
# top-level names stay importable from it.
_top_spec = importlib.util.spec_from_file_location(
    "vorna_top_conftest", os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "conftest.py"))
_top = importlib.util.module_from_spec(_top_spec)
_top_spec.loader.exec_module(_top)
ROOT, BUILD_PYTHON = _top.ROOT, _top.BUILD_PYTHON


@pytest.fixture
def backends(monkeypatch):
    """Chooses the back-ends the worker sees: backends(mss=Screen or None, pil=bool), with the
    stand-in mss playing `choose.mss_version` (the 10.1 layers unless a test says otherwise)."""

    def choose(mss=None, pil=False):
        if mss is not None:
            stand_in_mss.behave_as(choose.mss_version)
            stand_in_mss.install(mss)
            monkeypatch.setattr(screen_relay, "mss", stand_in_mss, raising=False)
        monkeypatch.setattr(screen_relay, "_HAS_MSS", mss is not None)
        monkeypatch.setattr(screen_relay, "_HAS_PIL", pil)
        return mss

    choose.mss_version = "10.1"
    yield choose
    stand_in_mss.install(None)
    stand_in_mss.behave_as("10.1")
