"""The RapidFuzz stand-in and the compiled releases against what RapidFuzz 3.14.3's own
tests, README and docstrings state and against token_set_ratio's definition computed
literally on the joined strings, and the stand-in against compiled 3.14.3 on a generated
table of pairs, the type of each answer included."""
import importlib
import math
import os
import random
import sys

import pytest
from hypothesis import given, settings, strategies as st

import kiru_spotify
from host_libraries import release_in_use
from test_similarity_backend import RAPIDFUZZ

STAND_INS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_ins")


def _stand_in():
    sys.path.insert(0, STAND_INS)
    try:
        return importlib.import_module("rapidfuzz.fuzz")
    finally:
        sys.path.remove(STAND_INS)
        for name in [name for name in sys.modules if name == "rapidfuzz" or name.startswith("rapidfuzz.")]:
            del sys.modules[name]


def _compiled(version):
    # Imported by the package's name, kept by host_libraries with its modules, taken out of
    # sys.modules again: the functions stay usable.
    with release_in_use("rapidfuzz", version):
        fuzz = importlib.import_module("rapidfuzz.fuzz")
    assert fuzz.token_set_ratio.__module__.startswith("rapidfuzz.fuzz_cpp"), fuzz.token_set_ratio.__module__
    return fuzz


def load(layer):
    # kiru_spotify has chosen its backend already (the suite runs on the sequence matcher);
    # these modules are for the tests here only.
    assert kiru_spotify._rf is None
    return _stand_in() if layer == "stand-in" else _compiled(layer.split()[1])


@pytest.fixture(scope="module", params=RAPIDFUZZ)
def fuzz(request):
    return load(request.param)


def lower(s):
    return s.lower()


@pytest.mark.parametrize("s1, s2, options, score", [
    # RapidFuzz's tests/test_fuzz.py
    ("new york mets vs atlanta braves", "atlanta braves vs new york mets", {}, 100.0),
    ("js", "vue js", {}, 100.0),
    ("", "", {}, 0.0),                        # no words: no match, as in FuzzyWuzzy
    ("    ", "    ", {}, 0.0),
    ("ÁÄ", "ABCD", {}, 0.0),
    ("ÁÄ", "ÁÄ", {}, 100.0),
    ("test", None, {}, 0),
    (None, "test", {}, 0),
    ("test", float("nan"), {}, 0),
    ("new york mets", "new YORK mets", {"processor": lower}, 100.0),
    (["chicago cubs vs new york mets", "CitiField"], ["chicago cubs vs new york mets", "CitiFields"],
     {"processor": lambda event: event[0]}, 100.0),
    # README and the docstring
    ("fuzzy was a bear", "fuzzy fuzzy was a bear", {}, 100.0),
    ("fuzzy was a bear but not a dog", "fuzzy was a bear", {}, 100.0),
    ("fuzzy was a bear but not a dog", "fuzzy was a bear but not a cat", {}, 92.3076923076923),
    # Normal forms as kiru_spotify passes them: the own parts are measured on the full lengths
    # (100 - 100 * 2/12 and 100 - 100 * 1/27), not on the own parts alone (66.67, 85.71).
    ("tum hi", "tum ho", {}, 100 - 100 * 2 / 12),
    ("pehle bhi main", "pehle bhi mai", {}, 100 - 100 * 1 / 27),
    ("tum hi ho", "tum hi ho arijit singh", {}, 100.0),
    ("kesariya", "kesariya by arijit singh", {}, 100.0),
    # Nothing in common: the own parts alone, over their lengths.
    ("abc", "abd", {}, 100 - 100 * 2 / 6),
    ("abc", "xyz", {}, 0.0),
    # score_cutoff: below it 0.0, at it the score; above 100 always 0.0.
    ("tum hi", "tum ho", {"score_cutoff": 83.3}, 100 - 100 * 2 / 12),
    ("tum hi", "tum ho", {"score_cutoff": 83.4}, 0.0),
    ("tum", "tum", {"score_cutoff": 100}, 100.0),
    ("tum", "tum", {"score_cutoff": 100.5}, 0.0),
])
def test_token_set_ratio_as_rapidfuzz_states_it(fuzz, s1, s2, options, score):
    for a, b in ((s1, s2), (s2, s1)):        # RapidFuzz's tests ask both ways round
        result = fuzz.token_set_ratio(a, b, **options)
        assert result == score and type(result) is type(score), (a, b, result)


def test_a_cutoff_just_below_the_score_keeps_it(fuzz):
    # RapidFuzz's issue 206 test
    score = fuzz.token_set_ratio("South Korea", "North Korea")
    assert fuzz.token_set_ratio("South Korea", "North Korea", score_cutoff=score - 0.0001) == score


def lcs_length(a, b):
    # Memoised recursion: a different route to the same length than the stand-in's table.
    from functools import lru_cache

    @lru_cache(maxsize=None)
    def length(i, j):
        if i == len(a) or j == len(b):
            return 0
        if a[i] == b[j]:
            return 1 + length(i + 1, j + 1)
        return max(length(i + 1, j), length(i, j + 1))
    return length(0, 0)


def ratio(a, b):
    """fuzz.ratio: the normalised Indel similarity of two strings."""
    total = len(a) + len(b)
    return 100.0 if total == 0 else 100.0 - 100.0 * (total - 2 * lcs_length(a, b)) / total


def literal_token_set_ratio(a, b):
    """The definition on the strings themselves: the best ratio among the common words,
    common + a's own words and common + b's own words, each sorted and joined."""
    words_a, words_b = set(a.split()), set(b.split())
    if not words_a or not words_b:
        return 0.0
    common = " ".join(sorted(words_a & words_b))
    with_a = " ".join(filter(None, [common, " ".join(sorted(words_a - words_b))]))
    with_b = " ".join(filter(None, [common, " ".join(sorted(words_b - words_a))]))
    if common and (with_a == common or with_b == common):
        return 100.0
    scores = [ratio(with_a, with_b)]
    if common:
        scores += [ratio(common, with_a), ratio(common, with_b)]
    return max(scores)


words = st.lists(st.sampled_from(["tum", "hi", "ho", "a", "ab", "ba", "abc", "hona", "x"]),
                 max_size=6).map(" ".join)


@settings(max_examples=800, deadline=None, database=None)
@given(words, words)
def test_token_set_ratio_agrees_with_its_definition(fuzz, a, b):
    score = fuzz.token_set_ratio(a, b)
    assert math.isclose(score, literal_token_set_ratio(a, b), rel_tol=0, abs_tol=1e-9)
    assert score == fuzz.token_set_ratio(b, a) and 0.0 <= score <= 100.0


def generated_pairs(count=3000, seed=7):
    """Pairs as kiru_spotify passes them and beyond: words from a small pool (shared words,
    prefixes, repeats), empty and blank sides, other alphabets, None and NaN, and the
    options (a processor, cut-offs around the score)."""
    rnd = random.Random(seed)
    pool = ["tum", "hi", "ho", "hona", "a", "ab", "ba", "abc", "arijit", "singh", "kesariya", "x", "é", "日本"]
    odd = ["", " ", "   ", None, float("nan"), "ÁÄ", "Tum HI", "a-b c.d"]

    def side():
        if rnd.random() < 0.08:
            return rnd.choice(odd)
        return " ".join(rnd.choice(pool) for _ in range(rnd.randint(0, 7)))

    pairs = []
    for _ in range(count):
        options = rnd.choice([{}, {}, {}, {"processor": str.lower}, {"score_cutoff": rnd.choice([0, 50, 83.3, 100])}])
        a, b = side(), side()
        if "processor" in options and (not isinstance(a, str) or not isinstance(b, str)):
            options = {}
        pairs.append((a, b, options))
    return pairs


def test_the_stand_in_answers_as_compiled_rapidfuzz_on_generated_pairs():
    stand_in, compiled = load("stand-in"), load(RAPIDFUZZ[1])
    differences = []
    for a, b, options in generated_pairs():
        mine, real = stand_in.token_set_ratio(a, b, **options), compiled.token_set_ratio(a, b, **options)
        if type(mine) is not type(real) or not math.isclose(mine, real, rel_tol=0, abs_tol=1e-9):
            differences.append((a, b, options, mine, real))
    assert differences == []
