"""Where the repository and the freshly built modules are. A module of its own, with a name
no other test folder uses, so any test can import it (every folder may have a conftest)."""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_PYTHON = os.environ.get("VORNA_PYTHON_DIR", os.path.join(ROOT, "build", "python"))
