"""comtypes.gen: the modules comtypes generates from type libraries."""
