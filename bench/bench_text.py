"""Speed of kiru_spotify's text functions against the pure-Python way of doing the same
work (re, str and difflib, as a Python developer would write them), in one run on the same
inputs. Prints time per call and the ratio; every call is made from Python, so the ratios
include the cost of calling into the module.

The similarity is the backend's that kiru_spotify loaded: with RapidFuzz importable the
pure-Python way calls the same RapidFuzz's token_set_ratio on its own normal forms.
`--rapidfuzz` then runs _sim, _rank and _choose again, each in an interpreter that loaded one
of the RapidFuzz releases the tests pin (scripts/test-env installs them), answers checked.

    /usr/bin/python3 bench/bench_text.py [--quick] [--rapidfuzz]
"""
import difflib
import os
import random
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VORNA_PYTHON_DIR", os.path.join(ROOT, "build", "python")))

import kiru_spotify  # noqa: E402

# The same plain-Python rules that the tests compare the module with.
sys.path.insert(0, os.path.join(ROOT, "tests", "kiru_spotify"))
from text_oracle import choose as py_choose, clean_query as py_clean_query, norm as py_norm  # noqa: E402
from text_oracle import rank as py_rank, sim as py_sim, tok as py_tok  # noqa: E402

# The releases --rapidfuzz runs: what pip installs today and the newest 3.x.
RAPIDFUZZ_RELEASES = ("4.1.0", "3.14.7")


REQUESTS = [
    "tum hi ho gaana chalao", "Arijit Singh ke gaane bajao please", "play despacito on spotify",
    "kesariya song play karo", "Mere Sapno Ki Rani", "AC/DC - Back in Black!", "lag ja gale",
    "spotify pe channa mereya chalao", "Shape of You Ed Sheeran", "तुम ही हो", "apna bana le",
    "raataan lambiyan lofi", "play believer by imagine dragons", "Kun Faya Kun sunao",
]
TITLES = [
    "Tum Hi Ho", "Tum Hi Ho (From \"Aashiqui 2\")", "Kesariya (From \"Brahmastra\")",
    "Channa Mereya - Lofi Flip", "Back In Black", "Shape of You - Acoustic", "Despacito - Remix",
    "Lag Ja Gale (Slowed + Reverb)", "Apna Bana Le (From \"Bhediya\")", "Believer",
    "Kun Faya Kun — Live", "Raataan Lambiyan (Original Motion Picture Soundtrack)", "Arijit Singh",
    "Tum Hi Ho – Unplugged Version", "Mere Sapnon Ki Rani Kab Aayegi Tu",
]
LINKS = ["Arijit Singh", "Mithoon", "Pritam", "Amitabh Bhattacharya", "Ed Sheeran", "AC/DC",
         "Imagine Dragons", "Luis Fonsi", "Daddy Yankee", "Lata Mangeshkar", "A.R. Rahman"]
TYPES = ["track"] * 6 + ["album", "artist", "playlist", "podcast"]


def harvest(rnd, size=50):
    return [{"title": rnd.choice(TITLES), "el": object(), "type": rnd.choice(TYPES), "pos": pos,
             "links": rnd.sample(LINKS, rnd.randint(0, 3))} for pos in range(size)]


def long_title_row(rnd, words):
    """A row whose title has `words` words of two to nine letters, ranked against its own
    text: every request word is in the title, so the pure-Python way stays linear too."""
    title = " ".join("".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
                     for _ in range(words))
    return (title, {"title": title, "el": object(), "type": "track", "pos": 0}, "auto")


def time_per_call(function, argument_sets, repeat):
    start = time.perf_counter()
    for _ in range(repeat):
        for args in argument_sets:
            function(*args)
    return (time.perf_counter() - start) / (repeat * len(argument_sets))


def best_per_call(python, native, argument_sets, repeat, rounds=7):
    """Best time of one call of each, over rounds that alternate the two so that a busy
    machine slows both alike."""
    python_best = native_best = float("inf")
    for _ in range(rounds):
        python_best = min(python_best, time_per_call(python, argument_sets, repeat))
        native_best = min(native_best, time_per_call(native, argument_sets, repeat))
    return python_best, native_best


def python_sim():
    """_sim the pure-Python way, on the backend kiru_spotify loaded."""
    fuzz = kiru_spotify._rf
    if fuzz is None:
        return py_sim

    def sim(a, b):
        a, b = py_norm(a), py_norm(b)
        return float(fuzz.token_set_ratio(a, b)) if a and b else 0.0
    return sim


def backend_name():
    if kiru_spotify._rf is None:
        return "sequence matcher"
    import rapidfuzz
    return f"RapidFuzz {rapidfuzz.__version__}"


def with_each_rapidfuzz(arguments):
    """This bench's similarity cases again in an interpreter that loaded each pinned release."""
    sys.path.insert(0, os.path.join(ROOT, "tests"))
    from host_libraries import library_folder
    status = 0
    for version in RAPIDFUZZ_RELEASES:
        env = dict(os.environ, PYTHONPATH=library_folder("rapidfuzz", version))
        run = subprocess.run([sys.executable, os.path.abspath(__file__), "--similarity-only", *arguments], env=env)
        status = status or run.returncode
    return status


def main():
    quick = "--quick" in sys.argv
    similarity_only = "--similarity-only" in sys.argv
    rnd = random.Random(20261222)
    requests = [(q,) for q in REQUESTS]
    titles = [(t,) for t in TITLES]
    pairs = [(rnd.choice(REQUESTS), rnd.choice(TITLES)) for _ in range(40)]
    normal_pairs = [(py_norm(a), py_norm(b)) for a, b in pairs]
    harvests = [(kiru_spotify.clean_query(rnd.choice(REQUESTS)), harvest(rnd), "auto") for _ in range(8)]
    long_rows = {words: [long_title_row(rnd, words)] for words in (1000, 16000, 32000)}
    scale = 1 if quick else 10

    sim = python_sim()
    for a, b in pairs:  # the comparison is only fair if both give the same answers
        assert kiru_spotify._sim(a, b) == sim(a, b)
    for query, rows, kind in harvests:
        assert kiru_spotify._choose(query, rows, kind) is py_choose(query, rows, kind)
    for argument_sets in long_rows.values():
        assert kiru_spotify._rank(*argument_sets[0]) == py_rank(*argument_sets[0])

    if kiru_spotify._rf is None:
        similarity = [
            ("_sim (sequence matcher)", kiru_spotify._sim, py_sim, pairs, 20, 20.0),
            ("_sim on normal forms vs difflib ratio", kiru_spotify._sim,
             lambda a, b: 100.0 * difflib.SequenceMatcher(None, a, b).ratio(), normal_pairs, 20, 20.0),
        ]
    else:
        # Both ways call the same compiled scorer: what is left to gain is the normal forms.
        similarity = [(f"_sim ({backend_name()})", kiru_spotify._sim, sim, pairs, 20, None)]
    text = [
        ("clean_query", kiru_spotify.clean_query, py_clean_query, requests, 200, 5.0),
        ("_norm", kiru_spotify._norm, py_norm, titles, 200, 5.0),
        ("_tok", kiru_spotify._tok, py_tok, titles, 200, None),
    ]
    cases = ([] if similarity_only else text) + similarity + [
        ("_choose over 50 rows", kiru_spotify._choose, py_choose, harvests, 2, 10.0),
    ] + [
        (f"_rank, a title of {words:,} words", kiru_spotify._rank, py_rank, argument_sets,
         max(1, 16000 // words), 5.0)
        for words, argument_sets in long_rows.items()
    ]
    print(f"kiru_spotify text functions against pure Python (backend: {backend_name()})")
    print(f"{'function':40} {'python':>11} {'native':>11} {'ratio':>8} {'target':>8}")
    all_met = True
    for name, native, python, argument_sets, repeat, target in cases:
        repeat *= scale
        python_time, native_time = best_per_call(python, native, argument_sets, repeat)
        ratio = python_time / native_time
        met = target is None or ratio >= target
        all_met &= met
        target_text = f">={target:g}x" if target else "-"
        print(f"{name:40} {python_time * 1e6:9.2f}us {native_time * 1e6:9.3f}us {ratio:7.1f}x "
              f"{target_text:>8}{'' if met else '  MISSED'}")
    status = 0 if all_met else 1
    if "--rapidfuzz" in sys.argv and not similarity_only:
        print()
        status = with_each_rapidfuzz([arg for arg in sys.argv[1:] if arg == "--quick"]) or status
    return status


if __name__ == "__main__":
    sys.exit(main())
