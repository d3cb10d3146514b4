"""The simulated Windows desktop with a Spotify-like application, for tests and the demo.

    desktop = sim.Desktop()                 # virtual clock; sim.Desktop(sim.WallClock()) for real time
    app = sim.SpotifyApp(desktop)           # Spotify running, idle
    sim.add_other_windows(desktop)          # a browser and the Spotify launcher, same window class
    desktop.install()                       # kiru_spotify and the real pywinauto (sim.windows) now see it
    sim.ReplayedSpotify(desktop, "page.json")  # instead of SpotifyApp: a recorded page (sim/replay.py)
"""
from .clock import VirtualClock, WallClock
from .desktop import Desktop, Element, Window
from .replay import RecordingError, ReplayedSpotify, load_recording
from .spotify import DEFAULT_CATALOG, IDLE_TITLE, Item, SpotifyApp

__all__ = ["VirtualClock", "WallClock", "Desktop", "Element", "Window", "SpotifyApp", "Item",
           "DEFAULT_CATALOG", "IDLE_TITLE", "add_other_windows", "ReplayedSpotify", "load_recording",
           "RecordingError"]


def add_other_windows(desktop):
    """A Chromium browser and Spotify's launcher, both with Spotify's window class, in front
    of every other window; returns (browser window, launcher window)."""
    browser = desktop.start_process(r"C:\Program Files\Google\Chrome\Application\chrome.exe")
    launcher = desktop.start_process(r"C:\Users\kiru\AppData\Roaming\Spotify\SpotifyLauncher.exe")
    launcher_window = desktop.open_window(launcher, "Spotify Launcher - Updating")
    browser_window = desktop.open_window(browser, "Tum Hi Ho - YouTube - Google Chrome")
    return browser_window, launcher_window
