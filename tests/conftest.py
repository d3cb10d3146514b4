"""Puts the freshly built modules and the project's Python packages first on sys.path."""
import sys

from build_paths import BUILD_PYTHON, ROOT

for path in (ROOT, BUILD_PYTHON):
    if path not in sys.path:
        sys.path.insert(0, path)
