"""A Spotify-like desktop application on the simulated desktop.

It registers the `spotify:` link handler; a `spotify:search:` link brings its main window up
on the search page, which fills with result rows over time. Each row is a Group holding a
button "Play <title>", links (the title, the artists) and a data item with the kind label
("Song • Arijit Singh", "Album • 2019"). Invoking a row's play button starts the row after a
short delay: the window title becomes "Artist - Title" and the now-playing Group reads
"Now playing: ...". Misbehaviours can be switched on, one attribute each (see __init__).

The page is Chromium's (`page="chromium"`, sim/chromium.py): the web content is a document
under the window, nearly every element carries generated style classes as its class name,
and documents, text fields and text offer the Text pattern. `page="plain"` is the same page
without class names, Text patterns or document.
"""
import threading
import urllib.parse
from dataclasses import dataclass, field

from . import chromium
from .desktop import Element

SPOTIFY_EXE = r"C:\Users\kiru\AppData\Roaming\Spotify\Spotify.exe"
SPOTIFY_VERSION = "1.2.52.442"  # the executable's file version
IDLE_TITLE = "Spotify Premium"

# The generated style classes of Spotify's page, per kind of element (None: no class).
STYLE_CLASSES = {
    "row": "Box__BoxComponent-sc-y4nds-0 e-9640-box encore-base-set",
    "Button": "Button-sc-1dqy6lx-0 e-9640-button-tertiary--icon-only",
    "Hyperlink": "e-9640-text encore-text-body-medium encore-internal-color-text-base",
    "DataItem": "e-9640-text encore-text-body-small encore-internal-color-text-subdued",
    "Edit": "e-9640-form-input e-9640-baseline encore-text-body-medium",
    "Group": "main-view-container__scroll-node-child",
    "count": None,  # the count of the results: a bare element
    "results": None,
}

_KIND_LABEL = {"track": "Song", "album": "Album", "single": "Single", "ep": "EP", "artist": "Artist",
               "playlist": "Playlist", "podcast": "Podcast", "episode": "Episode"}


@dataclass
class Item:
    title: str
    artist: str = ""
    kind: str = "track"  # one of _KIND_LABEL's keys
    year: int = 2019
    links: list = field(default_factory=list)  # more link names after the title and artist
    play_button: bool = True  # False: the row shows no play button (its links follow the row before)

    @property
    def label(self):
        head = _KIND_LABEL.get(self.kind, self.kind.title())
        tail = self.artist if self.kind in ("track", "artist", "podcast", "episode") else str(self.year)
        return f"{head} • {tail or self.year}"

    @property
    def playing_title(self):
        return f"{self.artist} - {self.title}" if self.artist else self.title


DEFAULT_CATALOG = [
    Item("Tum Hi Ho", "Arijit Singh"),
    Item("Tum Hi Ho (Lofi Flip)", "Arijit Singh"),
    Item("Aashiqui 2", "Mithoon", kind="album", year=2013),
    Item("Tum Hi Ho - Unplugged", "Shreya Ghoshal"),
    Item("Arijit Singh", "Arijit Singh", kind="artist"),
    Item("Kesariya", "Arijit Singh"),
    Item("Kesariya (From Brahmastra)", "Pritam", kind="single", year=2022),
    Item("Channa Mereya", "Arijit Singh"),
    Item("Tum Se Hi", "Mohit Chauhan"),
    Item("Hi Ho Silver", "Jim Diamond"),
    Item("Despacito", "Luis Fonsi"),
    Item("Despacito (Remix)", "Luis Fonsi"),
    Item("Bollywood Love Songs", "Spotify", kind="playlist"),
    Item("Raabta", "Arijit Singh"),
]


class SpotifyApp:
    def __init__(self, desktop, catalog=None, running=True, installed=True, page="chromium"):
        if page not in ("chromium", "plain"):
            raise ValueError(f"page is 'chromium' or 'plain', not {page!r}")
        self.desktop = desktop
        self.page = page
        self.clock = desktop.clock
        self.catalog = list(catalog if catalog is not None else DEFAULT_CATALOG)
        self._lock = threading.RLock()

        # How the application behaves.
        self.launch_delay = 1.0             # seconds from the link to the window, when not running
        self.fill_steps = [(0.9, 3), (1.5, None)]  # (seconds after a search, rows shown; None: all)
        self.start_delay = 0.7              # seconds from a press to the track playing
        self.now_playing_format = "{title} by {artist}"
        self.results = None                 # None: search the catalog; else a list of Items or f(query)
        self.now_playing_area = True        # False: the now-playing Group has no name to read
        self.unnamed_button = False         # the search page shows an icon button without any name

        # Misbehaviours.
        self.logged_out = False             # the search page never fills
        self.ad_on_press = False            # an advertisement plays instead of the track
        self.press_does_nothing = False     # the free plan's limit: presses change nothing
        self.no_invoke = False              # play buttons lack the Invoke pattern (a click works)
        self.click_fails = False            # a mouse click raises too
        self.vanish_on_walk = set()         # rows whose elements vanish during the next full walk
        self.close_on_press = False         # the window closes just after a press
        self.unreadable = False             # the window's tree cannot be read

        # What happened, for tests and the demo.
        self.searches = []                  # (time, query)
        self.walks = []                     # times of full walks of the window
        self.presses = []                   # (time, "invoke" or "click", title)

        self.window = None
        self.query = None
        self._results = []
        self._shown = 0
        self._row_elements = {}
        self.playing = None
        self.advert = False
        self._process = desktop.start_process(SPOTIFY_EXE)
        desktop.file_versions[SPOTIFY_EXE] = SPOTIFY_VERSION
        if installed:
            desktop.register_link_handler("spotify", self._open_link)
        desktop.walk_listeners.append(self._on_walk)
        if running:
            self._open_window()

    # Driving it from a test or the demo.

    def play_now(self, item):
        """Plays `item` as if the user had started it before the command."""
        with self._lock:
            self.playing, self.advert = item, False
            self._render()

    def snapshot(self):
        """What the window shows: title, search text, visible row titles, now playing."""
        with self._lock:
            return {
                "open": self.window is not None,
                "title": self.window.title if self.window else "",
                "query": self.query,
                "rows": [item.title for item in self._results[:self._shown]],
                "now_playing": self._now_playing_text(),
            }

    def close(self):
        with self._lock:
            if self.window is not None:
                self.desktop.close_window(self.window)
                self.window = None

    # The application itself.

    def _open_window(self):
        with self._lock:
            if self.window is None:
                self.window = self.desktop.open_window(self._process, IDLE_TITLE)
                self._row_elements.clear()
            self._render()

    def _open_link(self, link):
        prefix = "spotify:search:"
        if not link.lower().startswith(prefix):
            return
        query = urllib.parse.unquote(link[len(prefix):])
        with self._lock:
            self.searches.append((self.clock.now(), query))
            delay = 0.0
            if self.window is None:
                delay = self.launch_delay
                self.clock.call_later(delay, self._open_window)
            if self.window is not None:
                self.desktop.raise_window(self.window)  # a link brings the application to the front
            self.query = query
            self._results = [] if self.logged_out else self._search(query)
            self._shown = 0
            self._row_elements.clear()
            if self.window is not None:
                self._render()
            generation = len(self.searches)
            for offset, count in self.fill_steps:
                self.clock.call_later(delay + offset, lambda c=count, g=generation: self._show(g, c))

    def _search(self, query):
        if callable(self.results):
            return list(self.results(query))
        if self.results is not None:
            return list(self.results)
        # Like the real search page: what matches first, then whatever else is popular.
        words = {w for w in query.lower().split() if w}
        matching = [item for item in self.catalog
                    if words & set(f"{item.title} {item.artist}".lower().replace("(", " ").replace(")", " ").split())]
        return (matching + [item for item in self.catalog if item not in matching])[:10]

    def _show(self, generation, count):
        with self._lock:
            if generation != len(self.searches):
                return  # a newer search replaced this page
            self._shown = len(self._results) if count is None else min(count, len(self._results))
            self._render()

    def _now_playing_text(self):
        if self.advert:
            return "Advertisement"
        if self.playing is None:
            return ""
        return self.now_playing_format.format(title=self.playing.title, artist=self.playing.artist)

    def _row(self, index, item):
        row = self._row_elements.get(index)
        if row is None:
            button = self._element("Button", f"Play {item.title}")
            button.on_invoke = None if self.no_invoke else (lambda: self._press(item, "invoke"))
            button.on_click = lambda: self._press(item, "click")
            names = [item.title] + ([item.artist] if item.artist else []) + list(item.links)
            head = [button] if item.play_button else []
            row = self._element("Group", "", head + [self._element("Hyperlink", n) for n in names] +
                                [self._element("DataItem", item.label)], style="row")
            self._row_elements[index] = row
        return row

    def _element(self, control_type, name="", children=(), style=None, **more):
        """An element of the page, with its style class on the Chromium page."""
        element = Element(control_type, name, children, **more)
        if self.page == "chromium":
            element.class_name = STYLE_CLASSES.get(style or control_type) or ""
        return element

    def _shown_title(self, idle_title):
        """The window's title: an advert's, the playing track's, or the idle one."""
        if self.advert:
            return "Advertisement"
        if self.playing is not None:
            return self.playing.playing_title
        return idle_title

    def _render(self):
        if self.window is None:
            return
        window = self.window
        window.title = self._shown_title(IDLE_TITLE)
        window.unreadable = self.unreadable
        element = self._element
        if self.page == "chromium":
            # A text field's name is its label; its Text pattern reads what is typed in it.
            search = element("Edit", "What do you want to play?", text=self.query or "")
        else:
            search = element("Edit", self.query or "What do you want to listen to?")
        top = element("Group", "Top bar", [element("Button", "Go back"), element("Hyperlink", "Home"), search])
        children = [top]
        if self.query is not None:
            page = [element("Text", "Songs"), element("DataItem", f"Songs • {len(self._results)}", style="count")]
            if self.unnamed_button:
                # An icon-only button, of a type the harvest reads: UI Automation answers no
                # name at all, not "".
                page.append(element("Button", None))
            if self._shown:
                page.append(element("Hyperlink", self._results[0].title))  # the "top result" card
            page += [self._row(i, item) for i, item in enumerate(self._results[:self._shown])]
            children.append(element("Group", "Search results", page, style="results"))
        playing = self._now_playing_text()
        bar = [element("Button", "Pause" if playing else "Play"), element("Button", "Next")]
        name = f"Now playing: {playing}" if playing and self.now_playing_area else ""
        children.append(element("Group", name, bar))
        if self.page == "chromium":
            children = [chromium.present(chromium.document(f"Spotify – {window.title}", children))]
        before = list(window.root.walk())
        window.root.name = window.title
        window.root.children = children
        # What the new page no longer shows has left the tree for UI Automation.
        kept = {id(element) for element in window.root.walk()}
        for element in before:
            if id(element) not in kept:
                element.alive = False
        for index in [index for index, row in self._row_elements.items() if not row.alive]:
            del self._row_elements[index]  # shown again later, a row is a new element

    def _press(self, item, how):
        with self._lock:
            if how == "click" and self.click_fails:
                raise RuntimeError("the click did not reach the window")
            self.presses.append((self.clock.now(), how, item.title))
            if self.close_on_press:
                self.clock.call_later(0.3, self.close)
                return
            if self.press_does_nothing or (self.playing is item and not self.advert):
                return
            self.clock.call_later(self.start_delay, lambda: self._start(item))

    def _start(self, item):
        with self._lock:
            if self.window is None:
                return
            if self.ad_on_press:
                self.advert = True
            else:
                self.playing, self.advert = item, False
            self._render()

    def _on_walk(self, window, elements):
        with self._lock:
            if window is not self.window:
                return
            self.walks.append(self.clock.now())
            if not self.vanish_on_walk:
                return
            for index in self.vanish_on_walk:
                row = self._row_elements.pop(index, None)
                if row is not None:
                    for element in [row, *row.walk()]:
                        element.alive = False
            self.vanish_on_walk = set()
            self._render()


def pad(spotify, elements):
    """Adds a side bar to the page until the window holds about `elements` elements (inside
    the document on the Chromium page)."""
    real_render = spotify._render

    def render():
        real_render()
        window = spotify.window
        if window is None:
            return
        missing = elements - sum(1 for _ in window.root.walk())
        groups = []
        while missing > 0:
            n = len(groups)
            groups.append(spotify._element("Group", f"Playlist {n}", [
                spotify._element("Hyperlink", f"Playlist {n}"), spotify._element("Button", f"More options for {n}")]))
            missing -= 3
        content = window.root.children[0] if spotify.page == "chromium" else window.root
        content.children.append(spotify._element("Group", "Your Library", groups))
    spotify._render = render
