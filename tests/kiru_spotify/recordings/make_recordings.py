"""Writes the recordings the play tests replay, each made by kiru_spotify._record_page from the
modelled Spotify page (sim/spotify.py), pywinauto 0.6.9's own code walking it over
sim/uia_com as it walks the real page on Windows:

    .test-env/venv/bin/python tests/kiru_spotify/recordings/make_recordings.py

Every page is the search for "tum hi ho" while Kesariya plays, so that the now-playing area
is named (an idle Spotify leaves it unnamed, and a replay finds it by its name). A real
machine's recording goes beside them the same way (docs/recording-spotify.md).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path[:0] = [ROOT, os.path.join(ROOT, "tests"),
                os.environ.get("VORNA_PYTHON_DIR", os.path.join(ROOT, "build", "python"))]

import kiru_spotify  # noqa: E402
import sim  # noqa: E402
from sim.spotify import pad  # noqa: E402

QUERY = "tum hi ho"

ODD_ROWS = [
    sim.Item("Tum Hi Ho", "Arijit Singh"),
    sim.Item("Aashiqui 2", "Mithoon", kind="album", year=2013),
    sim.Item("Tum Hi Ho Radio", "Spotify", kind="playlist", play_button=False),  # links join the row before
    sim.Item("x", "Unknown"),                                  # "Play x": six characters, no row
    sim.Item("Now", "Various"),                                # "Play Now": counted, starts no row
    sim.Item("Tum Hi Ho - Unplugged", "Shreya Ghoshal", links=["Tum Hi Ho - Unplugged", "Aashiqui 2"]),
    sim.Item("Arijit Singh", "Arijit Singh", kind="artist"),   # its artist link equals its title
]

# bench/bench_uia.py's page: 30 rows, then a side bar of playlists.
LARGE_ROWS = [sim.Item("Tum Hi Ho", "Arijit Singh")] + [sim.Item(f"Song {i}", f"Singer {i}") for i in range(29)]

# name: (page, rows shown, elements the page is padded to, unnamed icon button)
PAGES = {
    "search-page": ("chromium", None, None, False),
    "plain-page": ("plain", None, None, False),
    "odd-rows": ("chromium", ODD_ROWS, None, True),
    "large-page": ("chromium", LARGE_ROWS, 1500, False),
}


def record(name, page, results, elements, unnamed_button):
    desktop = sim.Desktop().install()
    try:
        spotify = sim.SpotifyApp(desktop, page=page)
        spotify.results = results
        spotify.unnamed_button = unnamed_button
        if elements:
            pad(spotify, elements)
        spotify.play_now(spotify.catalog[5])  # Kesariya
        desktop.shell_open("spotify:search:" + QUERY.replace(" ", "%20"))
        desktop.clock.sleep(2)  # the page fills
        path = os.path.join(HERE, name + ".json")
        return path, kiru_spotify._record_page(path)
    finally:
        desktop.uninstall()


def main():
    for name, settings in PAGES.items():
        path, count = record(name, *settings)
        print(f"{os.path.relpath(path, ROOT)}: {count} elements, {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
