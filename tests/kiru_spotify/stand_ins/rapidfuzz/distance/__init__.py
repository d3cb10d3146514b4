"""The edit distances of the RapidFuzz stand-in: only Indel."""
from rapidfuzz.distance import Indel  # noqa: F401

__all__ = ["Indel"]
