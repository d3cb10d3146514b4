"""The real pywinauto (0.6.9, and 0.6.8 where they differ) over the simulated UI Automation
objects (sim.windows, sim.uia_com): what pywinauto answers where the tree misbehaves, COM
apartments, the Windows layer it runs on, and the calls into the Spotify process that one
whole command makes."""
import sys
import threading
import warnings

import pytest

import kiru_spotify as k
import sim
from sim import uia_com
from simulated_desktop import desktop, reset_keeper, spotify, uia_window  # noqa: F401  (fixtures)

E = sim.Element


def page(desktop, *elements):
    root = E("Window", "Spotify Premium", [E("Group", "", list(elements))])
    return desktop.open_window(desktop.start_process("Spotify.exe"), "Spotify Premium", root=root)


def on_thread(work):
    """work()'s answer or exception, run on a thread of its own."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except Exception as error:  # noqa: BLE001  (handed back to the test)
            outcome["error"] = error
    thread = threading.Thread(target=run)
    thread.start()
    thread.join(30)
    return outcome


# What pywinauto answers

def test_a_vanished_element_reads_empty_and_a_failed_search_gives_no_elements(desktop):
    button = E("Button", "Play Tum Hi Ho")
    window = page(desktop, button, E("Hyperlink", "Arijit Singh"))
    listed = uia_window(desktop, window).descendants()
    wrapper = listed[1]
    button.alive = False
    assert (wrapper.window_text(), wrapper.element_info.control_type) == ("", None)
    window.unreadable = True
    assert uia_window(desktop, window).descendants() == []
    assert uia_window(desktop, window).descendants(control_type="Button") == []


def test_window_text_is_the_rich_text(desktop):
    window = page(desktop, E("Text", "plain"), E("Document", "doc", class_name="Chrome_RenderWidgetHostHWND",
                                                  text="the document's text"),
                  E("Edit", "classy", class_name="Edit"))
    assert [e.window_text() for e in uia_window(desktop, window).descendants()][1:] == [
        "plain", "the document's text", "classy"]


def test_spotify_s_page_as_chromium_presents_it(spotify, desktop):
    import pywinauto
    desktop.shell_open("spotify:search:tum hi ho")
    desktop.clock.sleep(2)  # the page fills
    wrappers = uia_window(desktop, spotify.window).descendants()

    def has_text_pattern(wrapper):
        try:
            pywinauto.uia_defines.get_elem_interface(wrapper.element_info.element, "Text")
            return True
        except pywinauto.uia_defines.NoPatternInterfaceError:
            return False
    classy = [w for w in wrappers if w.class_name()]
    assert 0.8 * len(wrappers) < len(classy) < len(wrappers)  # nearly every element has a class name
    assert all(not w.class_name() for w in wrappers if w.element_info.control_type == "Text")
    assert {w.element_info.control_type for w in wrappers if has_text_pattern(w)} == {"Document", "Edit", "Text"}
    [search] = [w for w in wrappers if w.element_info.control_type == "Edit"]
    assert (search.element_info.name, search.window_text()) == ("What do you want to play?", "tum hi ho")
    [document] = [w for w in wrappers if w.element_info.control_type == "Document"]
    text = pywinauto.uia_defines.get_elem_interface(document.element_info.element, "Text").DocumentRange.GetText(-1)
    assert "Play Tum Hi Ho" in text.splitlines() and text != document.element_info.name


# pywinauto 0.6.9's window_text (rich_text) has three kinds of element: no class name (the
# name), a class name without the Text pattern (the name), a class name with it (the
# document range's text). The layer answers the first two from the cached walk's cache.
@pytest.mark.parametrize("cached", [True, False])
@pytest.mark.parametrize("more, range_reads", [
    ({"class_name": ""}, 0),
    ({"class_name": "e-9640-box"}, 0),
    ({"class_name": "e-9640-box", "text": "Now playing: Raabta by Arijit Singh"}, 1),
])
def test_the_layer_s_window_text_is_pywinauto_s(spotify, desktop, cached, more, range_reads):
    desktop.pywinauto_offers_iuia = cached
    spotify.play_now(sim.Item("Kesariya", "Arijit Singh"))

    def restyle(window, elements):
        # After the harvest's walk, the now-playing area becomes an element of the kind.
        for element in window.root.walk():
            if element.control_type == "Group" and element.name.startswith("Now playing:"):
                for name, value in more.items():
                    setattr(element, name, value)
    desktop.walk_listeners.append(restyle)
    assert k.play("tum hi ho")["ok"]
    [read] = [step for step in k._last_trace()["steps"] if step["step"] == "now_playing"]
    alike = E("Group", "Now playing: Kesariya by Arijit Singh", **more)
    [wrapper] = uia_window(desktop, page(desktop, alike)).descendants(control_type="Group")[1:]
    assert read["text"] == wrapper.window_text().split(": ", 1)[1]
    # The cached walk of the Groups (the window and one FindAllBuildCache), and the range's
    # two calls only where window_text is the range's text; pywinauto's own calls uncounted.
    assert read["calls"] == (2 + 2 * range_reads if cached else None)


@pytest.mark.parametrize("cached", [True, False])
def test_a_failed_read_of_the_range_answers_the_name_as_pywinauto_does(spotify, desktop, monkeypatch, cached):
    desktop.pywinauto_offers_iuia = cached
    spotify.play_now(sim.Item("Kesariya", "Arijit Singh"))

    def restyle(window, elements):
        for element in window.root.walk():
            if element.control_type == "Group" and element.name.startswith("Now playing:"):
                element.class_name, element.text = "e-9640-box", "Now playing: Raabta by Arijit Singh"
    desktop.walk_listeners.append(restyle)

    def failing(pattern):
        pattern._cross("TextPattern.DocumentRange")
        raise uia_com.com_error(uia_com.E_ACCESSDENIED)
    monkeypatch.setattr(uia_com.TextPattern, "DocumentRange", property(failing))
    assert k.play("tum hi ho")["ok"]
    [read] = [step for step in k._last_trace()["steps"] if step["step"] == "now_playing"]
    alike = E("Group", "Now playing: Kesariya by Arijit Singh", class_name="e-9640-box",
              text="Now playing: Raabta by Arijit Singh")
    [wrapper] = uia_window(desktop, page(desktop, alike)).descendants(control_type="Group")[1:]
    assert wrapper.window_text() == "Now playing: Kesariya by Arijit Singh"  # pywinauto's answer
    assert read["text"] == "Kesariya by Arijit Singh"


# An element array whose Length is no count of elements (below zero, more than it holds, more
# than an index can be): the listing fails as any failed listing does, whichever it is.
LISTINGS = {
    "count": lambda condition: condition.kind == "property" and condition.value == 50000,  # Buttons
    "harvest": lambda condition: condition.kind == "or",  # the row's types
    "now-playing": lambda condition: condition.kind == "property" and condition.value == 50026,  # Groups
}


@pytest.mark.parametrize("length", [-3, 2**62, 10**30])
@pytest.mark.parametrize("listing, played", [("count", False), ("harvest", False), ("now-playing", True)])
def test_an_element_array_s_length_that_is_no_count_fails_the_listing(spotify, desktop, monkeypatch, length,
                                                                      listing, played):
    walk = uia_com.UIAutomationElement.FindAllBuildCache

    class Odd(uia_com.ElementArray):
        Length = length

    def odd_length(element, scope, condition, request):
        found = walk(element, scope, condition, request)
        if LISTINGS[listing](condition):
            found.__class__ = Odd
        return found
    monkeypatch.setattr(uia_com.UIAutomationElement, "FindAllBuildCache", odd_length)
    answer = k.play("tum hi ho", timeout=3)
    steps = k._last_trace()["steps"]
    if played:
        # The now-playing reads (before the press and in each check) read nothing.
        assert answer["ok"] and answer["title"] == "Arijit Singh - Tum Hi Ho"
        reads = [step["text"] for step in steps if step["step"] == "now_playing"]
        reads += [step["now_playing"] for step in steps if step["step"] == "check"]
        assert len(reads) >= 2 and set(reads) == {""}
    else:
        assert answer == {"ok": False, "title": "", "message": (
            "\u26a0\ufe0f Spotify khula par 'tum hi ho' ke search result nahi mile (login/internet check karo). "
            "Search page khula hai \u2014 wahan se chala sakte ho.")}
        errors = [step["error"] for step in steps if step["step"] == listing.replace("count", "poll")]
        assert errors and all(e and e.split(":")[0] in {"ValueError", "COMError", "OverflowError"} for e in errors)


@pytest.fixture(params=["0.6.9", "0.6.8"])
def release(request):
    """A desktop under the named pywinauto release."""
    reset_keeper()
    simulated = sim.Desktop(pywinauto=request.param).install()
    yield simulated
    simulated.uninstall()
    reset_keeper()


@pytest.mark.parametrize("case", ["has the pattern", "lacks it", "vanished"])
def test_invoke_without_the_pattern_or_after_the_element_went(release, case):
    import pywinauto
    assert pywinauto.__version__ == release.pywinauto_version
    invoked = []
    element = E("Button", "Play A", on_invoke=None if case == "lacks it" else lambda: invoked.append(1))
    wrapper = uia_window(release, page(release, element)).descendants(control_type="Button")[0]
    if case == "has the pattern":
        wrapper.invoke()
        assert invoked == [1]
        return
    if case == "vanished":
        element.alive = False
    if case == "vanished" and release.pywinauto_version == "0.6.8":
        # 0.6.8's get_elem_interface lets the COMError of a vanished element through.
        with pytest.raises(uia_com.COMError) as raised:
            wrapper.invoke()
        assert raised.value.hresult == uia_com.UIA_E_ELEMENTNOTAVAILABLE
    else:
        with pytest.raises(pywinauto.uia_defines.NoPatternInterfaceError):
            wrapper.invoke()
    assert invoked == []


def test_each_attribute_read_resolves_the_window_and_a_dead_handle_fails_at_once(desktop):
    window = page(desktop, E("Button", "Play A"))
    win = uia_window(desktop, window)
    desktop.uia_calls.reset()
    win.descendants, win.descendants
    assert desktop.uia_calls.by_operation()["ElementFromHandle"] == 2
    desktop.close_window(window)
    start = desktop.clock.now()
    with pytest.raises(uia_com.COMError) as raised:
        win.descendants
    assert raised.value.hresult == uia_com.UIA_E_ELEMENTNOTAVAILABLE and desktop.clock.now() == start


def test_click_input_clicks_whatever_is_at_the_centre(desktop):
    clicked = []
    button = E("Button", "Play A", on_click=lambda: clicked.append("button"))
    window = page(desktop, button)
    wrapper = uia_window(desktop, window).descendants(control_type="Button")[0]
    left, top, right, bottom = desktop.element_rect(window, button)
    wrapper.click_input()
    assert desktop.cursor == ((left + right) // 2, (top + bottom) // 2) and clicked == ["button"]
    # A window in front takes the click; the element needs not be visible to be "clicked".
    cover = desktop.open_window(desktop.start_process("notepad.exe"), "cover",
                               root=E("Window", "cover", [E("Button", "x", on_click=lambda: clicked.append("cover"))]))
    wrapper.click_input()
    assert desktop.clicks[-1][2] == cover.handle and clicked == ["button"]


# The Windows layer under pywinauto

def test_pywinauto_sees_windows_and_the_process_still_sees_linux(desktop):
    import ctypes

    import pywinauto
    import pywinauto.win32structures as structures
    assert pywinauto.__file__.startswith(desktop_folder(desktop))
    assert sys.platform == "linux" and ctypes.sizeof(ctypes.c_long) == 8 and not hasattr(ctypes, "windll")
    assert pywinauto.mouse.sys.platform == "win32"
    # The structures pywinauto checks at import, at their Windows sizes.
    assert (ctypes.sizeof(structures.RECT), ctypes.sizeof(structures.LOGFONTW)) == (16, 92)
    assert desktop.dpi_awareness == 2  # pywinauto's import made the process per-monitor DPI aware


def desktop_folder(desktop):
    from host_libraries import library_folder
    return library_folder("pywinauto", desktop.pywinauto_version)


def test_what_the_desktop_does_not_model_fails_at_once_with_its_name(desktop):
    import pywinauto.win32functions as functions
    import win32api
    with pytest.raises(NotImplementedError, match=r"user32\.GetWindowRect is not modelled"):
        functions.GetWindowRect(0x10010, None)
    with pytest.raises(AttributeError, match=r"win32api\.EnumDisplayMonitors is not modelled"):
        win32api.EnumDisplayMonitors()
    with pytest.raises(AttributeError, match="function 'NoSuchExport' not found"):
        functions.windll.user32.NoSuchExport


def test_a_release_that_is_not_pinned_fails_the_install():
    from host_libraries import MissingHostLibrary
    with pytest.raises(MissingHostLibrary, match="pywinauto 0.6.7 is not pinned"):
        sim.Desktop(pywinauto="0.6.7").install()


# COM

@pytest.mark.parametrize("first, second, answers", [
    (0, None, [0]), (2, None, [0]), (0, 0, [0, 1]), (2, 2, [0, 1]),
    (2, 0, [0, uia_com.RPC_E_CHANGED_MODE]), (0, 2, [0, uia_com.RPC_E_CHANGED_MODE]),
])
def test_co_initialize_ex_answers_and_pairing(desktop, first, second, answers):
    def work():
        got = [desktop.co_initialize_ex(first)]
        if second is not None:
            got.append(desktop.co_initialize_ex(second))
        apartment = desktop.apartment_of_caller()
        for answer in got:
            if answer >= 0:
                desktop.co_uninitialize()
        return got, apartment, desktop.apartment_of_caller()
    got, apartment, after = on_thread(work)["value"]
    assert got == answers
    assert apartment[0] == ("MTA" if first == 0 else "STA") and after is None
    assert all(depth == 0 for depth in desktop.com_depth.values())


CHANGED = uia_com.RPC_E_CHANGED_MODE


# The COM calls of pywinauto's import: (call, mode, answer). pythoncom's import initialises
# the single-threaded apartment; on a fresh thread that makes the thread pythoncom's own, so
# the probe's multithreaded CoInitializeEx is answered by pythoncom without reaching COM and
# its CoUninitialize undoes the import's; comtypes then initialises the probed mode.
@pytest.mark.parametrize("thread_mode, coinit_flags, warning, calls", [
    (None, 0, None, [("init", 2, 0), ("uninit", None, 0), ("init", 0, 0)]),
    (0, 0, None, [("init", 2, CHANGED), ("init", 0, 1), ("uninit", None, 0), ("init", 0, 1)]),
    (2, 2, "Revert to STA COM threading mode", [("init", 2, 1), ("init", 0, CHANGED), ("init", 2, 1)]),
])
def test_the_import_probe_chooses_the_apartment(desktop, thread_mode, coinit_flags, warning, calls):
    def work():
        if thread_mode is not None:
            desktop.co_initialize_ex(thread_mode)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            import pywinauto  # noqa: F401
        apartment = pywinauto.uia_defines.IUIA().iuia._apartment
        if thread_mode is not None:
            desktop.co_uninitialize()
        return sys.coinit_flags, [str(w.message) for w in caught], apartment
    flags, caught, apartment = on_thread(work)["value"]
    assert flags == coinit_flags and caught == ([warning] if warning else [])
    assert apartment[0] == ("MTA" if coinit_flags == 0 else "STA")
    assert [(what, mode, result) for what, _, mode, result in desktop.library_com_calls] == calls


@pytest.mark.parametrize("maker, caller, refused", [
    (2, 2, True),      # two single-threaded apartments
    (2, None, True),   # a thread without COM
    (0, 0, False),     # the multithreaded apartment serves each of its threads
    (0, None, False),  # ... and threads that joined it implicitly
    (0, 2, True),      # not a single-threaded one
])
def test_an_object_serves_only_its_own_apartment(desktop, maker, caller, refused):
    desktop.enforce_apartments = True
    window = page(desktop, E("Button", "Play A"))
    made = threading.Event()
    done = threading.Event()
    automation = {}

    def owner():
        desktop.co_initialize_ex(maker)
        automation["object"] = uia_com.CUIAutomation(desktop)
        made.set()
        done.wait(30)
        desktop.co_uninitialize()
    keeper = threading.Thread(target=owner)
    keeper.start()
    made.wait(30)

    def use():
        if caller is not None:
            desktop.co_initialize_ex(caller)
        try:
            return automation["object"].ElementFromHandle(window.handle).CurrentName
        finally:
            if caller is not None:
                desktop.co_uninitialize()
    outcome = on_thread(use)
    done.set()
    keeper.join(30)
    if refused:
        assert outcome["error"].hresult == uia_com.RPC_E_WRONG_THREAD
    else:
        assert outcome["value"] == "Spotify Premium"


# The calls into the Spotify process

RECORDED_PLAY_CALLS = 841  # one play of "tum hi ho" on the class-free page, pywinauto 0.6.9's way
RECORDED_CACHED_PLAY_CALLS = 24  # the same with one cached walk per listing


@pytest.fixture
def plain_page(desktop):
    """Spotify's page without class names, Text patterns or document."""
    app = sim.SpotifyApp(desktop, page="plain")
    sim.add_other_windows(desktop)
    return app


def test_the_calls_of_one_whole_play(plain_page, desktop):
    spotify = plain_page
    desktop.pywinauto_offers_iuia = False  # pywinauto's own calls throughout
    harvested = []
    desktop.walk_listeners.append(lambda window, elements: harvested.append(len(elements)))
    start = desktop.clock.now()
    assert k.play("tum hi ho")["ok"]
    elapsed = desktop.clock.now() - start
    calls = desktop.uia_calls.by_operation()
    assert set(calls) == {"ElementFromHandle", "FindAll", "CurrentControlType", "CurrentNativeWindowHandle",
                          "CurrentClassName", "CurrentName", "GetCurrentPattern", "Invoke"}
    # Each listing resolves the window once and searches once; every wrapper (the window's
    # and each listed element's) reads its handle twice, being initialised twice, and its
    # control type once to choose its class (twice where a specific class has that type); the
    # harvest reads each element's control type; window_text reads the class name, then the
    # name; invoke reads name and control type, then gets the pattern.
    assert calls["FindAll"] == calls["ElementFromHandle"]
    wrappers = calls["CurrentNativeWindowHandle"] / 2
    assert wrappers + sum(harvested) + 1 < calls["CurrentControlType"] < 2 * wrappers + sum(harvested) + 1
    assert calls["CurrentName"] == calls["CurrentClassName"] + 1
    assert calls["Invoke"] == calls["GetCurrentPattern"] == 1
    listed = wrappers - calls["ElementFromHandle"]
    assert 5 <= desktop.uia_calls.total / listed <= 7  # 5 to 7 calls per listed element, all included
    assert desktop.uia_calls.total == pytest.approx(RECORDED_PLAY_CALLS, rel=0.05)

    # Each call can cost time on the clock: the same play with 0.3 ms a call.
    desktop.uia_calls.reset()
    desktop.uia_latency = 0.0003
    spotify.playing = None
    spotify._render()
    start = desktop.clock.now()
    assert k.play("tum hi ho")["ok"]
    assert desktop.clock.now() - start == pytest.approx(elapsed + desktop.uia_calls.total * 0.0003, abs=1e-6)


def test_the_calls_of_one_whole_play_with_cached_walks(plain_page, desktop):
    spotify = plain_page
    listings = []
    real_find = uia_com.UIAutomationElement.FindAllBuildCache

    def counted(element, scope, condition, request):
        found = real_find(element, scope, condition, request)
        listings.append(found.Length)
        return found
    uia_com.UIAutomationElement.FindAllBuildCache = counted
    try:
        assert k.play("tum hi ho")["ok"]
    finally:
        uia_com.UIAutomationElement.FindAllBuildCache = real_find
    calls = desktop.uia_calls.by_operation()
    rows = len(spotify._results)
    # Each listing: the window from its handle and one cached walk, whatever the page's size.
    # Then only the pressed row costs calls, however many rows were harvested: its pywinauto
    # wrapper (two handle reads, a Button's control type twice), and the press.
    assert calls.pop("ElementFromHandle") == calls.pop("FindAllBuildCache") == len(listings)
    assert rows > 1
    assert calls == {"CurrentNativeWindowHandle": 2, "CurrentControlType": 3, "CurrentName": 1,
                     "GetCurrentPattern": 1, "Invoke": 1}
    assert desktop.uia_calls.total == RECORDED_CACHED_PLAY_CALLS


@pytest.mark.parametrize("cached", [False, True])
def test_the_calls_of_one_whole_play_on_chromium_s_page(spotify, desktop, cached):
    desktop.pywinauto_offers_iuia = cached
    assert k.play("tum hi ho")["ok"]
    calls = desktop.uia_calls.by_operation()
    if cached:
        # The harvest's cached walk lists only Buttons, Hyperlinks and DataItems, whose
        # window_text is their cached name: the class-free page's calls, and the search field
        # (the one element with a class name and the Text pattern) is never read.
        assert "TextPattern.DocumentRange" not in calls
        assert desktop.uia_calls.total == RECORDED_CACHED_PLAY_CALLS
    else:
        # The search field's window_text is its range's text, read once by the harvest.
        assert calls["TextPattern.DocumentRange"] == calls["TextRange.GetText"] == 1
        # pywinauto asks each element with a class name for its Text pattern first.
        assert calls["GetCurrentPattern"] > 100
        assert desktop.uia_calls.total == pytest.approx(977, rel=0.05)


def test_pywinauto_s_own_calls_where_the_cached_walk_cannot_be_made(spotify, desktop):
    desktop.pywinauto_offers_iuia = False
    answer = k.play("tum hi ho")
    assert answer["ok"] and answer["title"] == "Arijit Singh - Tum Hi Ho"
    calls = desktop.uia_calls.by_operation()
    assert calls["FindAll"] > 0 and calls["CurrentName"] > 100  # element by element
    assert "FindAllBuildCache" not in calls


def test_a_failed_cached_walk_is_the_listing_s_failure_and_is_not_walked_again(spotify, desktop, monkeypatch):
    # A listing that hangs 20 s before it fails: each poll waits for it once, not twice
    # (pywinauto's FindAll after it would walk the window again and swallow the error).
    def hanging_then_failing(element, scope, condition, request):
        element._cross("FindAllBuildCache")
        desktop.clock.sleep(20)
        raise uia_com.com_error(-2147467259)
    monkeypatch.setattr(uia_com.UIAutomationElement, "FindAllBuildCache", hanging_then_failing)
    answer = k.play("tum hi ho", timeout=60)
    assert answer["message"].startswith("\u26a0\ufe0f Spotify khula par 'tum hi ho' ke search result nahi mile")
    polls = [step for step in k._last_trace()["steps"] if step["step"] == "poll"]
    assert len(polls) == 3  # 60 s of 20.6 s polls
    assert [poll["duration"] for poll in polls] == [pytest.approx(20.6)] * 3
    assert all(poll["calls"] == 2 and poll["error"].startswith("COMError: ") for poll in polls)
    assert desktop.uia_calls.by_operation() == {"ElementFromHandle": 3, "FindAllBuildCache": 3}


def test_an_interrupt_in_the_cached_walk_passes_on(spotify, desktop, monkeypatch):
    def interrupted(element, scope, condition, request):
        raise KeyboardInterrupt
    monkeypatch.setattr(uia_com.UIAutomationElement, "FindAllBuildCache", interrupted)
    with pytest.raises(KeyboardInterrupt):
        k.play("tum hi ho")
    assert "FindAll" not in desktop.uia_calls.by_operation()


# Two commands on two threads

@pytest.mark.parametrize("first_thread, second_ok", [
    (None, True),  # both threads join the multithreaded apartment, where pywinauto's object lives
    (2, False),    # the host made the first thread single-threaded: pywinauto's object lives there
])
def test_two_commands_on_two_threads(spotify, desktop, first_thread, second_ok):
    def first():
        if first_thread is not None:
            desktop.com_initialize(first_thread, library=True)  # the host's own, before play
        try:
            return k.play("tum hi ho")
        finally:
            if first_thread is not None:
                desktop.com_uninitialize(library=True)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        answer = on_thread(first)["value"]
    # pywinauto's import probe falls back to the single-threaded apartment it finds, and says so.
    assert any("Revert to STA" in str(w.message) for w in caught) is (first_thread is not None)
    assert desktop.com_requests[0][0] == uia_com.COINIT_MULTITHREADED
    assert answer["ok"]
    # The first command carried on without its own initialisation where the thread was
    # already single-threaded, and paired what it made.
    assert all(depth == 0 for depth in desktop.com_depth.values())
    spotify.playing = None
    spotify._render()
    second = on_thread(lambda: k.play("kesariya"))["value"]
    assert second["ok"] is second_ok
    if not second_ok:
        assert desktop.uia_calls.total > 0 and "Kesariya" not in [p[2] for p in spotify.presses]


def test_a_play_button_that_left_the_tree_before_the_press(release, monkeypatch):
    """Where the releases differ: 0.6.9's invoke raises NoPatternInterfaceError for an
    element that has gone, 0.6.8's lets UI Automation's COMError through. Either way the
    command falls back to the click, which fails on the gone element too."""
    spotify = sim.SpotifyApp(release)
    real_pattern = uia_com.UIAutomationElement.GetCurrentPattern

    def leaves_first(element, pattern_id):
        if pattern_id == uia_com.UIA_InvokePatternId:
            element.sim_element.alive = False  # Spotify redrew its rows just before the press
        return real_pattern(element, pattern_id)
    monkeypatch.setattr(uia_com.UIAutomationElement, "GetCurrentPattern", leaves_first)
    answer = k.play("tum hi ho")
    [press] = [step for step in k._last_trace()["steps"] if step["step"] == "press"]
    expected = "NoPatternInterfaceError" if release.pywinauto_version == "0.6.9" else "COMError"
    assert press["path"] == "click" and press["invoke_error"].split(":")[0] == expected
    assert spotify.presses == [] and answer["message"].startswith("❌ Spotify error: COMError: (-2147220991,")


# The cached walk's rows straight, not through the debug listing: the kind each row's data
# item gives and each row's place, as the scores of the early exit show them, against _rank
# on the rows that _collect makes of the same page through pywinauto's own calls.
@pytest.mark.parametrize("cached", [True, False])
def test_the_walk_s_rows_carry_their_data_item_s_kind_and_their_place(spotify, desktop, cached):
    desktop.pywinauto_offers_iuia = cached
    spotify.results = [sim.Item("Tum Hi Ho", "Arijit Singh", kind="album"),
                       sim.Item("Tum Hi Ho", "Arijit Singh", kind="playlist"),
                       sim.Item("Tum Hi Ho", "Arijit Singh")]
    answer = k.play("tum hi ho", kind="song")
    assert answer["ok"] and [press[2] for press in spotify.presses] == ["Tum Hi Ho"]
    harvests = [step for step in k._last_trace()["steps"] if step["step"] == "harvest"]
    choice = [step for step in k._last_trace()["steps"] if step["step"] == "choice"]
    # An album and a playlist asked for as a song (-60), at places 0, 1 and 2 (-1.2 each).
    assert harvests[-1]["scores"] == [100 - 60, 100 - 1.2 - 60, 100 - 2.4] and choice[0]["row"] == 2
    rows = k._collect(uia_window(desktop, spotify.window))
    assert [(row["type"], row["pos"]) for row in rows] == [("album", 0), ("playlist", 1), ("track", 2)]
    assert [k._rank("tum hi ho", row, "song") for row in rows] == harvests[-1]["scores"]
