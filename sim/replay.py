"""A recorded Spotify page (kiru_spotify._record_page, docs/recording-spotify.md) replayed as
the simulated Spotify window.

    recording = sim.load_recording("tests/kiru_spotify/recordings/search-page.json")
    spotify = sim.ReplayedSpotify(desktop, recording)

The window shows the recorded tree as UI Automation gave it: each element's control type,
name, class name, Invoke pattern and Text pattern with its text, its children in order; the
window's title, class and process name are the recorded ones. From the moment the window
opens the page is the recording: a search changes nothing on it (it is the answer to the
search it was recorded on), and it does not fill over time.

What a recording cannot hold is scripted as sim/spotify.py scripts it (the same attributes:
start_delay, now_playing_format, now_playing_area and the press misbehaviours): an element
that offers the Invoke pattern and whose name begins with "Play " is a row's play button,
titled by the rest of its name; its artist is the link after the title's own link, or the
first link that is not the title (the row's links: those after its button, up to the next
play button). Pressing it starts
that row: the window title becomes "Artist - Title" and the now-playing area, the first
Group whose recorded name begins with "Now playing:", reads the track (a recording without
one has no area to show it in). Of the model's page settings, what changes the page itself
(results, catalog, fill_steps, logged_out, unnamed_button, vanish_on_walk) is refused.

A file that is not a recording in this format is refused whole with RecordingError, which
names the file and what is wrong: not UTF-8 JSON, another format or version, a missing,
unknown or mistyped field, or beyond the limits below (which kiru_spotify's recorder keeps).
"""
import json
import ntpath
import os
from dataclasses import dataclass

from . import uia_com
from .desktop import Element
from .spotify import SPOTIFY_EXE, Item, SpotifyApp

FORMAT = "kiru_spotify page recording"
VERSION = 1
MAX_ELEMENTS = 20000
MAX_DEPTH = 128  # levels below the window
MAX_BYTES = 32 * 1024 * 1024

PLAY_PREFIX = "Play "
NOW_PLAYING_PREFIX = "Now playing:"

_ELEMENT_FIELDS = {"control_type": (str,), "name": (str, type(None)), "class_name": (str, type(None)),
                   "invoke": (bool,), "text": (str, type(None)), "children": (list,)}
_TOP_FIELDS = {"format": (str,), "version": (int,), "recorded_at": (str,), "versions": (dict,),
               "window": (dict,), "elements": (list,)}
_VERSION_FIELDS = {"pywinauto": (str, type(None)), "spotify": (str, type(None))}
_WINDOW_FIELDS = {"title": (str,), "class_name": (str,), "process": (str,)}


class RecordingError(ValueError):
    """A file that is not a page recording this replay reads."""

    def __init__(self, path, problem):
        super().__init__(f"{path}: {problem}")
        self.path, self.problem = path, problem


@dataclass(frozen=True)
class RecordedElement:
    control_type: str  # "" where pywinauto had no name for the type
    name: object       # str, or None where UI Automation gave no name
    class_name: object
    invoke: bool
    text: object       # the Text pattern's text; None: no Text pattern
    children: tuple


@dataclass(frozen=True)
class Recording:
    path: str
    recorded_at: str
    versions: dict
    title: str
    class_name: str
    process: str
    elements: tuple  # the window's children

    def walk(self):
        """Every element in tree order: each before its children."""
        stack = list(reversed(self.elements))
        while stack:
            element = stack.pop()
            yield element
            stack.extend(reversed(element.children))


def _fields(path, where, record, fields):
    if not isinstance(record, dict):
        raise RecordingError(path, f"{where} is {type(record).__name__}, not an object")
    missing = [name for name in fields if name not in record]
    if missing:
        raise RecordingError(path, f"{where} has no {', '.join(repr(name) for name in missing)}")
    unknown = sorted(set(record) - set(fields))
    if unknown:
        raise RecordingError(path, f"{where} has unknown fields {', '.join(repr(name) for name in unknown)}")
    for name, types in fields.items():
        # A truth value is no number here (bool is a subclass of int).
        if not isinstance(record[name], types) or (isinstance(record[name], bool) and bool not in types):
            kinds = " or ".join("null" if kind is type(None) else kind.__name__ for kind in types)
            raise RecordingError(path, f"{where}.{name} is {type(record[name]).__name__}, not {kinds}")


def _elements(path, records):
    """The tree, checked whole and built without recursion; nothing of it is kept on a fault."""
    built = {}  # id of a record -> its element
    count = 0
    # (record, where it is, its depth below the window)
    stack = [(record, f"elements[{n}]", 1) for n, record in enumerate(records)]
    order = []
    while stack:
        record, where, depth = stack.pop()
        count += 1
        if count > MAX_ELEMENTS:
            raise RecordingError(path, f"more than {MAX_ELEMENTS} elements, more than a recording may hold")
        if depth > MAX_DEPTH:
            raise RecordingError(path, f"{where} is {depth} levels deep, deeper than the {MAX_DEPTH} a recording "
                                       "may be")
        _fields(path, where, record, _ELEMENT_FIELDS)
        if record["control_type"] and record["control_type"] not in uia_com.CONTROL_TYPE_IDS:
            raise RecordingError(path, f"{where}.control_type {record['control_type']!r} is no UI Automation "
                                       "control type")
        order.append(record)
        stack.extend((child, f"{where}.children[{n}]", depth + 1) for n, child in enumerate(record["children"]))
    for record in reversed(order):  # children before their parents
        built[id(record)] = RecordedElement(
            record["control_type"], record["name"], record["class_name"], record["invoke"], record["text"],
            tuple(built[id(child)] for child in record["children"]))
    return tuple(built[id(record)] for record in records)


def load_recording(path):
    """The recording in the file at `path`, checked whole; RecordingError where it is not one."""
    path = os.fspath(path)
    try:
        size = os.path.getsize(path)
        if size > MAX_BYTES:
            raise RecordingError(path, f"{size} bytes, more than the {MAX_BYTES} a recording may have")
        with open(path, "rb") as file:
            data = file.read(MAX_BYTES + 1)
    except OSError as error:
        raise RecordingError(path, f"cannot be read ({error.strerror or error})") from error
    try:
        top = json.loads(data.decode("utf-8"))
    except UnicodeDecodeError as error:
        raise RecordingError(path, f"is not UTF-8 text ({error.reason} at byte {error.start})") from None
    except RecursionError:
        raise RecordingError(path, f"is nested deeper than the {MAX_DEPTH} levels a recording may be") from None
    except ValueError as error:
        raise RecordingError(path, f"is not JSON ({error})") from None
    if not isinstance(top, dict) or top.get("format") != FORMAT:
        raise RecordingError(path, f"is not a {FORMAT}")
    if "version" not in top:
        raise RecordingError(path, "the recording has no 'version'")
    if top["version"] != VERSION or isinstance(top["version"], bool):
        raise RecordingError(path, f"is of version {top.get('version')!r}; this replay reads version {VERSION}")
    _fields(path, "the recording", top, _TOP_FIELDS)
    _fields(path, "versions", top["versions"], _VERSION_FIELDS)
    _fields(path, "window", top["window"], _WINDOW_FIELDS)
    window = top["window"]
    return Recording(path, top["recorded_at"], dict(top["versions"]), window["title"], window["class_name"],
                     window["process"], _elements(path, top["elements"]))


def is_play_button(element):
    return element.invoke and isinstance(element.name, str) and element.name.startswith(PLAY_PREFIX)


def recorded_rows(recording):
    """(play button, Item) of each row the recording's play buttons make, in tree order."""
    rows = []
    links = None
    for element in recording.walk():
        if is_play_button(element):
            links = []
            rows.append((element, links))
        elif links is not None and element.control_type == "Hyperlink" and isinstance(element.name, str):
            links.append(element.name)
    made = []
    for button, names in rows:
        title = button.name[len(PLAY_PREFIX):].strip()
        # The title's own link comes first, the artist's after it.
        artist = names[1] if names[:1] == [title] and len(names) > 1 else next(
            (name for name in names if name != title), "")
        made.append((button, Item(title, artist)))
    return made


class ReplayedSpotify(SpotifyApp):
    """The Spotify application whose window shows a recorded page (see the module's text)."""

    _PAGE_SETTINGS = {"results": None, "logged_out": False, "unnamed_button": False, "vanish_on_walk": set(),
                      "fill_steps": [], "catalog": []}

    def __init__(self, desktop, recording, running=True, installed=True):
        self.recording = recording if isinstance(recording, Recording) else load_recording(recording)
        self._page = None
        super().__init__(desktop, catalog=[], running=False, installed=installed)
        self.page = "recorded"
        self.fill_steps = []
        executable = ntpath.join(ntpath.dirname(SPOTIFY_EXE), self.recording.process)
        self._process = desktop.start_process(executable)
        if self.recording.versions["spotify"] is None:
            desktop.file_versions.pop(executable, None)
        else:
            desktop.file_versions[executable] = self.recording.versions["spotify"]
        self._rows = recorded_rows(self.recording)
        self.items = [item for _, item in self._rows]
        if running:
            self._open_window()

    def _build(self):
        """The page's elements from the recording, made anew each time the window opens."""
        press_of = {id(button): item for button, item in self._rows}
        self._buttons = []
        self._area = None
        self._area_name = None

        def make(recorded):
            element = Element(recorded.control_type or "Custom", recorded.name,
                              [make(child) for child in recorded.children],
                              class_name=recorded.class_name, text=recorded.text)
            item = press_of.get(id(recorded))
            if item is not None:
                element.on_click = lambda item=item: self._press(item, "click")
                self._buttons.append((element, item))
            elif recorded.invoke:
                element.on_invoke = lambda: None  # offered, and nothing that a play presses
            if (self._area is None and recorded.control_type == "Group" and isinstance(recorded.name, str)
                    and recorded.name.startswith(NOW_PLAYING_PREFIX)):
                self._area, self._area_name = element, recorded.name
            return element
        self._page = [make(element) for element in self.recording.elements]

    def _search(self, query):
        return list(self.items)

    def _open_window(self):
        with self._lock:
            if self.window is None:
                self.window = self.desktop.open_window(self._process, self.recording.title,
                                                       class_name=self.recording.class_name)
                self._build()
            self._render()

    def _check_settings(self):
        for name, default in self._PAGE_SETTINGS.items():
            if getattr(self, name) != default:
                raise NotImplementedError(f"{name} changes the page, which is the recording on a replayed page")

    def _render(self):
        if self.window is None or self._page is None:
            return
        self._check_settings()
        window = self.window
        window.title = self._shown_title(self.recording.title)
        window.root.name = window.title
        window.unreadable = self.unreadable
        if self._area is not None:
            if not self.now_playing_area:
                self._area.name = ""
            elif self.advert or self.playing is not None:
                self._area.name = f"{NOW_PLAYING_PREFIX} {self._now_playing_text()}"
            else:
                self._area.name = self._area_name
        for button, item in self._buttons:
            button.on_invoke = None if self.no_invoke else (lambda item=item: self._press(item, "invoke"))
        window.root.children = self._page
