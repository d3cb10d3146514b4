"""A small stand-in for the RapidFuzz package, which this machine cannot install: only
`rapidfuzz.fuzz.token_set_ratio`, computed the way RapidFuzz defines it."""
__version__ = "0+stand-in"
