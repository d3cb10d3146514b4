"""kiru_spotify._last_trace() on the simulated desktop, on virtual time: what a host developer
reads after a song that played, a press that fell back to a click and a wait that ran out;
the trace of a running command kept apart from the last finished one; and its printing with
KIRU_TRACE (the listing alone with KIRU_DEBUG)."""
import builtins
import threading

import pytest

import kiru_spotify as k
import sim
from simulated_desktop import desktop, spotify  # noqa: F401  (fixtures)

POLL = 0.6

# Every step's keys, as the README documents them.
SHAPE = {
    "com": {"hresult", "initialised", "error"},
    "search": {"title_before", "link"},
    "poll": {"at", "duration", "window", "buttons", "harvest", "error", "calls"},
    "harvest": {"at", "duration", "rows", "error", "scores", "convincing", "calls"},
    "choice": {"row", "title"},
    "now_playing": {"text", "duration", "calls"},
    "press": {"path", "invoke_error", "duration", "calls"},
    "check": {"at", "duration", "title", "now_playing", "changed", "matches", "calls"},
    "verdict": {"ok", "title"},
}


@pytest.fixture(autouse=True)
def no_debug_setting(monkeypatch):
    monkeypatch.delenv("KIRU_DEBUG", raising=False)
    monkeypatch.delenv("KIRU_TRACE", raising=False)


def last_trace():
    trace = k._last_trace()
    assert set(trace) == {"query", "timeout", "duration", "message", "steps"}
    for step in trace["steps"]:
        assert set(step) == SHAPE[step["step"]] | {"step"}, step
        # A count, where the layer gives one, is a number.
        assert step.get("calls") is None or (isinstance(step["calls"], int) and step["calls"] >= 0)
    return trace


def names(trace):
    return [step["step"] for step in trace["steps"]]


def steps(trace, name):
    return [step for step in trace["steps"] if step["step"] == name]


def test_the_trace_of_a_song_that_played(spotify, desktop):
    answer = k.play("tum hi ho gaana chalao")
    trace = last_trace()
    assert answer["ok"]
    assert (trace["query"], trace["timeout"], trace["message"]) == ("tum hi ho", 25.0, answer["message"])
    polls, checks = steps(trace, "poll"), steps(trace, "check")
    assert names(trace) == (["com", "search"] + ["poll"] * len(polls) +
                            ["harvest", "choice", "now_playing", "press"] + ["check"] * len(checks) + ["verdict"])
    assert trace["steps"][0] == {"step": "com", "hresult": 0, "initialised": True, "error": None}
    assert trace["steps"][1] == {"step": "search", "title_before": sim.IDLE_TITLE,
                                 "link": desktop.opened_links[0]}

    # The wait: a poll every pause, harvested once the count repeated.
    assert [poll["at"] for poll in polls] == pytest.approx([POLL * n for n in range(len(polls))])
    assert all(poll["duration"] == pytest.approx(POLL) and poll["window"] for poll in polls)
    assert [poll["harvest"] for poll in polls] == [False] * (len(polls) - 1) + [True]
    assert polls[-1]["buttons"] == polls[-2]["buttons"] >= 3
    [harvest] = steps(trace, "harvest")
    assert harvest["at"] == pytest.approx(POLL * len(polls)) and harvest["duration"] == 0.0
    assert harvest["error"] is None and harvest["rows"] >= len(harvest["scores"]) >= 1
    assert harvest["convincing"] and harvest["scores"][-1] > 40 >= max(harvest["scores"][:-1], default=0)
    assert len(spotify.walks) == 1

    # The press and the check that saw the track start.
    assert steps(trace, "choice")[0]["title"] == spotify.presses[0][2] == "Tum Hi Ho"
    assert steps(trace, "press")[0]["path"] == "invoke" and steps(trace, "press")[0]["invoke_error"] is None
    assert [check["at"] for check in checks] == pytest.approx(
        [harvest["at"] + POLL * n for n in range(len(checks))])
    assert [check["changed"] for check in checks] == [False] * (len(checks) - 1) + [True]
    assert checks[-1]["title"] == answer["title"]
    assert trace["steps"][-1] == {"step": "verdict", "ok": True, "title": answer["title"]}
    assert trace["duration"] == pytest.approx(POLL * (len(polls) + len(checks)))


def test_the_trace_of_a_press_that_fell_back_to_a_click(spotify):
    spotify.no_invoke = True
    assert k.play("tum hi ho")["ok"]
    [press] = steps(last_trace(), "press")
    assert press["path"] == "click"
    assert press["invoke_error"].startswith("NoPatternInterfaceError")
    assert [p[1] for p in spotify.presses] == ["click"]


def test_the_trace_of_a_wait_that_ran_out(spotify):
    spotify.logged_out = True
    answer = k.play("tum hi ho", timeout=5)
    trace = last_trace()
    assert trace["message"] == answer["message"] and not answer["ok"]
    # Polls begin at 0, 0.6, ... 4.8: the last before the deadline.
    assert names(trace) == ["com", "search"] + ["poll"] * 9
    assert all(poll["buttons"] == 0 and not poll["harvest"] and poll["window"] for poll in steps(trace, "poll"))
    assert trace["duration"] == pytest.approx(9 * POLL)


@pytest.mark.parametrize("cached, error, listings", [
    # The cached walk's failure is the poll's, in one listing a poll.
    (True, "COMError: (-2147024891, 'Access is denied.', None)", {"ElementFromHandle": 2, "FindAllBuildCache": 2}),
    # pywinauto answers a search of a tree it cannot read with no elements, not an error.
    (False, None, {"FindAll": 2}),
])
def test_an_unreadable_window_counts_no_buttons_in_each_poll(spotify, desktop, cached, error, listings):
    desktop.pywinauto_offers_iuia = cached
    spotify.unreadable = True
    k.play("tum hi ho", timeout=1)
    polls = steps(last_trace(), "poll")
    assert len(polls) == 2 and all(poll["error"] == error and poll["buttons"] == 0 for poll in polls)
    calls = desktop.uia_calls.by_operation()
    assert {operation: calls.get(operation, 0) for operation in listings} == listings
    assert "FindAll" not in calls if cached else "FindAllBuildCache" not in calls


def test_the_trace_is_new_data_each_time(spotify):
    k.play("tum hi ho", timeout=0)
    first = k._last_trace()
    first["steps"].clear()
    assert k._last_trace() != first and k._last_trace() == k._last_trace()


def test_during_a_command_another_thread_reads_the_last_finished_one_and_a_busy_reply_changes_nothing(
        spotify, desktop):
    k.play("kesariya", timeout=0)
    before = k._last_trace()
    seen = {}

    def from_another_thread():
        seen["during"] = k._last_trace()
        seen["busy"] = k.play("tum hi ho")  # waits 1 s for the lock
        seen["after busy"] = k._last_trace()

    def while_harvesting(window, elements):
        if not seen:
            reader = threading.Thread(target=from_another_thread)
            reader.start()
            reader.join()
    desktop.walk_listeners.append(while_harvesting)
    answer = k.play("tum hi ho")
    assert answer["ok"]
    assert seen["busy"]["message"].startswith("⏳")
    assert seen["during"] == seen["after busy"] == before
    assert last_trace()["query"] == "tum hi ho" and k._last_trace()["message"] == answer["message"]


def test_a_command_that_ran_while_the_one_before_printed_its_trace_is_the_last(spotify, monkeypatch):
    # The first command has freed _lock and prints its trace when the second one takes the
    # lock and finishes; the second one's trace is the last, whichever was kept first.
    monkeypatch.setenv("KIRU_TRACE", "1")
    printed = builtins.print
    second = {}

    def print_and_let_another_command_run(*args, **kwargs):
        if not second and str(args[0]).startswith("[Spotify] trace play query='tum hi ho'"):
            other = threading.Thread(target=lambda: second.update(reply=k.play("kesariya", timeout=0)))
            other.start()
            other.join()
        printed(*args, **kwargs)
    monkeypatch.setattr(builtins, "print", print_and_let_another_command_run)
    first = k.play("tum hi ho", timeout=0)
    assert "'tum hi ho'" in first["message"] and "'kesariya'" in second["reply"]["message"]
    assert last_trace()["query"] == "kesariya"


@pytest.mark.parametrize("query, message", [
    ("", "❌ Kaunsa gaana chalana hai? Naam batao."),
    ("tum hi ho", "❌ Spotify control sirf Windows par."),
])
def test_a_refusal_before_the_lock_keeps_the_last_trace(spotify, desktop, monkeypatch, query, message):
    k.play("kesariya", timeout=0)
    before = k._last_trace()
    monkeypatch.setattr(desktop, "platform", "linux")
    assert k.play(query)["message"] == message
    assert k._last_trace() == before


@pytest.mark.parametrize("debug", ["1", None])
def test_kiru_trace_prints_the_trace_after_any_listing_each_line_whole_and_tagged(spotify, monkeypatch, capsys,
                                                                                  debug):
    monkeypatch.setenv("KIRU_TRACE", "1")
    if debug is not None:
        monkeypatch.setenv("KIRU_DEBUG", debug)
    spotify.now_playing_format = "{title}\nby {artist}"  # a line break the check polls read
    answer = k.play("tum hi ho")
    lines = capsys.readouterr().out.split("\n")
    assert lines.pop() == ""
    trace = last_trace()
    assert all(line.startswith("[Spotify] ") for line in lines)
    listing = [line for line in lines if not line.startswith("[Spotify] trace ")]
    traced = lines[len(listing):]
    assert (0 < len(listing) <= 5) if debug else listing == []
    assert len(traced) == len(trace["steps"]) + 1
    assert traced[0].startswith("[Spotify] trace play query='tum hi ho' timeout=25.0 ")
    assert [line.split()[2] for line in traced[1:]] == names(trace)
    assert answer["ok"] and "now_playing='Tum Hi Ho\\nby Arijit Singh'" in traced[-2]


def test_without_kiru_trace_nothing_is_printed_and_kiru_debug_prints_the_listing_alone(spotify, monkeypatch,
                                                                                     capsys):
    k.play("tum hi ho")
    assert capsys.readouterr().out == ""
    monkeypatch.setenv("KIRU_DEBUG", "1")
    spotify.playing = None
    spotify._render()
    k.play("tum hi ho")
    lines = capsys.readouterr().out.splitlines()
    assert lines and all(not line.startswith("[Spotify] trace ") for line in lines)
    assert k._last_trace()["steps"]


# Calls into Spotify's process: the trace's count against the UI Automation objects' own.
# Each counted call costs a millisecond of the virtual clock, so that the calls of two steps never share
# an instant and each call falls in the span of the step that made it.
LATENCY = 0.001


def spans(trace):
    """(step, start, end) of each timed step, on the command's clock; a step without
    `at` (the now-playing read, the press) begins where the step before it ended."""
    found, end = [], 0.0
    for step in trace["steps"]:
        if "duration" not in step:
            continue
        start = step.get("at", end)
        end = start + step["duration"]
        found.append((step, start, end))
    return found


@pytest.mark.parametrize("uia_path", ["cached walks", "pywinauto's calls"])
@pytest.mark.parametrize("scenario, setup, timeout, counted", [
    # The harvest makes no pywinauto wrapper (only the press does), so its calls are counted too.
    ("played", {}, 25, {"poll", "harvest", "now_playing", "check"}),
    ("launched by the link", {"running": False}, 25, {"poll", "harvest", "now_playing", "check"}),
    ("clicked", {"no_invoke": True}, 25, {"poll", "harvest", "now_playing", "check"}),
    # FindAllBuildCache fails: the poll's one listing, counted, and no other.
    ("unreadable", {"unreadable": True}, 1, {"poll"}),
])
def test_each_counted_step_has_the_calls_the_stand_in_counted_in_it(desktop, uia_path, scenario, setup, timeout,
                                                                     counted):
    desktop.pywinauto_offers_iuia = uia_path == "cached walks"
    spotify = sim.SpotifyApp(desktop, running=setup.get("running", True))
    sim.add_other_windows(desktop)
    for name, value in setup.items():
        if name != "running":
            setattr(spotify, name, value)
    desktop.uia_latency = LATENCY
    started = desktop.clock.now()
    calls = []  # (seconds since the command began, operation) of each call the UI Automation objects count
    charge = desktop.charge_uia_call

    def timed(operation):
        calls.append((desktop.clock.now() - started, operation))
        charge(operation)
    desktop.charge_uia_call = timed
    k.play("tum hi ho", timeout=timeout)
    trace = last_trace()

    in_step = {id(step): [] for step, _, _ in spans(trace)}
    for at, operation in calls:
        made_in = [step for step, start, end in spans(trace) if start - LATENCY / 2 <= at <= end - LATENCY / 2]
        assert len(made_in) == 1, (at, operation, made_in)  # every call in the span of one step
        in_step[id(made_in[0])].append(operation)
    for step, _, _ in spans(trace):
        made = in_step[id(step)]
        if step["calls"] is not None:
            assert step["calls"] == len(made), (step, made)
        else:
            # Left uncounted only where pywinauto's own code made calls into the process.
            assert set(made) - {"ElementFromHandle", "FindAllBuildCache"}, (step, made)
    known = {step["step"] for step, _, _ in spans(trace) if step["calls"] is not None and step.get("window", True)}
    assert known == (counted if uia_path == "cached walks" else set())
    # A poll before the window exists makes no call at all, on either path.
    assert steps(trace, "poll")[0]["window"] == setup.get("running", True)
    assert all(step["calls"] == 0 for step in steps(trace, "poll") if not step["window"])
