"""Two overlapping play calls from two real threads, on the real clock."""
import threading
import time

import kiru_spotify as k
import sim
from simulated_desktop import reset_keeper

BUSY = "⏳ Spotify ka pichla kaam chal raha hai — thodi der baad try karo."


def test_a_second_call_answers_busy_after_a_second_and_the_first_completes():
    reset_keeper()
    desktop = sim.Desktop(sim.WallClock()).install()
    try:
        spotify = sim.SpotifyApp(desktop)
        spotify.logged_out = True
        answers = {}

        def first():
            answers["first"] = k.play("tum hi ho", timeout=1.8)
        worker = threading.Thread(target=first)
        worker.start()
        while not k._lock.locked():
            time.sleep(0.01)
        started = time.monotonic()
        answers["second"] = k.play("kesariya")
        waited = time.monotonic() - started
        worker.join(10)

        assert answers["second"] == {"ok": False, "message": BUSY, "title": ""}
        assert 0.9 <= waited <= 1.6
        assert answers["first"]["message"].startswith("⚠️ Spotify khula par 'tum hi ho'")
        assert [query for _, query in spotify.searches] == ["tum hi ho"]
        assert not k._lock.locked()
    finally:
        desktop.uninstall()
        reset_keeper()
