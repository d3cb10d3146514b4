"""Puts the freshly built modules and the project's Python packages first on sys.path."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_PYTHON = os.environ.get("VORNA_PYTHON_DIR", os.path.join(ROOT, "build", "python"))

for path in (ROOT, BUILD_PYTHON):
    if path not in sys.path:
        sys.path.insert(0, path)
