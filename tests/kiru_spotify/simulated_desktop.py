"""Fixtures: kiru_spotify talking to a fresh simulated desktop (virtual clock), with the
screen-reader keeper's state put back afterwards."""
import os

import pytest

import kiru_spotify
import sim


def reset_keeper():
    timer = kiru_spotify._sr_state["timer"]
    if timer is not None:
        timer.cancel()
    kiru_spotify._sr_state.update(old=None, timer=None, on=False)


@pytest.fixture
def desktop():
    reset_keeper()
    simulated = sim.Desktop().install()
    yield simulated
    simulated.uninstall()
    reset_keeper()


RECORDINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recordings")
RECORDED = "recorded "  # a page parameter naming a recording: "recorded search-page"


def recorded_pages():
    """The page parameters of the recordings in tests/kiru_spotify/recordings."""
    return [RECORDED + name[:-len(".json")] for name in sorted(os.listdir(RECORDINGS)) if name.endswith(".json")]


@pytest.fixture
def spotify(request, desktop):
    """Spotify on the desktop; a test module may parametrize the kind of page (indirect):
    "chromium" or "plain" for the modelled page, or a recording (recorded_pages()) replayed."""
    page = getattr(request, "param", "chromium")
    if page.startswith(RECORDED):
        app = sim.ReplayedSpotify(desktop, os.path.join(RECORDINGS, page[len(RECORDED):] + ".json"))
    else:
        app = sim.SpotifyApp(desktop, page=page)
    sim.add_other_windows(desktop)
    return app


def uia_window(desktop, window):
    """The window as the controller sees it through UI Automation."""
    import pywinauto
    return pywinauto.Desktop(backend="uia").window(handle=window.handle)
