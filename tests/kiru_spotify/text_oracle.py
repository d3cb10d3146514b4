"""The text rules of kiru_spotify written the plain Python way, with the host's own re, str
and difflib: the oracle that the module's results are compared with, in the tests and in
bench/bench_text.py (which times the module against it)."""
import difflib
import re

FILLER = frozenset(
    "spotify spotifi pe par pr me mein play chalao chalado chala bajao baja bajado lagao laga "
    "gaana gana gaane gane song songs music karo kar do de mere meri ka ki ke wala wali sunao "
    "suna please plz ek the a on app".split())
IGNORE = frozenset("from the a of feat ft original motion picture soundtrack movie".split())
VARIANT = frozenset(
    "remix lofi lo fi slowed reverb instrumental karaoke cover mashup teaser dance mix acoustic "
    "live sped speed version kannada tamil telugu malayalam bengali punjabi marathi gujarati "
    "reprise unplugged audio 8d bass boosted".split())
TYPE_MARK = (
    ("playlist", "playlist"), ("album", "album"), ("single", "album"), ("ep", "album"),
    ("artist", "artist"), ("profile", "artist"), ("podcast", "podcast"), ("show", "podcast"),
    ("episode", "podcast"),
)


_NOT_KEPT = re.compile(r"[^\w\s'&.\-]")
_NOT_ASCII_WORD = re.compile(r"[^a-z0-9 ]+")
_SPACES = re.compile(r"\s+")


def clean_query(q):
    words = _NOT_KEPT.sub(" ", q).split()
    kept = [w for w in words if w.lower() not in FILLER]
    return " ".join(kept) if kept else q.strip()


def norm(s):
    return _SPACES.sub(" ", _NOT_ASCII_WORD.sub(" ", s.lower())).strip()


def tok(s):
    return [w for w in norm(s).split() if w not in IGNORE]


def sim(a, b):
    a, b = norm(a), norm(b)
    if not a or not b:
        return 0.0
    return 100.0 * difflib.SequenceMatcher(None, a, b).ratio()


def rank(query, it, kind):
    q = set(tok(query))
    t = tok(it["title"])
    if not q or not t:
        return -999.0
    tset = set(t)
    for link in it.get("links", []):
        tset.update(tok(link))
    covered = 0
    for w in q:
        if w in tset or (len(w) > 3 and any(
                len(x) > 3 and (x.startswith(w) or w.startswith(x)) for x in tset)):
            covered += 1
    cover = covered / len(q)
    extra = [w for w in t if w not in q]
    variants = sum(1 for w in extra if w in VARIANT)
    plain_extra = len(extra) - variants
    sc = 100.0 * cover - 2.0 * plain_extra - 22.0 * variants - 1.2 * it["pos"]
    typ = it["type"]
    if kind in ("song", "track"):
        sc += 0 if typ == "track" else -60
    elif kind in ("artist", "album", "playlist"):
        sc += 0 if typ == kind else -60
    else:
        sc += {"track": 0, "artist": -3, "album": -12, "playlist": -18}.get(typ, -35)
    return sc


def choose(query, items, kind):
    best, best_score = None, None
    for index, it in enumerate(items):
        score = rank(query, it, kind)
        if index == 0 or score > best_score:
            best, best_score = it, score
    return best
