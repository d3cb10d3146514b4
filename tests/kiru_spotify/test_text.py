"""Request cleaning, normal form, tokens and the word tables of kiru_spotify."""
import re

import pytest

import kiru_spotify
import text_oracle


@pytest.mark.parametrize("request_text, search_text", [
    ("tum hi ho gaana chalao", "tum hi ho"),
    ("Arijit Singh ke gaane bajao please", "Arijit Singh"),
    ("play despacito on spotify", "despacito"),
    ("gaana chalao", "gaana chalao"),          # only filler words: the request comes back
    ("  play karo  ", "play karo"),            # ... trimmed
    ("", ""),
    ("!!!", "!!!"),                            # nothing left after cleaning: the request
    ("Mere Sapno Ki Rani", "Sapno Rani"),      # filler words go wherever they stand
    ("AC/DC - Back in Black!", "AC DC - Back in Black"),
    ("Rock'n'Roll", "Rock'n'Roll"),
    ("तुम ही हो", "त म ह ह"),                   # each vowel sign breaks the word
    ("PLAY Despacito ON Spotify", "Despacito"),  # filler words in any case
    ("Bajao\u3000tum\u2028hi\x1cho", "tum hi ho"),  # Unicode whitespace splits words
    ("\u212Aa tum", "tum"),                    # the Kelvin sign lowercases to k: "ka"
    ("playlist songbird", "playlist songbird"),  # only whole words are filler words
    (" \t!!\n", "!!"),
])
def test_clean_query_makes_the_search_text(request_text, search_text):
    assert kiru_spotify.clean_query(request_text) == search_text


@pytest.mark.parametrize("text, normal", [
    ("Beyoncé – Halo (Live)", "beyonc halo live"),
    ("  AC/DC  ", "ac dc"),
    ("Lo-Fi", "lo fi"),
    ("", ""),
    ("İstanbul", "i stanbul"),                 # I with a dot above leaves an i
    ("\u212Aala", "kala"),                     # the Kelvin sign lowercases to k
    ("Ⅻ ½ ٣ tum_hi", "tum hi"),                # numerals outside ASCII are dropped
    ("\tTUM\n\nHI  HO\u00a0", "tum hi ho"),
    ("ΣΟΦΟΣ abc", "abc"),
])
def test_norm_keeps_the_ascii_letter_and_digit_runs(text, normal):
    assert kiru_spotify._norm(text) == normal


@pytest.mark.parametrize("text, tokens", [
    ("Tum Hi Ho (From \"Aashiqui 2\")", ["tum", "hi", "ho", "aashiqui", "2"]),
    ("The Movie", []),
    ("", []),
    ("!!!", []),
    ("la la la feat. ft Original Motion Picture Soundtrack", ["la", "la", "la"]),
    ("A of the", []),
])
def test_tok_leaves_out_ignored_words_and_keeps_repeats(text, tokens):
    assert kiru_spotify._tok(text) == tokens


def test_tok_returns_a_new_list_each_time():
    first = kiru_spotify._tok("tum hi ho")
    first.append("x")
    assert kiru_spotify._tok("tum hi ho") == ["tum", "hi", "ho"]


@pytest.mark.parametrize("name, words", [
    ("_FILLER", text_oracle.FILLER),
    ("_IGNORE", text_oracle.IGNORE),
    ("_VARIANT", text_oracle.VARIANT),
])
def test_word_tables_hold_exactly_their_words_and_cannot_change(name, words):
    table = getattr(kiru_spotify, name)
    assert table == words and len(table) == len(words)
    assert all(type(w) is str and w == w.lower() for w in table)
    with pytest.raises(AttributeError):
        table.add("x")


def test_word_table_sizes():
    assert (len(kiru_spotify._FILLER), len(kiru_spotify._IGNORE), len(kiru_spotify._VARIANT)) == (43, 11, 32)


def test_type_mark_is_an_immutable_ordered_table():
    table = kiru_spotify._TYPE_MARK
    assert type(table) is tuple and all(type(pair) is tuple for pair in table)
    assert table == text_oracle.TYPE_MARK


def test_table_words_are_what_the_functions_use():
    # Each filler word alone comes back (nothing else is left); with another word it goes.
    for word in kiru_spotify._FILLER:
        assert kiru_spotify.clean_query(f"{word.upper()} zzz") == "zzz"
    for word in kiru_spotify._IGNORE:
        assert kiru_spotify._tok(f"zzz {word}") == ["zzz"]


class Text(str):
    pass


BAD_TEXTS = [
    (None, "None"),
    (3, "int"),
    (b"tum", "bytes"),
    (Text("tum"), "Text"),
    (["tum"], "list"),
]


@pytest.mark.parametrize("function, parameter", [
    ("clean_query", "q"), ("_norm", "s"), ("_tok", "s"),
])
@pytest.mark.parametrize("value, type_name", BAD_TEXTS)
def test_text_functions_refuse_anything_but_exactly_str(function, parameter, value, type_name):
    with pytest.raises(TypeError, match=re.escape(
            f"{function}() argument '{parameter}' must be str, not {type_name}")):
        getattr(kiru_spotify, function)(value)


@pytest.mark.parametrize("call, message", [
    (lambda: kiru_spotify.clean_query(), "clean_query() missing required argument 'q' (pos 1)"),
    (lambda: kiru_spotify.clean_query("a", "b"), "clean_query() takes at most 1 argument (2 given)"),
    (lambda: kiru_spotify._norm("a", s="b"), "_norm() takes at most 1 argument (2 given)"),
    (lambda: kiru_spotify._tok(x="b"), "_tok() missing required argument 's' (pos 1)"),
])
def test_wrong_calls_fail_with_the_interpreters_messages(call, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        call()


def test_arguments_can_be_given_by_name():
    assert kiru_spotify.clean_query(q="play tum hi ho") == "tum hi ho"
    assert kiru_spotify._norm(s="Lo-Fi") == "lo fi"
    assert kiru_spotify._tok(s="The Movie") == []


# Agreement with the host's own re and str on generated texts. The pieces mix scripts,
# combining marks, odd whitespace, numerals, punctuation runs, lone surrogates and the
# table words in every case, so that word breaks, case mapping and filler words all meet.
from hypothesis import HealthCheck, given, settings, strategies as st  # noqa: E402

INTERESTING_CHARACTERS = (
    "aZ09_'&.-/!?,;:()[]\"“”–—…"              # ASCII and the punctuation around it
    " \t\n\r\x0b\x0c\x1c\x1d\x1e\x1f\x85\xa0\u1680\u2000\u2007\u200b\u2028\u2029\u202f\u3000\ufeff"
    "\u0301\u0308\u093e\u093f\u0941\u0940\u094b\u0902\u20dd"  # combining marks, Devanagari signs
    "तुमहीहो日本語한국어ÄÖÜßéçñøåİıſﬁﬀΣσςΆ\u212a\u212bǅ"   # letters with odd lowercase forms
    "١٢٣۴੧௫Ⅻⅻ½¾²³⁴₅①〇"                           # digits and numeric characters
    "😀🎵\U0001d400\U00010400\ud800\udfff"      # astral characters and lone surrogates
)

TABLE_WORDS = sorted(text_oracle.FILLER | text_oracle.IGNORE | text_oracle.VARIANT)


def in_case(word, upper_mask):
    return "".join(c.upper() if upper_mask >> i & 1 else c for i, c in enumerate(word))


pieces = st.one_of(
    st.sampled_from(INTERESTING_CHARACTERS),
    st.characters(),
    st.builds(in_case, st.sampled_from(TABLE_WORDS), st.integers(0, 4095)),
    st.text(alphabet="!?.-'&/ ", min_size=2, max_size=6),
    st.sampled_from([" ", "  ", "\u3000", "\t"]),
)
texts = st.lists(pieces, max_size=25).map("".join)

AGREEMENT = settings(max_examples=3000, deadline=None, database=None,
                     suppress_health_check=[HealthCheck.too_slow])


@AGREEMENT
@given(texts)
def test_clean_query_norm_and_tok_agree_with_re_and_str(text):
    assert kiru_spotify.clean_query(text) == text_oracle.clean_query(text)
    assert kiru_spotify._norm(text) == text_oracle.norm(text)
    assert kiru_spotify._tok(text) == text_oracle.tok(text)


@pytest.fixture(scope="module")
def every_character():
    return [chr(c) for c in range(0x110000)]


@pytest.mark.parametrize("make_text", [
    lambda chars: "x".join(chars),                  # each character between two letters
    lambda chars: " ".join(c + "e" for c in chars),  # before a letter: "de", "ke", "pe" are filler
    lambda chars: "".join(chars),
], ids=["between-letters", "word-with-e", "run"])
def test_every_character_is_classed_as_the_host_does(every_character, make_text):
    text = make_text(every_character)
    assert kiru_spotify.clean_query(text) == text_oracle.clean_query(text)
    assert kiru_spotify._norm(text) == text_oracle.norm(text)


def test_results_are_in_the_hosts_canonical_form():
    # The host compares texts of different storage widths as unequal, so a result built
    # wider than its characters need would not equal the same text made by the host.
    assert kiru_spotify.clean_query("😀 play Ab") == "Ab"
    assert kiru_spotify.clean_query("日本 play tum") == "日本 tum"
    assert kiru_spotify._norm("😀 AB") == "ab"
