"""token_set_ratio as RapidFuzz defines it: the two texts' word sets are split into their
common words and the words of each side alone, and the best normalised Indel similarity
(100 · (1 − distance / total length)) of the sorted, joined parts is the score."""


def _lcs_length(a, b):
    previous = [0] * (len(b) + 1)
    for ca in a:
        current = [0]
        for j, cb in enumerate(b):
            current.append(previous[j] + 1 if ca == cb else max(previous[j + 1], current[j]))
        previous = current
    return previous[-1]


def _indel_distance(a, b):
    return len(a) + len(b) - 2 * _lcs_length(a, b)


def _normalized_similarity(distance, total):
    return 100.0 if total == 0 else 100.0 * (1.0 - distance / total)


def token_set_ratio(s1, s2, *, processor=None, score_cutoff=None):
    if processor is not None:
        s1, s2 = processor(s1), processor(s2)
    tokens_a, tokens_b = set(s1.split()), set(s2.split())
    if not tokens_a or not tokens_b:
        return 0.0
    common = tokens_a & tokens_b
    only_a, only_b = tokens_a - tokens_b, tokens_b - tokens_a
    if common and (not only_a or not only_b):
        score = 100.0
    else:
        a_alone, b_alone = " ".join(sorted(only_a)), " ".join(sorted(only_b))
        common_length = len(" ".join(sorted(common)))
        separator = 1 if common_length else 0
        score = _normalized_similarity(_indel_distance(a_alone, b_alone), len(a_alone) + len(b_alone))
        if common_length:
            # common vs common + word(s) of one side: the distance is that side's part.
            with_a = common_length + separator + len(a_alone)
            with_b = common_length + separator + len(b_alone)
            score = max(score,
                        _normalized_similarity(separator + len(a_alone), common_length + with_a),
                        _normalized_similarity(separator + len(b_alone), common_length + with_b))
    if score_cutoff is not None and score < score_cutoff:
        return 0.0
    return score
