"""Settings of one demo run, set by demo/run.py before olen_startup.main() starts."""
import os

DEMO_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Screenshots and the SQLite store.
OUTPUT_DIR = os.environ.get("VORNA_DEMO_OUTPUT") or os.path.join(DEMO_DIR, "output")

# True under `run.py --scripted`: the login window starts the scripted session.
SCRIPTED = False

# The SQLite file that stands in for the user's Firebase store.
DB_PATH = os.environ.get("VORNA_DEMO_DB") or os.path.join(OUTPUT_DIR, "vorna_demo.sqlite")

# The face check fails when this is "fail".
FACE_RESULT = os.environ.get("VORNA_DEMO_FACE", "pass")
