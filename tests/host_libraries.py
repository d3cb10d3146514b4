"""Where the tests find the host's libraries that scripts/test-env installed from
tests/host-libraries.txt. A version that is not there fails the test that asks for it, with
the command that installs it: a missing pin never passes as a skipped test."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PINS = os.path.join(ROOT, "tests", "host-libraries.txt")
TEST_ENV = os.environ.get("VORNA_TEST_ENV", os.path.join(ROOT, ".test-env"))


class MissingHostLibrary(RuntimeError):
    pass


def pinned_versions(name):
    """The versions of `name` that tests/host-libraries.txt pins, in the file's order."""
    pattern = re.compile(r"^\s*" + re.escape(name) + r"==([^\s;]+)", re.IGNORECASE)
    with open(PINS, encoding="utf-8") as pins:
        return [m.group(1) for m in map(pattern.match, pins) if m]


def library_folder(name, version):
    """The folder to put on the import path for `name` at `version`; raises
    MissingHostLibrary when the version is not pinned or not installed as pinned."""
    if version not in pinned_versions(name):
        raise MissingHostLibrary(f"{name} {version} is not pinned in {PINS}")
    folder = os.path.join(TEST_ENV, "targets", f"{name}-{version}")
    dist_info = os.path.join(folder, f"{name.replace('-', '_')}-{version}.dist-info")
    if not os.path.isdir(dist_info):
        raise MissingHostLibrary(
            f"{name} {version} is not installed in {folder}: run ./scripts/test-env")
    return folder
