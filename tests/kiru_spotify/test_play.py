"""play on the simulated desktop, on virtual time: every reply, the result wait's counting
and timing, and the playback check."""
import os
import sys
import threading
import warnings

import pytest

import kiru_spotify as k
import sim
from simulated_desktop import desktop, recorded_pages, spotify  # noqa: F401  (fixtures)

POLL = 0.6
NO_RESULTS = ("⚠️ Spotify khula par '{}' ke search result nahi mile (login/internet check karo). "
              "Search page khula hai — wahan se chala sakte ho.")
NOT_STARTED = ("⚠️ '{}' ka Play dabaya par gaana shuru hota nahi dikha (ad chal raha ho sakta hai ya "
               "Spotify free limit).")


def reply(ok, message, title=""):
    return {"ok": ok, "message": message, "title": title}


def matching(n, word="Tum Hi Ho"):
    return [sim.Item(f"{word} {i}" if i else word, "Arijit Singh") for i in range(n)]


def unrelated(n):
    return [sim.Item(f"Despacito {i}" if i else "Despacito", "Luis Fonsi") for i in range(n)]


def polls_of(spotify, times):
    """Which poll (1, 2, ...) of the result wait each time falls in."""
    opened = spotify.searches[0][0]
    return [round((t - opened) / POLL) for t in times]


def pytest_generate_tests(metafunc):
    # Each scenario on the simulated desktop through both ways of reading the window: one
    # cached walk per listing (pywinauto's UI Automation object) and pywinauto's own calls
    # (a pywinauto without it).
    if "desktop" in metafunc.fixturenames:
        metafunc.parametrize("uia_path", ["cached walks", "pywinauto's calls"], indirect=True)
    # And on both kinds of page: Chromium's, as Spotify's really is (class names, the Text
    # pattern, the document), and the same page without them; and, unless the test shapes the
    # modelled page itself, on each recording of tests/kiru_spotify/recordings replayed (each
    # a search for "tum hi ho" while Kesariya plays).
    if "spotify" in metafunc.fixturenames:
        recorded = [] if metafunc.definition.get_closest_marker("modelled_page") else recorded_pages()
        metafunc.parametrize("spotify", ["chromium", "plain", *recorded], indirect=True)


@pytest.fixture(autouse=True)
def uia_path(request):
    if hasattr(request, "param"):
        request.getfixturevalue("desktop").pywinauto_offers_iuia = request.param == "cached walks"
    return getattr(request, "param", None)


@pytest.fixture(autouse=True)
def no_debug_listing(monkeypatch):
    monkeypatch.delenv("KIRU_DEBUG", raising=False)
    monkeypatch.delenv("KIRU_TRACE", raising=False)


def listing_lines(out):
    """The debug listing's lines (KIRU_DEBUG prints nothing else)."""
    return out.splitlines()


def assert_clean(desktop):
    assert not k._lock.locked()
    assert all(depth == 0 for depth in desktop.com_depth.values())


# Replies

def test_a_song_that_plays(spotify, desktop):
    answer = k.play("tum hi ho gaana chalao")
    assert answer == reply(True, "▶️ Spotify par chal raha hai: Arijit Singh - Tum Hi Ho", "Arijit Singh - Tum Hi Ho")
    assert list(answer) == ["ok", "message", "title"]
    assert desktop.opened_links == ["spotify:search:tum%20hi%20ho"]
    assert [p[2] for p in spotify.presses] == ["Tum Hi Ho"]
    assert [kind for kind, _ in desktop.com_calls] == ["init", "uninit"]
    assert len({thread for _, thread in desktop.com_calls}) == 1
    assert_clean(desktop)
    assert k._sr_state["on"] is True and k._sr_state["timer"].is_alive()


@pytest.mark.parametrize("query, link", [
    ("Mere Sapno Ki Rani", "spotify:search:Sapno%20Rani"),
    ("AC/DC - Back in Black!", "spotify:search:AC%20DC%20-%20Back%20in%20Black"),
    ("Beyoncé_x.y", "spotify:search:Beyonc%C3%A9_x.y"),
    ("Rock'n'Roll & tum", "spotify:search:Rock%27n%27Roll%20%26%20tum"),
    ("तुम ही हो", "spotify:search:%E0%A4%A4%20%E0%A4%AE%20%E0%A4%B9%20%E0%A4%B9"),
])
def test_the_search_link_is_percent_encoded(spotify, desktop, query, link):
    k.play(query, timeout=0)
    assert desktop.opened_links == [link]


@pytest.mark.parametrize("query", ["", "   ", "\t\n"])
def test_an_empty_request_is_refused_without_the_lock(spotify, desktop, query):
    with k._lock:
        assert k.play(query) == reply(False, "❌ Kaunsa gaana chalana hai? Naam batao.")
    assert desktop.opened_links == [] and desktop.com_calls == []


def test_a_search_text_without_a_utf8_form_is_a_spotify_error(spotify, desktop):
    # Only filler words, so the request comes back as it was, lone surrogate and all.
    assert k.play("play \ud800", timeout=0) == reply(
        False, "❌ Spotify error: UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 5: "
               "surrogates not allowed")
    assert desktop.opened_links == []
    assert_clean(desktop)


def test_a_request_of_filler_words_only_is_searched_as_it_is(spotify, desktop):
    k.play("gaana chalao", timeout=0)
    assert desktop.opened_links == ["spotify:search:gaana%20chalao"]


def test_not_windows_is_refused_without_the_lock(spotify, desktop, monkeypatch):
    monkeypatch.setattr(desktop, "platform", "linux")
    with k._lock:
        assert k.play("tum hi ho") == reply(False, "❌ Spotify control sirf Windows par.")
    assert desktop.opened_links == [] and desktop.com_calls == []


def test_without_an_installed_platform_the_host_platform_decides(desktop):
    desktop.uninstall()
    assert sys.platform != "win32"
    assert k.play("tum hi ho") == reply(False, "❌ Spotify control sirf Windows par.")


def test_without_ui_automation_the_install_reply(spotify, desktop, monkeypatch):
    monkeypatch.setitem(sys.modules, "pywinauto", None)
    assert k.play("tum hi ho") == reply(False, "❌ `pip install pywinauto` chahiye (Spotify control ke liye).")
    assert desktop.opened_links == []
    assert_clean(desktop)


def test_spotify_not_installed(desktop):
    sim.SpotifyApp(desktop, running=False, installed=False)
    assert k.play("tum hi ho") == reply(
        False, "❌ Spotify installed nahi mila (spotify: link khul nahi raha). Microsoft Store se Spotify install karo.")
    assert_clean(desktop)


def test_a_link_error_that_is_not_an_os_error_is_a_spotify_error(spotify, desktop):
    def broken(link):
        raise ValueError("bad link")
    desktop.register_link_handler("spotify", broken)
    assert k.play("tum hi ho") == reply(False, "❌ Spotify error: ValueError: bad link")


@pytest.mark.modelled_page
def test_logged_out_no_results(spotify, desktop):
    spotify.logged_out = True
    assert k.play("tum hi ho", timeout=5) == reply(False, NO_RESULTS.format("tum hi ho"))
    assert spotify.walks == [] and spotify.presses == []
    assert_clean(desktop)


def test_spotify_starting_from_the_link(desktop):
    spotify = sim.SpotifyApp(desktop, running=False)
    answer = k.play("kesariya")
    assert answer["ok"] and answer["title"] == "Arijit Singh - Kesariya"
    assert k._sr_state["on"] is True


def test_an_error_of_the_window_search_is_a_spotify_error(spotify, desktop):
    desktop.enumeration_fails = True
    assert k.play("tum hi ho") == reply(False, "❌ Spotify error: OSError: [Errno 5] Access is denied")
    assert_clean(desktop)


def test_com_that_cannot_be_initialised_is_not_uninitialised(spotify, desktop):
    desktop.com_fails = True
    assert k.play("tum hi ho")["ok"]
    assert desktop.com_calls == []


@pytest.mark.parametrize("thread_model, answer, paired", [
    (None, sim.desktop.S_OK, True),
    (sim.desktop.COINIT_MULTITHREADED, sim.desktop.S_FALSE, True),
    (sim.desktop.COINIT_APARTMENTTHREADED, sim.desktop.RPC_E_CHANGED_MODE, False),
])
def test_com_is_multithreaded_and_uninitialised_only_when_play_initialised_it(spotify, desktop, monkeypatch,
                                                                             thread_model, answer, paired):
    seen = {}
    answers = []
    initialise = desktop.co_initialize_ex

    def answering(coinit):
        answers.append(initialise(coinit))
        return answers[-1]
    monkeypatch.setattr(desktop, "co_initialize_ex", answering)

    def command():
        thread = threading.get_ident()
        if thread_model is not None:
            desktop.co_initialize_ex(thread_model)
        before = len(desktop.com_calls)
        seen["reply"] = k.play("tum hi ho")
        seen["calls"] = desktop.com_calls[before:]
        seen["request"] = desktop.com_requests[-1]
        seen["depth"] = desktop.com_depth[thread]
        if thread_model is not None:
            desktop.co_uninitialize()
        seen["thread"] = thread

    worker = threading.Thread(target=command)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        worker.start()
        worker.join()
    # pywinauto, imported by the command, keeps to the apartment it finds and says so.
    reverted = [w for w in caught if "Revert to STA" in str(w.message)]
    assert len(reverted) == (1 if thread_model == sim.desktop.COINIT_APARTMENTTHREADED else 0)
    assert seen["reply"]["ok"]
    assert seen["request"] == (sim.desktop.COINIT_MULTITHREADED, seen["thread"])
    assert answers[-1] == answer
    assert seen["calls"] == ([("init", seen["thread"]), ("uninit", seen["thread"])] if paired else [])
    assert seen["depth"] == (0 if thread_model is None else 1)
    assert_clean(desktop)


@pytest.mark.parametrize("answer", ["0", 0.0, None, 2**31, -2**31 - 1, -2**31, -1])
def test_a_com_answer_that_is_a_failure_or_no_hresult_leaves_nothing_to_pair(spotify, desktop, monkeypatch, answer):
    monkeypatch.setattr(desktop, "co_initialize_ex", lambda coinit: answer)
    assert k.play("tum hi ho")["ok"]
    assert desktop.com_calls == []
    assert_clean(desktop)


def test_each_call_makes_a_new_reply(spotify):
    assert k.play("", timeout=0) is not k.play("", timeout=0)


@pytest.mark.parametrize("args, kwargs, error", [
    ((None,), {}, "play() argument 'query' must be str, not None"),
    ((type("S", (str,), {})("x"),), {}, "play() argument 'query' must be str, not S"),
    (("x", None), {}, "play() argument 'kind' must be str, not None"),
    (("x", type("Kind", (str,), {})("auto")), {}, "play() argument 'kind' must be str, not Kind"),
    (("x",), {"kind": type("Kind", (str,), {})("song")}, "play() argument 'kind' must be str, not Kind"),
    (("x",), {"timeout": "5"}, "must be real number, not str"),
    ((), {}, "play() missing required argument 'query'"),
    (("x", "auto", 1, 2), {}, "at most 3 arguments"),
])
def test_argument_errors_come_before_any_work(spotify, desktop, args, kwargs, error):
    with pytest.raises(TypeError) as caught:
        k.play(*args, **kwargs)
    assert error in str(caught.value)
    assert desktop.opened_links == [] and desktop.com_calls == [] and desktop.screen_reader_calls == []


def test_arguments_by_keyword(spotify, desktop):
    assert k.play(timeout=0, kind="song", query="tum hi ho")["message"] == NO_RESULTS.format("tum hi ho")


# The result wait

@pytest.mark.modelled_page
@pytest.mark.parametrize("steps, harvested_at", [
    ([(0.3, 10)], [2]),                           # 10, 10
    ([(0.3, 10), (0.9, 12)], [3]),                # 10, 12, 12
    ([(0.3, 10), (0.9, 2), (1.5, 10)], [3]),      # 10, 2, 10
])
def test_harvest_once_the_count_repeats(spotify, steps, harvested_at):
    spotify.results = matching(12)
    spotify.fill_steps = steps
    assert k.play("tum hi ho")["ok"]
    assert polls_of(spotify, spotify.walks) == harvested_at


@pytest.mark.modelled_page
@pytest.mark.parametrize("rows", [1, 2])
def test_one_or_two_play_buttons_never_fill_the_page(spotify, desktop, rows):
    spotify.results = matching(rows)
    start = desktop.clock.now()
    assert k.play("tum hi ho", timeout=10) == reply(False, NO_RESULTS.format("tum hi ho"))
    assert spotify.walks == []
    assert 10 <= desktop.clock.now() - start <= 10 + 2 * POLL


@pytest.mark.modelled_page
@pytest.mark.parametrize("short_title, harvested", [("x", False), ("xy", True)])
def test_a_six_character_button_name_is_not_counted(spotify, short_title, harvested):
    spotify.results = [sim.Item(short_title)] + matching(2)
    answer = k.play("tum hi ho", timeout=3)
    assert bool(spotify.walks) is harvested
    assert answer["ok"] is harvested


@pytest.mark.modelled_page
def test_a_convincing_row_ends_the_wait_at_once(spotify, desktop):
    spotify.results = matching(10)
    spotify.fill_steps = [(0.3, 10)]
    k.play("tum hi ho", timeout=25)
    assert polls_of(spotify, spotify.walks) == [2]
    assert polls_of(spotify, [spotify.presses[0][0]]) == [2]


@pytest.mark.modelled_page
def test_rows_of_forty_or_less_wait_the_whole_timeout_then_play_the_best(spotify, desktop):
    spotify.results = unrelated(4)
    spotify.fill_steps = [(0.3, 4)]
    answer = k.play("tum hi ho", timeout=25)
    opened = spotify.searches[0][0]
    assert 25 <= spotify.presses[0][0] - opened <= 25 + POLL + 1e-6
    # From the second poll on the count repeats, so every poll harvests.
    assert polls_of(spotify, spotify.walks) == list(range(2, 43))
    assert answer == reply(True, "▶️ Spotify par chal raha hai: Luis Fonsi - Despacito", "Luis Fonsi - Despacito")


@pytest.mark.parametrize("timeout", [0, -3])
def test_no_poll_without_time(spotify, desktop, timeout):
    start = desktop.clock.now()
    assert k.play("tum hi ho", timeout=timeout) == reply(False, NO_RESULTS.format("tum hi ho"))
    assert len(spotify.searches) == 1 and desktop.clock.now() == start


@pytest.mark.modelled_page
def test_in_the_final_stretch_every_filled_poll_is_harvested(spotify):
    spotify.results = unrelated(3) + [sim.Item("Tum Hi Ho", "Arijit Singh")]
    spotify.fill_steps = [(0.3, 3), (1.5, 4)]
    assert k.play("tum hi ho", timeout=8)["ok"]
    assert polls_of(spotify, spotify.walks) == [1, 2, 3]


@pytest.mark.modelled_page
def test_a_later_failed_harvest_replaces_an_earlier_good_one(spotify, desktop, monkeypatch):
    spotify.results = unrelated(5)  # never convincing: the wait runs to its end
    spotify.fill_steps = [(0.3, 5)]
    real_walked = desktop.walked

    def names_go_bad_after_two_seconds(window, elements):
        real_walked(window, elements)
        if desktop.clock.now() - spotify.searches[0][0] > 2:
            for row in spotify._row_elements.values():
                row.children[1].name = 12345  # the next harvests fail; the button count does not
    monkeypatch.setattr(desktop, "walked", names_go_bad_after_two_seconds)
    assert k.play("tum hi ho", timeout=4) == reply(False, NO_RESULTS.format("tum hi ho"))
    assert len(spotify.walks) > 3 and spotify.presses == []


@pytest.mark.modelled_page
@pytest.mark.parametrize("fault", ["unreadable", "vanish"])
def test_unreadable_trees_and_vanishing_rows(spotify, fault):
    spotify.results = matching(6)
    if fault == "unreadable":
        spotify.unreadable = True
        assert k.play("tum hi ho", timeout=5) == reply(False, NO_RESULTS.format("tum hi ho"))
    else:
        spotify.vanish_on_walk = {0}  # the best row goes away during the first harvest
        answer = k.play("tum hi ho")
        assert answer["ok"] and [p[2] for p in spotify.presses] == ["Tum Hi Ho 1"]


@pytest.mark.modelled_page
def test_an_element_without_a_name_is_read_as_an_empty_name(spotify):
    spotify.unnamed_button = True
    assert k.play("tum hi ho") == reply(True, "▶️ Spotify par chal raha hai: Arijit Singh - Tum Hi Ho",
                                        "Arijit Singh - Tum Hi Ho")


@pytest.mark.modelled_page
def test_a_link_name_of_a_str_subclass_is_ranked_as_its_text(spotify, desktop):
    # The command ranks the walk's own texts, so the element's str subclass never meets _norm.
    class LinkName(str):
        pass
    spotify.results = [sim.Item("Tum Hi Ho", "Arijit Singh", links=[LinkName("Aashiqui 2")])] + matching(3)[1:]
    assert k.play("tum hi ho") == reply(True, "▶️ Spotify par chal raha hai: Arijit Singh - Tum Hi Ho",
                                        "Arijit Singh - Tum Hi Ho")
    assert_clean(desktop)


def test_an_error_inside_the_scope_releases_the_lock_and_arms_the_keepalive(spotify, desktop):
    spotify.no_invoke = spotify.click_fails = True
    answer = k.play("tum hi ho")
    assert answer == reply(False, "❌ Spotify error: RuntimeError: the click did not reach the window")
    assert_clean(desktop)
    assert k._sr_state["timer"].is_alive() and k._sr_state["on"] is True


def test_an_error_leaving_the_scope_replaces_the_one_that_ended_it(spotify, desktop, monkeypatch):
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt
    spotify.no_invoke = spotify.click_fails = True
    monkeypatch.setattr(k, "_SR_KEEPALIVE", Interrupting())
    with pytest.raises(KeyboardInterrupt) as caught:
        k.play("tum hi ho")
    assert isinstance(caught.value.__context__, RuntimeError)  # from the failed click
    assert_clean(desktop)

    monkeypatch.setattr(k, "_SR_KEEPALIVE", "soon")
    assert k.play("tum hi ho")["message"] == "❌ Spotify error: TypeError: must be real number, not str"


@pytest.mark.modelled_page
def test_an_interrupt_passes_on_after_the_clean_up(spotify, desktop, monkeypatch):
    sleeps = []

    def interrupted_on_the_third_pause(seconds):
        sleeps.append(seconds)
        if len(sleeps) == 3:
            raise KeyboardInterrupt
        desktop.clock.sleep(seconds)
    monkeypatch.setattr(desktop, "sleep", interrupted_on_the_third_pause)
    spotify.results = unrelated(5)
    with pytest.raises(KeyboardInterrupt):
        k.play("tum hi ho")
    assert_clean(desktop)
    assert k._sr_state["timer"].is_alive()


@pytest.mark.modelled_page
def test_an_exit_request_from_the_application_passes_on(spotify, desktop):
    def exit_request():
        raise SystemExit(3)
    spotify.results = [sim.Item("Tum Hi Ho")] * 3
    spotify.no_invoke = True
    spotify._press = lambda item, how: exit_request()
    with pytest.raises(SystemExit):
        k.play("tum hi ho")
    assert_clean(desktop)


# The playback check

def check_time(spotify, desktop):
    return desktop.clock.now() - spotify.presses[0][0]


@pytest.mark.modelled_page
def test_the_song_already_playing(spotify, desktop):
    spotify.now_playing_format = "{title}"
    spotify.play_now(spotify.catalog[5])  # Kesariya
    answer = k.play("kesariya")
    assert answer == reply(True, "▶️ Spotify par chal raha hai: Arijit Singh - Kesariya", "Arijit Singh - Kesariya")
    assert check_time(spotify, desktop) == pytest.approx(POLL)


def test_a_new_playing_title_without_now_playing_text(spotify, desktop):
    spotify.now_playing_area = False
    assert k.play("channa mereya")["ok"]
    assert check_time(spotify, desktop) < 9


@pytest.mark.parametrize("misbehaviour, early", [("ad_on_press", True), ("close_on_press", False),
                                                 ("press_does_nothing", False)])
def test_presses_that_do_not_start_the_song(spotify, desktop, misbehaviour, early):
    setattr(spotify, misbehaviour, True)
    answer = k.play("tum hi ho")
    assert answer == reply(False, NOT_STARTED.format("Tum Hi Ho"), "Tum Hi Ho")
    if early:
        assert check_time(spotify, desktop) < 2
    else:
        assert 9 <= check_time(spotify, desktop) <= 9 + POLL + 1e-6
        assert desktop.clock.now() - spotify.presses[0][0] == pytest.approx(15 * POLL)
    assert_clean(desktop)


def test_a_button_without_invoke_is_clicked(spotify):
    spotify.no_invoke = True
    assert k.play("tum hi ho")["ok"]
    assert [p[1] for p in spotify.presses] == ["click"]


def test_a_click_that_fails_is_a_spotify_error(spotify, desktop):
    spotify.no_invoke = spotify.click_fails = True
    assert k.play("tum hi ho") == reply(False, "❌ Spotify error: RuntimeError: the click did not reach the window")
    assert_clean(desktop)


@pytest.mark.modelled_page
def test_the_best_row_is_pressed_even_when_its_score_is_low(spotify):
    spotify.results = [sim.Item("The Movie", "Various"), sim.Item("Of The Soundtrack", "Various"),
                       sim.Item("From A Motion Picture", "Various")]
    answer = k.play("tum hi ho", timeout=2)
    assert [p[2] for p in spotify.presses] == ["The Movie"] and answer["ok"]


# The debug listing

@pytest.mark.parametrize("setting, listed", [(None, False), ("", False), ("0", True), ("yes", True)])
def test_debug_listing_only_with_kiru_debug_set(spotify, monkeypatch, capsys, setting, listed):
    if setting is not None:
        monkeypatch.setenv("KIRU_DEBUG", setting)
    k.play("tum hi ho")
    out = capsys.readouterr().out
    assert bool(out) is listed


@pytest.mark.parametrize("value, listed", [(0, False), (False, False), (5, True)])
def test_a_setting_that_is_not_text_counts_by_its_truth(spotify, monkeypatch, capsys, value, listed):
    # A host may hand the process its own environment mapping.
    monkeypatch.setattr(os, "environ", {**os.environ, "KIRU_DEBUG": value})
    k.play("tum hi ho")
    assert bool(capsys.readouterr().out) is listed


@pytest.mark.modelled_page
def test_debug_listing_format(spotify, monkeypatch, capsys):
    monkeypatch.setenv("KIRU_DEBUG", "1")
    long_title = "Tum Hi Ho " + "x" * 70
    spotify.results = [sim.Item("The Movie"), sim.Item("Tum Hi Ho", "Arijit Singh"),
                       sim.Item("Aashiqui 2", "Mithoon", kind="album"), sim.Item(long_title)]
    k.play("tum hi ho")
    lines = listing_lines(capsys.readouterr().out)
    scores = [k._rank("tum hi ho", {"title": t, "pos": p, "type": ty}, "auto")
              for t, p, ty in [("Tum Hi Ho", 1, "track"), (long_title, 3, "track"), ("Aashiqui 2", 2, "album")]]
    assert lines == [
        f"[Spotify] {scores[0]:7.1f} track    Tum Hi Ho",
        f"[Spotify] {scores[1]:7.1f} track    {long_title[:60]}",
        f"[Spotify] {scores[2]:7.1f} album    Aashiqui 2",
        "[Spotify]  -999.0 track    The Movie",
    ]
    assert lines[0] == "[Spotify]    98.8 track    Tum Hi Ho"


@pytest.mark.modelled_page
def test_debug_listing_shows_five_rows(spotify, monkeypatch, capsys):
    monkeypatch.setenv("KIRU_DEBUG", "1")
    spotify.results = matching(8)
    k.play("tum hi ho")
    lines = listing_lines(capsys.readouterr().out)
    assert len(lines) == 5 and lines[0] == "[Spotify]   100.0 track    Tum Hi Ho"


@pytest.mark.parametrize("raised, passes_on", [(KeyboardInterrupt, True), (SystemExit, True), (OSError, False)])
def test_an_interrupt_in_com_uninitialisation_passes_on_an_error_is_ignored(spotify, desktop, monkeypatch,
                                                                           raised, passes_on):
    real = desktop.co_uninitialize

    def uninitialise_then_raise():
        real()
        raise raised()
    monkeypatch.setattr(desktop, "co_uninitialize", uninitialise_then_raise)
    if passes_on:
        with pytest.raises(raised):
            k.play("tum hi ho")
    else:
        assert k.play("tum hi ho")["ok"]
    assert_clean(desktop)
