"""_collect: result rows read out of the window's element tree."""
import subprocess
import sys

import pytest

import kiru_spotify
import sim
from build_paths import BUILD_PYTHON
from simulated_desktop import desktop, spotify, uia_window  # noqa: F401  (fixtures)

E = sim.Element


def harvest(desktop, *elements):
    root = E("Window", "Spotify Premium", [E("Group", "", list(elements))])
    window = desktop.open_window(desktop.start_process("Spotify.exe"), "Spotify Premium", root=root)
    return kiru_spotify._collect(uia_window(desktop, window))


def summary(rows):
    return [(r["title"], r["type"], r["pos"], r["links"]) for r in rows]


def test_rows_keys_and_the_pressed_element(desktop):
    button = E("Button", "Play Tum Hi Ho")
    rows = harvest(desktop, button, E("Hyperlink", "Arijit Singh"))
    assert list(rows[0]) == ["title", "el", "type", "pos", "links"]
    assert rows[0]["el"].element_info.element.sim_element is button


@pytest.mark.parametrize("elements, rows", [
    ([E("Button", "Play Tum Hi Ho")], [("Tum Hi Ho", "track", 0, [])]),
    ([E("Button", "Play    Tum Hi Ho  ")], [("Tum Hi Ho", "track", 0, [])]),
    ([E("Button", "Play Now"), E("Button", "Play Nowhere Man"), E("Button", "Play x"), E("Button", "play Tum"),
      E("Button", "Play xy")], [("xy", "track", 0, [])]),
    ([E("Hyperlink", "Before"), E("DataItem", "Album • 2019"), E("Button", "Play A"), E("Button", "Play Bb"),
      E("Hyperlink", "Bb"), E("Hyperlink", "Artist")], [("Bb", "track", 0, ["Artist"])]),
    ([E("Button", "Play Song"), *[E("Hyperlink", f"L{i}") for i in range(8)]],
     [("Song", "track", 0, [f"L{i}" for i in range(6)])]),
    ([E("Button", "Play One"), E("DataItem", "Album • 2019"), E("DataItem", "Playlist • x"),
      E("Button", "Play Two"), E("DataItem", "Song • Arijit"), E("DataItem", "Single • 2019"),
      E("Button", "Play Three"), E("DataItem", "EP • Arijit Singh"),
      E("Button", "Play Four"), E("DataItem", "  PROFILE  • Followers"),
      E("Button", "Play Five"), E("DataItem", "Episode • Show"), E("DataItem", "Album"),
      E("Button", "Play Six"), E("DataItem", "Artist"), E("Text", "Artist • x"), E("Hyperlink", "Artist • x")],
     [("One", "album", 0, []), ("Two", "album", 1, []), ("Three", "album", 2, []), ("Four", "artist", 3, []),
      ("Five", "podcast", 4, []), ("Six", "track", 5, ["Artist • x"])]),
    ([E("Text", "No results"), E("Hyperlink", "Home")], []),
    ([], []),
    ([E("Button", "Play Kesariya", [E("Hyperlink", ""), E("Hyperlink", "Kesariya"), E("Hyperlink", "Pritam")])],
     [("Kesariya", "track", 0, ["Pritam"])]),
])
def test_rows_of_a_page(desktop, elements, rows):
    assert summary(harvest(desktop, *elements)) == rows


def test_rows_of_the_simulated_search_page(spotify, desktop):
    spotify.results = [sim.Item("Tum Hi Ho", "Arijit Singh"), sim.Item("Aashiqui 2", "Mithoon", kind="album"),
                       sim.Item("Arijit Singh", "Arijit Singh", kind="artist")]
    desktop.shell_open("spotify:search:tum%20hi%20ho")
    desktop.clock.advance(2)
    rows = kiru_spotify._collect(uia_window(desktop, spotify.window))
    assert summary(rows) == [("Tum Hi Ho", "track", 0, ["Arijit Singh"]), ("Aashiqui 2", "album", 1, ["Mithoon"]),
                             ("Arijit Singh", "artist", 2, [])]


def test_elements_that_vanish_during_the_walk_are_skipped(spotify, desktop):
    spotify.results = [sim.Item(f"Song {i}", "Singer") for i in range(4)]
    spotify.vanish_on_walk = {1, 2}
    desktop.shell_open("spotify:search:song")
    desktop.clock.advance(2)
    rows = kiru_spotify._collect(uia_window(desktop, spotify.window))
    assert summary(rows) == [("Song 0", "track", 0, ["Singer"]), ("Song 3", "track", 1, ["Singer"])]


def test_an_unreadable_tree_gives_no_rows_and_a_closed_window_raises(spotify, desktop):
    # pywinauto's descendants() answers [] when the search fails; resolving a window whose
    # handle is gone raises UI Automation's own error at once.
    win = uia_window(desktop, spotify.window)
    spotify.window.unreadable = True
    assert kiru_spotify._collect(win) == []
    spotify.close()
    start = desktop.clock.now()
    with pytest.raises(Exception) as raised:
        kiru_spotify._collect(win)
    assert type(raised.value).__name__ == "COMError" and raised.value.hresult == -2147220991
    assert desktop.clock.now() == start  # no retry


def test_a_name_that_is_not_text_raises(desktop):
    with pytest.raises(TypeError, match="must be str, not int"):
        harvest(desktop, E("Button", "Play A b"), E("Hyperlink", 7))


def test_a_link_name_is_kept_as_the_element_gave_it(desktop):
    class Name(str):
        pass
    rows = harvest(desktop, E("Button", "Play Tum"), E("Hyperlink", Name("Arijit")))
    assert type(rows[0]["links"][0]) is Name and type(rows[0]["title"]) is str


# Host code run during the walk (here an element's window_text) reaches the row being built
# through gc.get_referrers and changes its links. Each case runs in its own interpreter, so
# that a crash fails the case instead of ending the run.
MUTATING_WALK = r"""
import gc, sys
sys.path.insert(0, {build!r})
import kiru_spotify


class Info:
    def __init__(self, control_type):
        self.control_type = control_type


class Element:
    def __init__(self, control_type, name, on_read=None):
        self.element_info = Info(control_type)
        self.name = name
        self.on_read = on_read

    def window_text(self):
        if self.on_read:
            self.on_read()
        return self.name


play = Element("Button", "Play Tum Hi Ho")


def change_links():
    for row in gc.get_referrers(play):
        if isinstance(row, dict) and "links" in row:
            {change}


class Window:
    def descendants(self):
        return [play, Element("Hyperlink", "Arijit Singh", change_links)]


try:
    print(kiru_spotify._collect(Window())[0]["links"])
except Exception as error:
    print(type(error).__name__, error)
"""


@pytest.mark.parametrize("change, outcome", [
    ('del row["links"]', "KeyError 'links'"),
    ('row["links"] = 5', "TypeError row links must be list, not int"),
    ('row["links"] = ("x",)', "TypeError row links must be list, not tuple"),
    ('row["links"] = ["Mithoon"]', "['Mithoon', 'Arijit Singh']"),
    ("row.clear()", "KeyError 'links'"),
])
def test_links_changed_by_host_code_during_the_walk(change, outcome):
    done = subprocess.run([sys.executable, "-c", MUTATING_WALK.format(build=BUILD_PYTHON, change=change)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr}"
    assert done.stdout.strip() == outcome


class Info:
    def __init__(self, control_type):
        self.control_type = control_type


class HostElement:
    """An element of the host's own making; `on_read` runs while the walk reads its name."""

    def __init__(self, control_type, name, on_read=None):
        self.element_info = Info(control_type)
        self.name = name
        self.on_read = on_read

    def window_text(self):
        if self.on_read:
            self.on_read()
        return self.name


class HostWindow:
    def __init__(self, elements):
        self.elements = elements

    def descendants(self):
        return self.elements() if callable(self.elements) else self.elements


def test_the_walk_reads_the_element_list_as_it_goes():
    elements = []
    elements += [HostElement("Button", "Play Tum Hi Ho", elements.clear), HostElement("Hyperlink", "Arijit")]
    assert summary(kiru_spotify._collect(HostWindow(elements))) == [("Tum Hi Ho", "track", 0, [])]

    elements = [HostElement("Button", "Play Tum Hi Ho")]
    elements[0].on_read = lambda: elements.append(HostElement("Hyperlink", "Arijit"))
    assert summary(kiru_spotify._collect(HostWindow(elements))) == [("Tum Hi Ho", "track", 0, ["Arijit"])]

    read = []

    def listed():
        yield HostElement("Button", "Play Tum Hi Ho", lambda: read.append("button"))
        raise LookupError("the tree changed")

    with pytest.raises(LookupError, match="the tree changed"):
        kiru_spotify._collect(HostWindow(listed))
    assert read == ["button"]
