"""A small stand-in for the RapidFuzz package, which this machine cannot install, modelled
on RapidFuzz 3.14.3 as its compiled build (the one a Windows wheel runs) answers. It has
only what kiru_spotify calls, `fuzz.token_set_ratio`, and the Indel distance under it
(`distance.Indel.distance`); texts only, no byte strings, arrays or other sequences."""
__version__ = "3.14.3+stand-in"

from rapidfuzz import distance, fuzz  # noqa: E402,F401  (the real package imports both)

__all__ = ["distance", "fuzz"]
