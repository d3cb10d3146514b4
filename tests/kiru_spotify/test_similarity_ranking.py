"""Similarity, row ranking and the choice of the best row in kiru_spotify."""
import re

import pytest

import kiru_spotify
import text_oracle


# This file runs on the suite's sequence matcher, and again with compiled RapidFuzz loaded
# (test_similarity_backend.py); the sequence matcher's own rules are checked on it alone.
sequence_matcher_rule = pytest.mark.skipif(
    kiru_spotify._rf is not None, reason="a rule of the sequence matcher: this interpreter loaded RapidFuzz")


def loaded_backend_sim(a, b):
    """The similarity the plain Python way, with the backend that kiru_spotify loaded."""
    if kiru_spotify._rf is None:
        return text_oracle.sim(a, b)
    import rapidfuzz.fuzz
    a, b = text_oracle.norm(a), text_oracle.norm(b)
    return float(rapidfuzz.fuzz.token_set_ratio(a, b)) if a and b else 0.0


def row(title, pos=0, type="track", links=None):
    it = {"title": title, "el": object(), "type": type, "pos": pos}
    if links is not None:
        it["links"] = links
    return it


@pytest.mark.parametrize("it, score", [
    (row("Tum Hi Ho"), 100.0),
    (row("Tum Hi Ho (Lofi Flip)", pos=2), 100.0 - 2.0 - 22.0 - 1.2 * 2),
    (row("Tum Hi Ho", type="album"), 88.0),
    (row("Arijit Singh", pos=1, type="artist"), 0.0 - 4.0 - 0.0 - 1.2 - 3),
    (row("The Movie"), -999.0),
])
def test_rank_scores_rows_for_tum_hi_ho(it, score):
    assert kiru_spotify._rank("tum hi ho", it, "auto") == score


@pytest.mark.parametrize("query, it, score", [
    # Prefixes cover only between words longer than 3 characters.
    ("arijit", row("Arijitsingh Live"), 100.0 - 2.0 - 22.0),
    ("arijit", row("Hits", links=["Arij"]), 100.0 - 2.0),
    ("ho", row("Hona"), 0.0 - 2.0),
    ("hona", row("Ho"), 0.0 - 2.0),
    # 3 characters count as short too, on either side and in links: tum is not in tumhi.
    ("tum", row("Tumhi Sang"), 0.0 - 2.0 * 2),
    ("tumhi", row("Tum"), 0.0 - 2.0),
    ("tum", row("Sang", links=["Tumhi"]), 0.0 - 2.0),
    ("tumh", row("Tumhi Sang"), 100.0 - 2.0 * 2),
    # A request word found only in a link covers; link words are never surplus.
    ("tum hi ho arijit", row("Tum Hi Ho", links=["Arijit Singh", "Mithoon"]), 100.0),
    ("tum hi ho", row("Tum Hi Ho", links=[]), 100.0),
    # Surplus and version words are counted with repeats, in the title only.
    ("tum", row("Tum remix remix la la"), 100.0 - 2.0 * 2 - 22.0 * 2),
    ("tum lofi", row("Tum Lo-Fi Lofi"), 100.0 - 22.0 * 2),
    # Repeated request words count once.
    ("tum tum hi", row("Tum"), 100.0 * (1 / 2)),
    ("the movie", row("Tum"), -999.0),
])
def test_rank_coverage_and_surplus(query, it, score):
    assert kiru_spotify._rank(query, it, "auto") == score


@pytest.mark.parametrize("kind, type, adjustment", [
    ("song", "track", 0), ("song", "album", -60), ("track", "podcast", -60),
    ("artist", "artist", 0), ("artist", "track", -60), ("album", "album", 0),
    ("playlist", "album", -60),
    ("auto", "track", 0), ("auto", "artist", -3), ("auto", "album", -12),
    ("auto", "playlist", -18), ("auto", "podcast", -35),
    ("Song", "album", -12),          # kind is case-sensitive: Song takes the last rule
    ("podcast", "podcast", -35), ("episode", "track", 0), (None, "playlist", -18),
    ("auto", "Track", -35), ("auto", 7, -35),
])
def test_rank_type_adjustment(kind, type, adjustment):
    assert kiru_spotify._rank("tum", row("Tum", type=type), kind) == 100.0 + adjustment


def test_choose_returns_the_first_best_row_itself():
    rows = [row("Tum Hi Ho", pos=0, type="album"), row("Tum Hi Ho", pos=1), row("Tum Hi Ho", pos=1)]
    chosen = kiru_spotify._choose("tum hi ho", rows, "auto")
    assert chosen is rows[1]


@pytest.mark.parametrize("container", [list, tuple, lambda rows: (r for r in rows)],
                         ids=["list", "tuple", "generator"])
def test_choose_takes_any_sequence_of_rows(container):
    rows = [row("Tum Hi Ho Remix"), row("Tum Hi Ho", pos=3), row("Tum")]
    assert kiru_spotify._choose("tum hi ho", container(rows), "auto") is rows[1]
    assert kiru_spotify._choose("tum hi ho", container([]), "auto") is None


def test_rows_may_be_other_mappings():
    from types import MappingProxyType
    plain = [row("Tum Hi Ho", links=["Arijit Singh"]), row("Arijit Singh", type="artist")]
    proxies = [MappingProxyType(it) for it in plain]
    for query in ("tum hi ho arijit", "arijit"):
        assert [kiru_spotify._rank(query, it, "auto") for it in proxies] == \
            [text_oracle.rank(query, it, "auto") for it in plain]
    assert kiru_spotify._choose("arijit", proxies, "artist") is proxies[1]


def test_choose_of_no_rows_is_none():
    assert kiru_spotify._choose("tum hi ho", [], "auto") is None


def test_choose_has_no_threshold():
    rows = [row("The Movie"), row("From")]
    assert kiru_spotify._choose("tum", rows, "auto") is rows[0]


@sequence_matcher_rule
@pytest.mark.parametrize("a, b, score", [
    ("tum hi ho", "Tum Hi Ho - Arijit Singh", 100.0 * 2 * 9 / (9 + 22)),
    ("Tum Hi Ho", "tum hi ho", 100.0),
    ("tum hi ho", "!!! ...", 0.0),
    ("", "", 0.0),
    ("abc", "xyz", 0.0),
])
def test_sim_with_the_sequence_matcher(a, b, score):
    assert kiru_spotify._rf is None
    assert kiru_spotify._sim(a, b) == pytest.approx(score, rel=0, abs=1e-12)


@sequence_matcher_rule
def test_sim_is_not_symmetric():
    a, b = "b a", "aba b"
    assert kiru_spotify._sim(a, b) == text_oracle.sim(a, b)
    assert kiru_spotify._sim(b, a) == text_oracle.sim(b, a)
    assert kiru_spotify._sim(a, b) != kiru_spotify._sim(b, a)


class Text(str):
    pass


@pytest.mark.parametrize("call, message", [
    (lambda: kiru_spotify._sim(None, "a"), "_sim() argument 'a' must be str, not None"),
    (lambda: kiru_spotify._sim("a", Text("b")), "_sim() argument 'b' must be str, not Text"),
    (lambda: kiru_spotify._rank(None, row("a"), "auto"), "_rank() argument 'query' must be str, not None"),
    (lambda: kiru_spotify._choose(1.5, [], "auto"), "_choose() argument 'query' must be str, not float"),
    (lambda: kiru_spotify._rank("a", row(None), "auto"), "_norm() argument 's' must be str, not None"),
    (lambda: kiru_spotify._rank("a", row(Text("a")), "auto"), "_norm() argument 's' must be str, not Text"),
    (lambda: kiru_spotify._rank("tum", row("tum", links=["b", 3]), "auto"),
     "_norm() argument 's' must be str, not int"),
    (lambda: kiru_spotify._rank("tum", row("tum", pos="1"), "auto"),
     "can't multiply sequence by non-int of type 'float'"),
    (lambda: kiru_spotify._sim("a"), "_sim() missing required argument 'b' (pos 2)"),
    (lambda: kiru_spotify._choose("a", []), "_choose() missing required argument 'kind' (pos 3)"),
])
def test_type_errors(call, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        call()


@pytest.mark.parametrize("it, missing", [
    ({"pos": 0, "type": "track"}, "title"),
    ({"title": "tum", "type": "track"}, "pos"),
    ({"title": "tum", "pos": 0}, "type"),
    ({"title": "tum"}, "pos"),            # pos is read before type
])
def test_missing_keys_fail_with_key_error(it, missing):
    with pytest.raises(KeyError) as error:
        kiru_spotify._rank("tum", it, "auto")
    assert error.value.args == (missing,)
    with pytest.raises(KeyError):
        kiru_spotify._choose("tum", [row("tum"), it], "auto")


def test_rows_that_cannot_be_compared_need_only_a_title():
    # -999.0 comes before "links", "pos" and "type" are read.
    assert kiru_spotify._rank("tum", {"title": "The Movie", "links": 5}, "auto") == -999.0
    assert kiru_spotify._rank("!!!", {"title": "Tum"}, "auto") == -999.0
    with pytest.raises(KeyError):
        kiru_spotify._rank("!!!", {}, "auto")


def test_arguments_by_name():
    it = row("Tum")
    assert kiru_spotify._rank(query="tum", it=it, kind="auto") == 100.0
    assert kiru_spotify._choose(query="tum", items=[it], kind="auto") is it
    assert kiru_spotify._sim(a="tum", b="tum") == 100.0


# Agreement with difflib and with a plain transcription of the ranking rules on generated
# inputs. Small alphabets make long common runs, ties and, from 200 characters on, popular
# characters; any text goes through the normal form first, as _sim does.
import random  # noqa: E402

from hypothesis import HealthCheck, given, settings, strategies as st  # noqa: E402

AGREEMENT = settings(max_examples=3000, deadline=None, database=None,
                     suppress_health_check=[HealthCheck.too_slow])

short_or_long = st.sampled_from([8, 30, 60, 260, 420])
matcher_texts = st.one_of(
    st.tuples(st.sampled_from(["ab", "ab ", "abc d", "tum hi ho", "a1 b2", "xyz"]), short_or_long,
              st.randoms(use_true_random=False)).map(
        lambda t: "".join(t[2].choice(t[0]) for _ in range(t[2].randint(0, t[1])))),
    st.text(alphabet="abcde ABC-!é1", max_size=40),
    st.text(max_size=30),
)


@AGREEMENT
@given(matcher_texts, matcher_texts)
def test_sim_agrees_with_the_loaded_backend_both_ways(a, b):
    for x, y in ((a, b), (b, a)):
        score = kiru_spotify._sim(x, y)
        assert score == loaded_backend_sim(x, y) and type(score) is float


def asymmetric_pairs(count, length, seed):
    rnd = random.Random(seed)
    pairs = []
    while len(pairs) < count:
        a = "".join(rnd.choice("ab c") for _ in range(rnd.randint(1, length)))
        b = "".join(rnd.choice("ab c") for _ in range(rnd.randint(1, length)))
        a, b = text_oracle.norm(a), text_oracle.norm(b)
        if a and b and text_oracle.sim(a, b) != text_oracle.sim(b, a):
            pairs.append((a, b))
    return pairs


@sequence_matcher_rule
@pytest.mark.parametrize("length", [12, 240, 600])
def test_sim_follows_difflib_where_the_order_matters(length):
    for a, b in asymmetric_pairs(60, length, seed=length):
        assert (kiru_spotify._sim(a, b), kiru_spotify._sim(b, a)) == \
            (text_oracle.sim(a, b), text_oracle.sim(b, a))


@sequence_matcher_rule
@pytest.mark.parametrize("a, b", [
    ("a", "a" * 250),             # popular in b: found only by widening the empty match
    ("a" * 250, "a"),
    ("ab" * 100, "ba" * 100),     # 200 characters exactly: the rule applies
    ("ab" * 99 + "a", "ba" * 99 + "b"),  # 199: it does not
    ("tum hi ho " * 30, "hi ho tum " * 30),
])
def test_sim_popularity_rule(a, b):
    assert kiru_spotify._sim(a, b) == text_oracle.sim(a, b)


QUERY_WORDS = ["tum", "hi", "ho", "arijit", "singh", "kesariya", "lofi", "8d", "the", "a"]
TITLE_WORDS = QUERY_WORDS + [
    "arij", "arijitsingh", "kesari", "kesariyaa", "hona", "tumhi", "tu", "remix", "slowed", "live",
    "lo-fi", "Movie", "FROM", "soundtrack", "brahmastra", "version", "(feat.", "-", "!!", "Tum", "HI",
]
KINDS = ["auto", "song", "track", "artist", "album", "playlist", "podcast", "episode", "Song",
         "ALBUM", "", None, 3]
TYPES = ["track", "artist", "album", "playlist", "podcast", "Track", "", "episode"]

words = lambda pool, most: st.lists(st.sampled_from(pool), max_size=most).map(" ".join)  # noqa: E731
rows = st.builds(
    lambda title, links, pos, type, with_links: dict(
        {"title": title, "el": None, "type": type, "pos": pos},
        **({"links": links} if with_links else {})),
    title=words(TITLE_WORDS, 7),
    links=st.lists(words(TITLE_WORDS, 3), max_size=3),
    pos=st.one_of(st.integers(0, 60), st.floats(0, 60, allow_nan=False), st.booleans()),
    type=st.sampled_from(TYPES),
    with_links=st.booleans(),
)


@AGREEMENT
@given(words(QUERY_WORDS, 5), rows, st.sampled_from(KINDS))
def test_rank_agrees_with_the_rules(query, it, kind):
    assert kiru_spotify._rank(query, it, kind) == text_oracle.rank(query, it, kind)


@settings(max_examples=1000, deadline=None, database=None)
@given(words(QUERY_WORDS, 4), st.lists(rows, max_size=12), st.sampled_from(KINDS))
def test_choose_picks_the_same_row_as_the_rules(query, items, kind):
    assert kiru_spotify._choose(query, items, kind) is text_oracle.choose(query, items, kind)


def prefix_rich_text(rnd, count):
    """`count` words of one to nine letters out of three, with version and ignored words, in
    mixed case and punctuation: equal words and words that begin one another, on both sides
    of the 3-character limit, come up all the time."""
    extras = ["Lofi", "remix", "LIVE", "8D", "the", "from", "(feat.", "-", "version"]
    words = []
    for _ in range(count):
        if rnd.random() < 0.1:
            words.append(rnd.choice(extras))
        else:
            words.append("".join(rnd.choice("abC") for _ in range(rnd.randint(1, 9))))
    return " ".join(words)


@pytest.mark.parametrize("query_words, title_words", [(3, 2000), (200, 200), (1000, 3000), (3000, 20)])
def test_long_requests_and_titles_rank_as_the_rules_say(query_words, title_words):
    rnd = random.Random(query_words * 7 + title_words)
    for _ in range(3):
        query = prefix_rich_text(rnd, query_words)
        it = row(prefix_rich_text(rnd, title_words), pos=rnd.randint(0, 9), type=rnd.choice(TYPES),
                 links=[prefix_rich_text(rnd, rnd.randint(0, 50)) for _ in range(rnd.randint(0, 3))])
        assert kiru_spotify._rank(query, it, "auto") == text_oracle.rank(query, it, "auto")
    # A title that is the request itself: every word covered, none surplus.
    text = prefix_rich_text(rnd, title_words)
    assert kiru_spotify._rank(text, row(text), "song") == text_oracle.rank(text, row(text), "song")
