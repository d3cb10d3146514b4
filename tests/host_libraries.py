"""Where the tests find the host's libraries that scripts/test-env installed from
tests/host-libraries.txt. A version that is not there fails the test that asks for it, with
the command that installs it: a missing pin never passes as a skipped test."""
import contextlib
import importlib
import os
import re
import sys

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


VENV_MARK = re.compile(r"#\s*venv\s+(\S+)$")


def _pin_lines():
    with open(PINS, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.strip() and not line.strip().startswith("#")]


def pins():
    """(name, version, line, target) for each pin of tests/host-libraries.txt but those of a
    `# venv` set: target is the folder of a line marked `# target`, None for one that goes
    into the environment."""
    found = []
    for line in _pin_lines():
        if VENV_MARK.search(line):
            continue
        name, version = line.split()[0].split("==")
        target = os.path.join(TEST_ENV, "targets", f"{name}-{version}") if re.search(
            r"#\s*target(\s+win_amd64)?$", line) else None
        found.append((name, version, line, target))
    return found


def installation_problems():
    """What of the pins is not installed as pinned, a line each (none when all are):
    scripts/test-env leaves each pin's line beside what it installed from it."""
    import importlib.metadata
    problems = []
    for name, version, line, target in pins():
        if target is None:
            try:
                installed = importlib.metadata.version(name)
            except importlib.metadata.PackageNotFoundError:
                installed = None
            if installed != version:
                problems.append(f"{name} {version} is not installed in this interpreter ({sys.executable}: "
                                f"{installed or 'none'}); run pytest with .test-env/venv/bin/python")
            continue
        stamp = os.path.join(target, ".pins")
        try:
            with open(stamp, encoding="utf-8") as installed:
                same = installed.read().strip() == line
        except FileNotFoundError:
            same = False
        if not same or not os.path.isdir(_dist_info(target, name, version)):
            problems.append(f"{name} {version} is not installed as pinned in {target}")
    return problems


def venv_sets():
    """{NAME: [pin line, ...]} for the sets marked `# venv NAME`, in the file's order."""
    sets = {}
    for line in _pin_lines():
        mark = VENV_MARK.search(line)
        if mark:
            sets.setdefault(mark.group(1), []).append(line)
    return sets


def venv_python(name):
    """The interpreter of the environment scripts/test-env made for the set `# venv NAME`;
    raises MissingHostLibrary when the set is not pinned or not installed as pinned."""
    lines = venv_sets().get(name)
    if lines is None:
        raise MissingHostLibrary(f"no set `# venv {name}` in {PINS}")
    venv = os.path.join(TEST_ENV, "venvs", name)
    try:
        with open(os.path.join(venv, ".pins"), encoding="utf-8") as installed:
            same = installed.read().splitlines() == lines
    except FileNotFoundError:
        same = False
    python = os.path.join(venv, "bin", "python")
    if not same or not os.access(python, os.X_OK):
        raise MissingHostLibrary(f"the set {name} is not installed as pinned in {venv}: run ./scripts/test-env")
    return python


def _dist_info(folder, name, version):
    return os.path.join(folder, f"{name.replace('-', '_')}-{version}.dist-info")


def library_folder(name, version):
    """The folder to put on the import path for `name` at `version`; raises
    MissingHostLibrary when the version is not pinned or not installed as pinned."""
    if version not in pinned_versions(name):
        raise MissingHostLibrary(f"{name} {version} is not pinned in {PINS}")
    folder = os.path.join(TEST_ENV, "targets", f"{name}-{version}")
    if not os.path.isdir(_dist_info(folder, name, version)):
        raise MissingHostLibrary(
            f"{name} {version} is not installed in {folder}: run ./scripts/test-env")
    return folder


_imported = {}  # (name, version): the modules that release consists of, once imported


def _modules_of(name):
    return {key: module for key, module in sys.modules.items() if key == name or key.startswith(name + ".")}


@contextlib.contextmanager
def release_in_use(name, version):
    """Makes `import name` (and the release's own imports, which go by the package's name,
    some only when first called) find `name` at `version` for the block, then puts back
    whatever the process had under that name; yields the package. A release is imported
    once per process and kept with the modules it imported meanwhile."""
    folder = library_folder(name, version)
    before = _modules_of(name)
    for key in before:
        del sys.modules[key]
    sys.modules.update(_imported.get((name, version), {}))
    try:
        if (name, version) not in _imported:
            sys.path.insert(0, folder)
            try:
                package = importlib.import_module(name)
            finally:
                sys.path.remove(folder)
            where = os.path.dirname(os.path.dirname(os.path.abspath(package.__file__)))
            if where != os.path.abspath(folder) or getattr(package, "__version__", None) != version:
                raise MissingHostLibrary(
                    f"{name} {version} is not what {folder} holds: run ./scripts/test-env")
        yield sys.modules[name]
    finally:
        _imported[(name, version)] = _modules_of(name)
        for key in _imported[(name, version)]:
            del sys.modules[key]
        sys.modules.update(before)
