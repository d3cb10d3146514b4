"""Starts the VORNA demo host through olen_startup.main().

    /usr/bin/python3 demo/run.py              interactive (needs a display)
    /usr/bin/python3 demo/run.py --scripted   a scripted session, e.g. under xvfb-run

Settings: VORNA_DEMO_FACE=fail makes the face check fail; VORNA_DEMO_DB names the SQLite
file that stands in for the user's Firebase store; VORNA_DEMO_OUTPUT the folder for
screenshots and the store (demo/output by default).
"""
import argparse
import os
import sys

DEMO_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(DEMO_DIR)


def _set_up_paths():
    # The host's components first, under the names the start-up imports them by.
    sys.path.insert(0, os.path.join(DEMO_DIR, "host"))
    # The modules from VORNA_PYTHON_DIR when it is set; else as installed for this
    # interpreter, and straight from the build when they are not installed.
    chosen = os.environ.get("VORNA_PYTHON_DIR")
    if chosen:
        sys.path.insert(1, chosen)
    else:
        sys.path.append(os.path.join(ROOT, "build", "python"))
    # The repository root, for the simulated desktop (sim/).
    sys.path.append(ROOT)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scripted", action="store_true",
                        help="log in, chat, show the stored messages, take screenshots, close")
    args = parser.parse_args()
    sys.argv[1:] = []  # the options were the demo's; Qt, made from sys.argv, gets none of them

    _set_up_paths()
    from demo_host import config, features
    from demo_host.console import say

    config.SCRIPTED = args.scripted
    os.makedirs(config.OUTPUT_DIR, exist_ok=True)
    if args.scripted and not os.environ.get("VORNA_DEMO_DB"):
        # A fresh store, so that what is printed is this run's messages only.
        config.DB_PATH = os.path.join(config.OUTPUT_DIR, "scripted_session.sqlite")
        if os.path.exists(config.DB_PATH):
            os.remove(config.DB_PATH)
    features.load_all()

    import olen_startup

    say(f"[Demo] olen_startup from {olen_startup.__file__}")
    olen_startup.main()


if __name__ == "__main__":
    main()
