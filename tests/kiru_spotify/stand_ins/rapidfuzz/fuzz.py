"""RapidFuzz 3.14.3's `fuzz.token_set_ratio`, as its compiled build computes and returns it.

Both texts are split at whitespace into sets of words: the common words and each side's
words alone, each part sorted and joined by single spaces. The score is the best of three
normalised Indel similarities (100 - 100 * distance / length sum):
- "common + a's own" against "common + b's own": only the own parts differ, so the
  distance is that of the two joined own parts, over the sum of both full lengths;
- "common" against "common + a's own", and against "common + b's own": the distance is the
  added part with its joining space.
Rules on odd input, as RapidFuzz has them: a side with no words scores 0.0 (also two empty
texts: FuzzyWuzzy did so); all of one side's words among the other's, with at least one in
common, is 100.0; None or a NaN float gives the int 0 before anything else; a score below
`score_cutoff` gives 0.0, and a cutoff above 100 gives 0.0 outright. Every other result is a
float, as the compiled build returns it."""
from math import ceil, isnan

from rapidfuzz.distance import Indel


def _is_none(s):
    return s is None or (isinstance(s, float) and isnan(s))


def _text(s, processor):
    # As RapidFuzz: a processor counts by its truth, and each side is processed and then
    # converted before the other.
    if processor:
        s = processor(s)
    if not isinstance(s, str):
        raise TypeError(f"the RapidFuzz stand-in compares texts only, not {type(s).__name__}")
    return s


def _score(distance, length_sum, score_cutoff):
    score = 100.0 - 100.0 * distance / length_sum if length_sum else 100.0
    return score if score >= score_cutoff else 0.0


def token_set_ratio(s1, s2, *, processor=None, score_cutoff=None):
    cutoff = 0.0 if score_cutoff is None else float(score_cutoff)
    if _is_none(s1) or _is_none(s2):
        return 0
    s1 = _text(s1, processor)
    s2 = _text(s2, processor)
    words_a, words_b = set(s1.split()), set(s2.split())
    if cutoff > 100:
        return 0.0
    if not words_a or not words_b:
        return 0.0
    common = words_a & words_b
    own_a, own_b = words_a - words_b, words_b - words_a
    if common and (not own_a or not own_b):
        return 100.0

    joined_a, joined_b = " ".join(sorted(own_a)), " ".join(sorted(own_b))
    common_length = len(" ".join(common))
    space = 1 if common_length else 0
    with_a = common_length + space + len(joined_a)
    with_b = common_length + space + len(joined_b)

    # The own parts against each other, on the full lengths; RapidFuzz stops the distance at
    # the cutoff's bound and then leaves this term at 0.
    bound = ceil((with_a + with_b) * (1 - cutoff / 100))
    distance = Indel.distance(joined_a, joined_b, score_cutoff=bound)
    best = _score(distance, with_a + with_b, cutoff) if distance <= bound else 0.0
    if not common_length:
        return best
    return max(best,
               _score(space + len(joined_a), common_length + with_a, cutoff),
               _score(space + len(joined_b), common_length + with_b, cutoff))
