"""Calls into the Spotify process, and the time they would take, per successful play:
pywinauto 0.6.9's own calls (the plain way) against one cached walk per listing.

    /usr/bin/python3 bench/bench_uia.py [--latency SECONDS ...] [--recording FILE ...]

The simulated Spotify page is padded to about 200, 1,500 and 5,000 elements (30 result rows,
then a side bar of playlist groups), each once as Chromium presents it (class names, Text
patterns on the document and the search field, sim/chromium.py) and once class-free. Each play of "tum hi ho" runs on the simulated desktop
(virtual clock) through pywinauto 0.6.9's own code (the pinned release that scripts/test-env
installs, over sim/windows), whose UI Automation objects count each call into the
application's process (sim/uia_com). Modelled time: the simulation's own waits
(polls, the page filling, the track starting) plus calls times the stated latency per call
(0.3 ms and 1 ms by default: assumed figures, see the README).

Reported per page and way: all calls of the play, the calls of the busiest button-count
poll, of the poll that harvested (its count, the harvest, the now-playing read and the
press), of the busiest check poll, and the modelled time. Exit status 1 when
the goals miss: at least 100 times fewer calls on the 1,500-element page, count and check
polls of a constant number of calls whatever the page's size, the harvest a constant number
plus at most a few calls per harvested row.

With --recording, each play runs instead on a recorded page (kiru_spotify._record_page,
replayed by sim/replay.py, docs/recording-spotify.md): the same figures for each file, and
the play's query is the one given with --query ("tum hi ho" by default); no goals apply.
"""
import argparse
import os
import sys
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [ROOT, os.environ.get("VORNA_PYTHON_DIR", os.path.join(ROOT, "build", "python"))]

import kiru_spotify  # noqa: E402
import sim  # noqa: E402

ROWS = 30
PAGES = [200, 1500, 5000]


def padded_results():
    return [sim.Item("Tum Hi Ho", "Arijit Singh")] + [sim.Item(f"Song {i}", f"Singer {i}") for i in range(ROWS - 1)]


def one_play(elements, cached, page, recording=None, query="tum hi ho"):
    desktop = sim.Desktop().install()
    desktop.pywinauto_offers_iuia = cached
    if recording is not None:
        spotify = sim.ReplayedSpotify(desktop, recording)
    else:
        spotify = sim.SpotifyApp(desktop, page=page)
        spotify.results = padded_results()
        sim.spotify.pad(spotify, elements)
        spotify._render()
    sim.add_other_windows(desktop)

    polls = []  # (calls, step) between two pauses
    state = {"mark": 0}
    real_sleep = desktop.sleep

    def sleep(seconds):
        total = desktop.uia_calls.total
        # The poll that harvested also counted, chose, read the now-playing area and pressed.
        step = "harvest" if len(spotify.walks) > state.get("walks", 0) else "check" if spotify.presses else "count"
        state["walks"] = len(spotify.walks)
        polls.append((total - state["mark"], step))
        state["mark"] = total
        real_sleep(seconds)
    desktop.sleep = sleep

    start = desktop.clock.now()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        answer = kiru_spotify.play(query)
    elapsed = desktop.clock.now() - start
    polls.append((desktop.uia_calls.total - state["mark"], "check"))
    size = sum(1 for _ in spotify.window.root.walk())
    desktop.uninstall()
    if not answer["ok"]:
        raise SystemExit(f"the play failed: {answer}")
    most = {step: max([calls for calls, s in polls if s == step], default=0) for step in ("count", "harvest", "check")}
    return {"elements": size, "calls": desktop.uia_calls.total, "elapsed": elapsed, **most}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--latency", type=float, nargs="*", default=[0.0003, 0.001])
    parser.add_argument("--recording", nargs="*", default=[], help="recorded pages to play on instead")
    parser.add_argument("--query", default="tum hi ho", help="the request played on a recorded page")
    args = parser.parse_args()
    results = {}
    print(f"{'page':<9} {'elements':>8} {'way':<7} {'calls':>7} {'count poll':>10} {'harvest':>8} "
          f"{'check poll':>10} {'sim s':>6} " + " ".join(f"{f'at {lat * 1000:g} ms':>9}" for lat in args.latency))
    if args.recording:
        for path in args.recording:
            print(path)
            for cached in (False, True):
                r = one_play(None, cached, "recorded", recording=path, query=args.query)
                results[cached] = r
                modelled = " ".join(f"{r['elapsed'] + r['calls'] * lat:8.2f}s" for lat in args.latency)
                print(f"{'recorded':<9} {r['elements']:>8} {'cached' if cached else 'plain':<7} {r['calls']:>7} "
                      f"{r['count']:>10} {r['harvest']:>8} {r['check']:>10} {r['elapsed']:6.2f} {modelled}")
            print(f"{'':>18} plain / cached: {results[False]['calls'] / results[True]['calls']:.0f}x fewer calls")
        return 0
    for page in ("chromium", "plain"):
        for elements in PAGES:
            for cached in (False, True):
                r = one_play(elements, cached, page)
                results[(page, elements, cached)] = r
                modelled = " ".join(f"{r['elapsed'] + r['calls'] * lat:8.2f}s" for lat in args.latency)
                print(f"{page:<9} {r['elements']:>8} {'cached' if cached else 'plain':<7} {r['calls']:>7} "
                      f"{r['count']:>10} {r['harvest']:>8} {r['check']:>10} {r['elapsed']:6.2f} {modelled}")
            ratio = results[(page, elements, False)]["calls"] / results[(page, elements, True)]["calls"]
            print(f"{'':>18} plain / cached: {ratio:.0f}x fewer calls")

    misses = []
    for page in ("chromium", "plain"):
        cached = [results[(page, e, True)] for e in PAGES]
        if results[(page, 1500, False)]["calls"] < 100 * results[(page, 1500, True)]["calls"]:
            misses.append(f"fewer than 100x fewer calls on the 1,500-element {page} page")
        for step in ("count", "check"):
            if len({r[step] for r in cached}) != 1:
                misses.append(f"the {step} poll's calls change with the {page} page's size")
        if any(r["harvest"] > 4 + 5 * ROWS for r in cached):
            misses.append(f"the harvest costs more than a few calls per row on the {page} page")
    for miss in misses:
        print("goal missed:", miss)
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
