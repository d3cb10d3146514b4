"""_spotify_window, _is_playing_title and _now_playing on the simulated desktop."""
import pytest

import kiru_spotify
import sim
from simulated_desktop import desktop, spotify, uia_window  # noqa: F401  (fixtures)

SPOTIFY = r"C:\Users\kiru\AppData\Roaming\Spotify\Spotify.exe"


def test_spotify_window_is_found_behind_a_browser_and_the_launcher(spotify, desktop):
    browser, launcher = sim.add_other_windows(desktop)
    order = desktop.enum_windows()
    assert order.index(browser.handle) < order.index(spotify.window.handle)
    assert order.index(launcher.handle) < order.index(spotify.window.handle)
    assert kiru_spotify._spotify_window() == (spotify.window.handle, "Spotify Premium")


def test_no_spotify_window_when_it_is_not_running(desktop):
    sim.add_other_windows(desktop)
    sim.SpotifyApp(desktop, running=False)
    assert kiru_spotify._spotify_window() == (None, "")


def test_without_any_platform_there_is_no_window(desktop):
    desktop.uninstall()
    assert kiru_spotify._spotify_window() == (None, "")


@pytest.mark.parametrize("image, title, visible, class_name, found", [
    (SPOTIFY, "Arijit Singh - Tum Hi Ho", True, "Chrome_WidgetWin_1", True),
    (SPOTIFY, "meera\ud800 - Tum Hi Ho", True, "Chrome_WidgetWin_1", True),  # a lone surrogate comes back
    (r"C:\PROGRAM FILES\SPOTIFY.EXE", "Spotify Free", True, "Chrome_WidgetWin_1", True),
    ("Spotify", "Spotify Free", True, "Chrome_WidgetWin_1", True),
    (r"C:\Spotify\Spotify.exe", "", True, "Chrome_WidgetWin_1", False),
    (r"C:\Spotify\Spotify.exe", "Spotify Free", False, "Chrome_WidgetWin_1", False),
    (r"C:\Spotify\Spotify.exe", "Spotify Free", True, "Chrome_WidgetWin_0", False),
    (r"C:\Spotify\SpotifyLauncher.exe", "Spotify Free", True, "Chrome_WidgetWin_1", False),
    (r"C:\Spotify\Spotify.exe.old", "Spotify Free", True, "Chrome_WidgetWin_1", False),
])
def test_which_windows_qualify(desktop, image, title, visible, class_name, found):
    window = desktop.open_window(desktop.start_process(image), title, class_name=class_name, visible=visible)
    assert kiru_spotify._spotify_window() == ((window.handle, title) if found else (None, ""))


def test_of_two_qualifying_windows_the_first_enumerated_wins(desktop):
    first = desktop.open_window(desktop.start_process(SPOTIFY), "Spotify Premium")
    desktop.open_window(desktop.start_process(SPOTIFY), "Spotify Free", front=False)
    assert kiru_spotify._spotify_window() == (first.handle, "Spotify Premium")


def test_a_window_that_cannot_be_tested_is_skipped(desktop):
    spotify = desktop.open_window(desktop.start_process(SPOTIFY), "Spotify Premium")
    closing = desktop.open_window(desktop.start_process(SPOTIFY), "Spotify Free")
    closing.untestable = True
    gone = desktop.open_window(4242, "Spotify Free")  # its process is not there any more
    assert desktop.enum_windows()[:3] == [gone.handle, closing.handle, spotify.handle]
    assert kiru_spotify._spotify_window() == (spotify.handle, "Spotify Premium")


def test_an_enumeration_error_reaches_the_caller(spotify, desktop):
    desktop.enumeration_fails = True
    with pytest.raises(OSError, match="Access is denied"):
        kiru_spotify._spotify_window()


def test_an_interrupt_inside_a_window_test_is_not_swallowed(spotify, desktop, monkeypatch):
    def interrupted(handle):
        raise KeyboardInterrupt
    monkeypatch.setattr(desktop, "get_class_name", interrupted)
    with pytest.raises(KeyboardInterrupt):
        kiru_spotify._spotify_window()


@pytest.mark.parametrize("title, playing", [
    ("Arijit Singh - Tum Hi Ho", True),
    ("  Arijit Singh - Tum Hi Ho \u3000", True),
    ("\u3000Spotify - Web Player", False),  # the ideographic space is trimmed like any other
    ("Spotify Premium", False),
    ("Spotify - Web Player", False),
    ("SPOTIFY - Web Player", False),
    ("Artist-Song", False),
    ("", False),
    ("   ", False),
    (" - ", False),
    ("a - b", True),
])
def test_is_playing_title(title, playing):
    assert kiru_spotify._is_playing_title(title) is playing


@pytest.mark.parametrize("value, received", [(None, "None"), (b"a - b", "bytes"), (type("S", (str,), {})("a - b"), "S")])
def test_is_playing_title_takes_exactly_a_str(value, received):
    with pytest.raises(TypeError, match=rf"_is_playing_title\(\) argument 't' must be str, not {received}"):
        kiru_spotify._is_playing_title(value)


def groups_window(desktop, *names):
    root = sim.Element("Window", "Spotify", [sim.Element("Group", "", [sim.Element("Group", n)]) for n in names])
    return desktop.open_window(desktop.start_process(SPOTIFY), "Spotify Premium", root=root)


@pytest.mark.parametrize("names, text", [
    (["Now playing: Tum Hi Ho by Arijit Singh"], "Tum Hi Ho by Arijit Singh"),
    (["Top bar", "Now playing:   Kesariya  "], "Kesariya"),
    (["Now playing:\u3000Kesariya\u3000\u2029"], "Kesariya"),
    (["Now playing: Kesariya by meera\ud800"], "Kesariya by meera\ud800"),
    (["Now playing:", "Now playing: Kesariya"], ""),
    (["now playing: Kesariya"], ""),
    ([], ""),
])
def test_now_playing(desktop, names, text):
    assert kiru_spotify._now_playing(uia_window(desktop, groups_window(desktop, *names))) == text


def test_now_playing_is_empty_when_the_window_is_gone_or_unreadable(desktop):
    window = groups_window(desktop, "Now playing: Kesariya")
    win = uia_window(desktop, window)
    window.unreadable = True
    assert kiru_spotify._now_playing(win) == ""
    window.unreadable = False
    desktop.close_window(window)
    assert kiru_spotify._now_playing(win) == ""
    assert kiru_spotify._now_playing(None) == ""
