"""The similarity backend: RapidFuzz's scorer when it imports at load, else the sequence
matcher, chosen once per module lifetime. Each case runs in a fresh interpreter, since the
choice is made when kiru_spotify is first imported."""
import os
import re
import subprocess
import sys
import textwrap

import pytest

from build_paths import BUILD_PYTHON, ROOT
from host_libraries import library_folder

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_INS = os.path.join(HERE, "stand_ins")
# The compiled RapidFuzz a Windows host gets: what pip installs today (4.1.0), the newest 3.x
# (3.14.7), 3.14.3, which the stand-in is modelled on, and the oldest release the README
# claims, from tests/host-libraries.txt.
RAPIDFUZZ_RELEASES = ("4.1.0", "3.14.7", "3.14.3", "3.0.0")
RAPIDFUZZ = ["stand-in"] + ["rapidfuzz " + version for version in RAPIDFUZZ_RELEASES]


# The type of a compiled scorer (Cython's), not of RapidFuzz's pure-Python fallback: 3.x names
# the compiled module in __module__ (rapidfuzz.fuzz_cpp...), 4.x gives every function
# rapidfuzz.fuzz.
COMPILED = "cython_function_or_method"


def rapidfuzz_path(layer):
    """The folder that makes `import rapidfuzz` find `layer`."""
    return STAND_INS if layer == "stand-in" else library_folder("rapidfuzz", layer.split()[1])


def compiled_check(layer):
    """Lines for a child script that fail unless it imported the release itself, compiled."""
    if layer == "stand-in":
        return "import rapidfuzz.fuzz\n"
    version = layer.split()[1]
    return (f"import rapidfuzz, rapidfuzz.fuzz\n"
            f"assert rapidfuzz.__version__ == {version!r} and "
            f"rapidfuzz.__file__.startswith({rapidfuzz_path(layer)!r}), rapidfuzz.__file__\n"
            f"assert type(rapidfuzz.fuzz.token_set_ratio).__name__ == {COMPILED!r}, "
            f"rapidfuzz.fuzz.token_set_ratio\n")


def run_host(script, *path, timeout=60):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([BUILD_PYTHON, *path]))
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=env, cwd=ROOT,
                            capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stderr + result.stdout[-3000:]
    return result.stdout


@pytest.mark.parametrize("layer", RAPIDFUZZ)
def test_rapidfuzz_scores_the_two_normal_forms(layer):
    run_host(compiled_check(layer) + textwrap.dedent("""
        import kiru_spotify
        assert kiru_spotify._rf is rapidfuzz.fuzz

        calls = []
        real = rapidfuzz.fuzz.token_set_ratio
        rapidfuzz.fuzz.token_set_ratio = lambda *args, **options: calls.append((args, options)) or real(*args)
        score = kiru_spotify._sim("tum hi ho", "Tum Hi Ho - Arijit Singh")
        assert score == 100.0 and type(score) is float, score
        assert calls == [(("tum hi ho", "tum hi ho arijit singh"), {})], calls

        # An empty normal form scores 0.0 without asking the library.
        assert kiru_spotify._sim("tum", "!!!") == 0.0 and len(calls) == 1

        # The library's score as it is: word order does not count, and the words of one side
        # alone ("ho" against "hona") are measured against both whole texts.
        assert kiru_spotify._sim("Ho Tum Hi", "tum hi hona") == 100 - 100 * 2 / 20 == 90.0

        # Whatever number the scorer gives is turned into a float, unscaled.
        rapidfuzz.fuzz.token_set_ratio = lambda a, b: 87
        assert repr(kiru_spotify._sim("a b", "a c")) == "87.0"

        # Its errors are not caught.
        def broken(a, b):
            raise ValueError("scorer failed")
        rapidfuzz.fuzz.token_set_ratio = broken
        try:
            kiru_spotify._sim("a", "b")
        except ValueError as error:
            assert str(error) == "scorer failed"
        else:
            raise AssertionError("the scorer's error was swallowed")
    """), rapidfuzz_path(layer))


@pytest.mark.parametrize("layer", RAPIDFUZZ)
def test_the_backend_stays_what_it_was_at_load(layer):
    run_host(compiled_check(layer) + textwrap.dedent("""
        import sys
        import kiru_spotify
        assert kiru_spotify._rf is not None
        # Taking the library away afterwards changes nothing.
        sys.modules["rapidfuzz.fuzz"] = None
        kiru_spotify._rf = None
        assert kiru_spotify._sim("tum hi ho", "Tum Hi Ho - Arijit Singh") == 100.0
    """), rapidfuzz_path(layer))


def test_without_rapidfuzz_the_sequence_matcher_stays_even_after_it_appears():
    run_host(f"""
        import sys
        import kiru_spotify
        assert kiru_spotify._rf is None
        expected = 2 * 9 / (9 + 22) * 100
        assert kiru_spotify._sim("tum hi ho", "Tum Hi Ho - Arijit Singh") == expected

        sys.path.insert(0, {STAND_INS!r})
        import rapidfuzz.fuzz
        assert kiru_spotify._sim("tum hi ho", "Tum Hi Ho - Arijit Singh") == expected
        # A second import of the module within the process keeps the choice too.
        del sys.modules["kiru_spotify"]
        import kiru_spotify as again
        assert again._rf is None
        assert again._sim("tum hi ho", "Tum Hi Ho - Arijit Singh") == expected
    """)


@pytest.mark.parametrize("layer, verified", [(layer, True) for layer in RAPIDFUZZ] + [("sequence matcher", False)])
def test_the_playback_check_scores_with_the_loaded_backend(layer, verified):
    # The asked-for song already plays and the now-playing area reads "Kesariya by Arijit
    # Singh": RapidFuzz finds every word of the title in it (100), the sequence matcher only
    # half of the characters (50), under the 70 at which the text counts as the title.
    with_rapidfuzz = layer != "sequence matcher"
    out = run_host((compiled_check(layer) if with_rapidfuzz else "") + textwrap.dedent("""
        import kiru_spotify, sim
        desktop = sim.Desktop().install()
        spotify = sim.SpotifyApp(desktop)
        spotify.play_now(spotify.catalog[5])
        answer = kiru_spotify.play("kesariya")
        kiru_spotify._sr_state["timer"].cancel()
        print(kiru_spotify._rf is not None, answer["ok"], [p[2] for p in spotify.presses])
    """), ROOT, *([rapidfuzz_path(layer)] if with_rapidfuzz else []))
    assert out.split(None, 2) == [str(with_rapidfuzz), str(verified), "['Kesariya']\n"]


@pytest.mark.parametrize("version", RAPIDFUZZ_RELEASES)
def test_the_similarity_ranking_and_choice_tests_pass_with_compiled_rapidfuzz(version):
    # The rest of the suite runs on the sequence matcher; here the file runs again in an
    # interpreter that loaded the release, the sequence matcher's own rules skipped there.
    # The ranking rules never ask for a similarity: their tables run, their generated
    # agreement (thousands of examples, about 35 s) stays with the suite's own run.
    layer = "rapidfuzz " + version
    tests = os.path.join(HERE, "test_similarity_ranking.py")
    out = run_host(compiled_check(layer) + textwrap.dedent(f"""
        import sys
        import kiru_spotify
        import pytest
        assert kiru_spotify._rf is rapidfuzz.fuzz
        sys.exit(pytest.main([{tests!r}, "-q", "-k",
                              "not rank_agrees_with_the_rules and not choose_picks_the_same_row"]))
    """), rapidfuzz_path(layer), timeout=600)
    summary = out.strip().splitlines()[-1]
    assert re.fullmatch(r"\d+ passed, \d+ skipped, 2 deselected in .*", summary), out[-3000:]


@pytest.mark.parametrize("failure", [
    "raise RuntimeError('no CPU support')",
    "raise ImportError('DLL load failed')",
    "import a_module_that_does_not_exist",
])
def test_any_error_at_import_selects_the_sequence_matcher(tmp_path, failure):
    package = tmp_path / "rapidfuzz"
    package.mkdir()
    (package / "__init__.py").write_text("")
    (package / "fuzz.py").write_text(failure + "\n")
    run_host("""
        import kiru_spotify
        assert kiru_spotify._rf is None
        assert kiru_spotify._sim("tum hi ho", "Tum Hi Ho - Arijit Singh") == 2 * 9 / (9 + 22) * 100
    """, str(tmp_path))


def test_the_stand_in_is_not_on_the_suites_own_path():
    # The rest of the suite runs on the sequence matcher.
    import kiru_spotify
    assert kiru_spotify._rf is None
