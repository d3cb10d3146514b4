"""RapidFuzz 3.14.3's Indel distance: the fewest single-character insertions and deletions
that turn one text into the other, that is len(s1) + len(s2) - 2 * (length of their longest
common subsequence). A plain dynamic programme here; RapidFuzz's is bit-parallel, with the
same answers."""


def _longest_common_subsequence(s1, s2):
    if len(s2) > len(s1):
        s1, s2 = s2, s1
    above = [0] * (len(s2) + 1)
    for c1 in s1:
        row = [0]
        for j, c2 in enumerate(s2):
            row.append(above[j] + 1 if c1 == c2 else max(above[j + 1], row[j]))
        above = row
    return above[-1]


def distance(s1, s2, *, processor=None, score_cutoff=None):
    """Above `score_cutoff`, RapidFuzz answers score_cutoff + 1 instead of the distance."""
    if processor:
        s1, s2 = processor(s1), processor(s2)
    dist = len(s1) + len(s2) - 2 * _longest_common_subsequence(s1, s2)
    return dist if score_cutoff is None or dist <= score_cutoff else score_cutoff + 1
