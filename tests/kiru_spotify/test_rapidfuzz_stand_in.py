"""The RapidFuzz stand-in and the compiled releases against what RapidFuzz 3.14.3's own
tests, README and docstrings state (as 4.0 changed two of those answers) and against
token_set_ratio's definition computed literally on the joined strings, the stand-in against
compiled 3.14.3 on a generated table of pairs, the type of each answer included, and today's
4.1.0 against 3.14.7 on the same table."""
import importlib
import math
import os
import random
import sys

import pytest
from hypothesis import given, settings, strategies as st

import kiru_spotify
from host_libraries import release_in_use
from test_similarity_backend import COMPILED, RAPIDFUZZ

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
    assert type(fuzz.token_set_ratio).__name__ == COMPILED, fuzz.token_set_ratio
    return fuzz


def load(layer):
    # kiru_spotify has chosen its backend already (the suite runs on the sequence matcher);
    # these modules are for the tests here only.
    assert kiru_spotify._rf is None
    return _stand_in() if layer == "stand-in" else _compiled(layer.split()[1])


@pytest.fixture(scope="module", params=RAPIDFUZZ)
def layer(request):
    return request.param


@pytest.fixture(scope="module")
def fuzz(layer):
    return load(layer)


class Normalised:
    """A score stated as a distance over the lengths' sum, as each release computes it: 4.0 on
    100 * (lensum - dist) / lensum, 3.x 100 - 100 * dist / lensum (they can differ in the last
    bit)."""

    def __init__(self, dist, lensum):
        self.dist, self.lensum = dist, lensum


def stated(score, layer):
    """A stated score as `layer` answers it: 4.0 answers a missing string with 0.0, 3.x with 0."""
    four = layer.startswith("rapidfuzz 4")
    if isinstance(score, Normalised):
        return (100 * (score.lensum - score.dist) / score.lensum if four
                else 100 - 100 * score.dist / score.lensum)
    return float(score) if four else score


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
    ("abc", "abd", {}, Normalised(2, 6)),
    ("abc", "xyz", {}, 0.0),
    # score_cutoff: below it 0.0, at it the score; above 100 always 0.0.
    ("tum hi", "tum ho", {"score_cutoff": 83.3}, 100 - 100 * 2 / 12),
    ("tum hi", "tum ho", {"score_cutoff": 83.4}, 0.0),
    ("tum", "tum", {"score_cutoff": 100}, 100.0),
    ("tum", "tum", {"score_cutoff": 100.5}, 0.0),
])
def test_token_set_ratio_as_rapidfuzz_states_it(fuzz, layer, s1, s2, options, score):
    score = stated(score, layer)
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
    stand_in, compiled = load("stand-in"), load("rapidfuzz 3.14.3")
    differences = []
    for a, b, options in generated_pairs():
        mine, real = stand_in.token_set_ratio(a, b, **options), compiled.token_set_ratio(a, b, **options)
        if type(mine) is not type(real) or not math.isclose(mine, real, rel_tol=0, abs_tol=1e-9):
            differences.append((a, b, options, mine, real))
    assert differences == []


def test_today_s_release_scores_the_texts_as_3_14_does():
    # What 4.0 changed in token_set_ratio (the normalisation's last bit, a float 0.0 for a
    # missing string) never moves a score kiru_spotify ranks or checks by more than that bit.
    before, today = load("rapidfuzz 3.14.7"), load("rapidfuzz 4.1.0")
    texts = [(a, b, options) for a, b, options in generated_pairs() if isinstance(a, str) and isinstance(b, str)]
    assert len(texts) > 1000
    differences = [(a, b, options) for a, b, options in texts if not math.isclose(
        before.token_set_ratio(a, b, **options), today.token_set_ratio(a, b, **options), rel_tol=0, abs_tol=1e-9)]
    assert differences == []
