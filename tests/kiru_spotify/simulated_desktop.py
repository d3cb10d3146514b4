"""Fixtures: kiru_spotify talking to a fresh simulated desktop (virtual clock), with the
screen-reader keeper's state put back afterwards."""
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


@pytest.fixture
def spotify(request, desktop):
    """Spotify on the desktop; a test module may parametrize the kind of page (indirect)."""
    app = sim.SpotifyApp(desktop, page=getattr(request, "param", "chromium"))
    sim.add_other_windows(desktop)
    return app


def uia_window(desktop, window):
    """The window as the controller sees it through UI Automation."""
    import pywinauto
    return pywinauto.Desktop(backend="uia").window(handle=window.handle)
