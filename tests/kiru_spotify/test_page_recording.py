"""kiru_spotify._record_page and its replay (sim/replay.py): the modelled page recorded through
pywinauto's own code and replayed gives a play the same reply, debug listing and calls into
Spotify's process as the model; what a recording holds; and what the recorder and the replay
refuse."""
import builtins
import datetime
import json
import os

import pytest

import kiru_spotify as k
import sim
from sim import replay
from simulated_desktop import RECORDINGS, reset_keeper

E = sim.Element
KESARIYA = 5  # the catalog's song that plays while each page is recorded


@pytest.fixture(autouse=True)
def keeper_reset(monkeypatch):
    monkeypatch.delenv("KIRU_DEBUG", raising=False)
    monkeypatch.delenv("KIRU_TRACE", raising=False)
    reset_keeper()
    yield
    reset_keeper()


def new_desktop(uia_path="cached walks", pywinauto="0.6.9"):
    desktop = sim.Desktop(pywinauto=pywinauto)
    desktop.pywinauto_offers_iuia = uia_path == "cached walks"
    return desktop.install()


def searched_model(desktop, page="chromium", results=None, unnamed_button=False, padded_to=None):
    """The modelled Spotify showing the search for "tum hi ho", filled, while Kesariya plays.
    A later search shows its rows at once, as a replayed page does."""
    spotify = sim.SpotifyApp(desktop, page=page)
    spotify.results, spotify.unnamed_button = results, unnamed_button
    if padded_to:
        sim.spotify.pad(spotify, padded_to)
    sim.add_other_windows(desktop)
    spotify.play_now(spotify.catalog[KESARIYA])
    desktop.shell_open("spotify:search:tum%20hi%20ho")
    desktop.clock.sleep(2)
    spotify.fill_steps = [(0.0, None)]
    return spotify


def record(tmp_path, name="page", **model):
    desktop = new_desktop()
    try:
        searched_model(desktop, **model)
        path = tmp_path / f"{name}.json"
        count = k._record_page(path)
    finally:
        desktop.uninstall()
    return path, count


def played(desktop, spotify, setup, monkeypatch):
    """A play of "tum hi ho" with the debug listing: the reply, the listing, the calls into the
    process by operation, the time it took and what was pressed."""
    for name, value in setup.items():
        setattr(spotify, name, value)
    monkeypatch.setenv("KIRU_DEBUG", "1")
    printed = []
    # The listing goes through the host's print (pywinauto's logging keeps the real stdout).
    monkeypatch.setattr(builtins, "print", lambda *args, **kwargs: printed.append(args[0]))
    desktop.uia_calls.reset()
    start = desktop.clock.now()
    answer = k.play("tum hi ho")
    monkeypatch.undo()
    return {"reply": answer, "listing": "".join(printed).splitlines(),
            "calls": desktop.uia_calls.by_operation(), "seconds": desktop.clock.now() - start,
            "presses": [(how, title) for _, how, title in spotify.presses]}


MODELS = {
    "Chromium's page": {},
    "the page without class names": {"page": "plain"},
    "odd rows": {"results": [sim.Item("Tum Hi Ho", "Arijit Singh"),
                             sim.Item("Aashiqui 2", "Mithoon", kind="album"),
                             sim.Item("Radio", "Spotify", kind="playlist", play_button=False),
                             sim.Item("x"), sim.Item("Now"), sim.Item("Arijit Singh", "Arijit Singh", kind="artist")],
                 "unnamed_button": True},
    "1,500 elements": {"results": None, "padded_to": 1500},
}


@pytest.mark.parametrize("uia_path", ["cached walks", "pywinauto's calls"])
@pytest.mark.parametrize("model", MODELS)
@pytest.mark.parametrize("setup", [{}, {"no_invoke": True}, {"ad_on_press": True}],
                         ids=["played", "clicked", "advert"])
def test_a_play_on_the_replayed_recording_is_the_play_on_the_model(tmp_path, monkeypatch, uia_path, model,
                                                                   setup):
    path, count = record(tmp_path, **MODELS[model])
    outcomes = []
    for replayed in (False, True):
        desktop = new_desktop(uia_path)
        try:
            if replayed:
                spotify = sim.ReplayedSpotify(desktop, path)
                sim.add_other_windows(desktop)
            else:
                spotify = searched_model(desktop, **MODELS[model])
            outcomes.append(played(desktop, spotify, setup, monkeypatch))
        finally:
            desktop.uninstall()
    on_model, on_replay = outcomes
    assert on_replay == on_model
    assert on_model["listing"] and on_model["calls"] and on_model["presses"][0][1] == "Tum Hi Ho"
    assert on_model["reply"]["ok"] is not setup.get("ad_on_press", False)


@pytest.mark.parametrize("model", MODELS)
def test_a_replay_recorded_again_is_the_same_recording(tmp_path, model):
    path, count = record(tmp_path, **MODELS[model])
    desktop = new_desktop()
    try:
        sim.ReplayedSpotify(desktop, path)
        again = tmp_path / "again.json"
        assert k._record_page(again) == count
    finally:
        desktop.uninstall()
    first, second = (json.loads(p.read_text(encoding="utf-8")) for p in (path, again))
    first.pop("recorded_at"), second.pop("recorded_at")
    assert second == first


def model_tree(element):
    return {"control_type": element.control_type, "name": element.name, "class_name": element.class_name,
            "invoke": element.on_invoke is not None, "text": element.text,
            "children": [model_tree(child) for child in element.children]}


@pytest.mark.parametrize("pywinauto", ["0.6.9", "0.6.8"])
def test_the_recording_holds_the_window_and_its_tree_and_no_handle(tmp_path, pywinauto):
    desktop = new_desktop(pywinauto=pywinauto)
    try:
        spotify = searched_model(desktop, unnamed_button=True)
        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        count = k._record_page(str(tmp_path / "page.json"))
        after = datetime.datetime.now(datetime.timezone.utc)
        window = spotify.window
        tree = [model_tree(child) for child in window.root.children]
        size = sum(1 for _ in window.root.walk())
    finally:
        desktop.uninstall()
    text = (tmp_path / "page.json").read_text(encoding="utf-8")
    recording = json.loads(text)
    assert list(recording) == ["format", "version", "recorded_at", "versions", "window", "elements"]
    assert (recording["format"], recording["version"]) == ("kiru_spotify page recording", 1)
    assert before <= datetime.datetime.fromisoformat(recording["recorded_at"]) <= after
    assert recording["versions"] == {"pywinauto": pywinauto, "spotify": sim.spotify.SPOTIFY_VERSION}
    # The executable's name without the folders, which name the user.
    assert recording["window"] == {"title": "Arijit Singh - Kesariya", "class_name": "Chrome_WidgetWin_1",
                                   "process": "Spotify.exe"}
    assert recording["elements"] == tree and count == size
    assert None in [element.name for element in replay.load_recording(tmp_path / "page.json").walk()]
    assert "Song • Arijit Singh" in text  # UTF-8 text, not escapes
    numbers = [value for value in _values(recording) if isinstance(value, int) and not isinstance(value, bool)]
    assert numbers == [1] and str(window.handle) not in text and hex(window.handle)[2:] not in text.lower()


def test_a_name_without_a_utf8_form_is_written_escaped_and_read_back_as_it_was(tmp_path):
    desktop = new_desktop()
    try:
        root = E("Window", "Spotify Premium", [E("Button", "Play Tum \ud800 Hi Ho"), E("Hyperlink", "तुम ही हो")])
        desktop.open_window(desktop.start_process(sim.spotify.SPOTIFY_EXE), "Spotify Premium", root=root)
        k._record_page(tmp_path / "page.json")
    finally:
        desktop.uninstall()
    assert (tmp_path / "page.json").read_bytes().isascii()
    assert [element.name for element in replay.load_recording(tmp_path / "page.json").walk()] == [
        "Play Tum \ud800 Hi Ho", "तुम ही हो"]


def _values(value):
    if isinstance(value, dict):
        for item in value.values():
            yield from _values(item)
    elif isinstance(value, list):
        for item in value:
            yield from _values(item)
    else:
        yield value


def test_the_page_is_walked_in_the_screen_reader_scope_with_com_paired(tmp_path):
    desktop = new_desktop()
    try:
        spotify = searched_model(desktop)
        flag_while_walked = []
        desktop.walk_listeners.append(lambda window, elements: flag_while_walked.append(desktop.screen_reader))
        desktop.com_calls.clear()
        before = len(spotify.walks)
        k._record_page(tmp_path / "page.json")
        assert flag_while_walked and all(flag_while_walked)
        # Walked until two walks running listed as many elements.
        assert len(spotify.walks) - before == 2
        assert [kind for kind, _ in desktop.com_calls] == ["init", "uninit"]
        assert k._sr_state["on"] is True and k._sr_state["timer"].is_alive()
    finally:
        desktop.uninstall()


def test_a_page_still_filling_is_recorded_once_it_settles(tmp_path):
    desktop = new_desktop()
    try:
        spotify = sim.SpotifyApp(desktop)
        spotify.fill_steps = [(0.3, 3), (0.9, 6), (1.5, None)]
        desktop.shell_open("spotify:search:tum%20hi%20ho")
        k._record_page(tmp_path / "page.json")
    finally:
        desktop.uninstall()
    rows = replay.recorded_rows(replay.load_recording(tmp_path / "page.json"))
    assert [item.title for _, item in rows] == [item.title for item in spotify._results]


def chain(depth):
    """A Spotify window whose page is a chain of groups `depth` levels below the window."""
    element = E("Button", "Play Tum Hi Ho")
    for _ in range(depth - 1):
        element = E("Group", "", [element])
    return element


@pytest.mark.parametrize("page, refused", [
    (lambda: [chain(replay.MAX_DEPTH)], None),
    (lambda: [chain(replay.MAX_DEPTH + 1)], f"more than {replay.MAX_DEPTH} levels deep"),
    (lambda: [E("Text", str(n)) for n in range(replay.MAX_ELEMENTS + 1)],
     f"more than the {replay.MAX_ELEMENTS} a recording may hold"),
], ids=["at the depth limit", "deeper", "larger"])
def test_the_recorder_keeps_to_the_limits_the_replay_reads(tmp_path, page, refused):
    desktop = new_desktop()
    target = tmp_path / "page.json"
    try:
        root = E("Window", "Spotify Premium", page())
        desktop.open_window(desktop.start_process(sim.spotify.SPOTIFY_EXE), "Spotify Premium", root=root)
        if refused is None:
            k._record_page(target)
        else:
            with pytest.raises(RuntimeError, match=refused):
                k._record_page(target)
    finally:
        desktop.uninstall()
    if refused is None:
        assert max(depth for depth in _depths(replay.load_recording(target).elements)) == replay.MAX_DEPTH
    else:
        assert os.listdir(tmp_path) == []


def _depths(elements, depth=1):
    for element in elements:
        yield depth
        yield from _depths(element.children, depth + 1)


@pytest.mark.parametrize("setup, error, text", [
    (lambda desktop: setattr(desktop, "platform", "linux"), RuntimeError, "recorded on Windows"),
    (lambda desktop: None, RuntimeError, "no Spotify window is open"),
    (lambda desktop: setattr(searched_model(desktop), "unreadable", True) or desktop.shell_open("spotify:search:x"),
     RuntimeError, "cannot be read through UI Automation"),
    (lambda desktop: setattr(desktop, "pywinauto_offers_iuia", False) or searched_model(desktop), RuntimeError,
     "pywinauto offers no UI Automation object"),
], ids=["not Windows", "no Spotify", "unreadable tree", "no UI Automation object"])
def test_what_the_recorder_refuses_leaves_the_file_there_was(tmp_path, setup, error, text):
    target = tmp_path / "page.json"
    target.write_text("the recording before", encoding="utf-8")
    desktop = new_desktop()
    try:
        setup(desktop)
        with pytest.raises(error, match=text):
            k._record_page(target)
        assert all(depth == 0 for depth in desktop.com_depth.values())
    finally:
        desktop.uninstall()
    assert os.listdir(tmp_path) == ["page.json"] and target.read_text(encoding="utf-8") == "the recording before"


def test_a_file_that_cannot_be_written_fails_with_its_error_and_leaves_nothing(tmp_path):
    desktop = new_desktop()
    try:
        searched_model(desktop)
        with pytest.raises(FileNotFoundError):
            k._record_page(tmp_path / "missing" / "page.json")
        with pytest.raises(TypeError):
            k._record_page(None)
    finally:
        desktop.uninstall()
    assert os.listdir(tmp_path) == []


# What the replay refuses

GOOD = os.path.join(RECORDINGS, "odd-rows.json")


def good():
    with open(GOOD, encoding="utf-8") as file:
        return json.load(file)


def edited(edit):
    recording = good()
    edit(recording)
    return json.dumps(recording).encode()


def nested(levels):
    element = {"control_type": "Group", "name": "", "class_name": "", "invoke": False, "text": None, "children": []}
    top = element
    for _ in range(levels - 1):
        child = dict(element, children=[])
        element["children"].append(child)
        element = child
    return top


def deeply_nested(levels):
    """A recording's text whose elements nest `levels` deep, past what json.dumps writes."""
    head = good()
    head.pop("elements")
    element = '{"control_type": "Group", "name": "", "class_name": "", "invoke": false, "text": null, "children": ['
    return (json.dumps(head)[:-1] + ', "elements": [' + element * levels + "]}" * levels + "]}").encode()


def first_element(recording):
    return recording["elements"][0]


@pytest.mark.parametrize("content, problem", [
    (None, "cannot be read"),
    (b"\xff\xfe{}", "is not UTF-8 text"),
    (b'{"format": "kiru_spotify page recording", ', "is not JSON"),
    (b"[]", "is not a kiru_spotify page recording"),
    (edited(lambda r: r.update(format="a page")), "is not a kiru_spotify page recording"),
    (edited(lambda r: r.update(version=2)), "is of version 2; this replay reads version 1"),
    (edited(lambda r: r.update(version=True)), "is of version True"),
    (edited(lambda r: r.pop("version")), "the recording has no 'version'"),
    (edited(lambda r: r.pop("elements")), "the recording has no 'elements'"),
    (edited(lambda r: r["window"].pop("process")), "window has no 'process'"),
    (edited(lambda r: r["versions"].pop("spotify")), "versions has no 'spotify'"),
    (edited(lambda r: first_element(r).pop("invoke")), "elements[0] has no 'invoke'"),
    (edited(lambda r: first_element(r)["children"][1].update(pattern="Invoke")),
     "elements[0].children[1] has unknown fields 'pattern'"),
    (edited(lambda r: first_element(r).update(invoke="yes")), "elements[0].invoke is str, not bool"),
    (edited(lambda r: first_element(r).update(name=3)), "elements[0].name is int, not str or null"),
    (edited(lambda r: first_element(r).update(children={})), "elements[0].children is dict, not list"),
    (edited(lambda r: r["elements"].append("Button")), "elements[1] is str, not an object"),
    (edited(lambda r: first_element(r).update(control_type="Knob")), "'Knob' is no UI Automation control type"),
    (edited(lambda r: r.update(elements=[nested(replay.MAX_DEPTH + 1)])),
     f"is {replay.MAX_DEPTH + 1} levels deep, deeper than the {replay.MAX_DEPTH}"),
    (deeply_nested(2000), f"nested deeper than the {replay.MAX_DEPTH} levels"),
    (edited(lambda r: r.update(elements=[nested(1)] * (replay.MAX_ELEMENTS + 1))),
     f"more than {replay.MAX_ELEMENTS} elements"),
    ("large", f"more than the {replay.MAX_BYTES} a recording may have"),
], ids=lambda value: value if isinstance(value, str) and len(value) < 50 else None)
def test_a_file_not_in_the_format_is_refused_naming_it_and_what_is_wrong(tmp_path, content, problem):
    path = tmp_path / "recording.json"
    if content == "large":
        with open(path, "wb") as file:
            file.truncate(replay.MAX_BYTES + 1)
    elif content is not None:
        path.write_bytes(content)
    desktop = new_desktop()
    try:
        with pytest.raises(sim.RecordingError) as refused:
            sim.ReplayedSpotify(desktop, path)
        # Nothing of it reaches the desktop: no window, no link handler, no process.
        assert desktop.top_level_windows() == [] and desktop.link_handlers == {} and desktop._processes == {}
    finally:
        desktop.uninstall()
    assert str(refused.value).startswith(f"{path}: ") and problem in str(refused.value)


def test_the_limits_of_the_replay_hold_at_their_values(tmp_path):
    path = tmp_path / "recording.json"
    path.write_bytes(edited(lambda r: r.update(elements=[nested(replay.MAX_DEPTH)] + [nested(1)] * (
        replay.MAX_ELEMENTS - replay.MAX_DEPTH))))
    assert sum(1 for _ in replay.load_recording(path).walk()) == replay.MAX_ELEMENTS


@pytest.mark.parametrize("setting, value", [("results", [sim.Item("x")]), ("logged_out", True),
                                            ("unnamed_button", True), ("vanish_on_walk", {0}),
                                            ("fill_steps", [(0.3, 3)])])
def test_a_setting_that_changes_the_page_is_refused_on_a_replay(setting, value):
    desktop = new_desktop()
    try:
        spotify = sim.ReplayedSpotify(desktop, GOOD)
        setattr(spotify, setting, value)
        assert k.play("tum hi ho")["message"] == (
            f"❌ Spotify error: NotImplementedError: {setting} changes the page, which is the recording on a "
            "replayed page")
    finally:
        desktop.uninstall()
