"""The PyQt5 that screen_relay and olen_startup are built for: the one the building interpreter
imports. Read the same way by the CMake build (run as a script, it prints `set()` lines) and by
the wheel's metadata (a scikit-build-core provider that adds the PyQt5 range the build is for
to the `dependencies` of pyproject.toml).

An isolated build front-end (pip) hides the interpreter's own site packages behind its
PYTHONPATH, which serves only the build's own requirements: the host's PyQt5 is asked for with
PYTHONPATH unset."""
import json
import os
import re
import subprocess
import sys

PROBE = r"""
import json, os, re, sys
try:
    from PyQt5 import QtCore, sip
except ImportError as error:
    print(json.dumps({"error": f"{type(error).__name__}: {error}"}))
    sys.exit(0)
package = os.path.dirname(os.path.abspath(QtCore.__file__))
bindings = os.path.join(package, "bindings")
abi = ""
try:
    with open(os.path.join(bindings, "QtCore", "QtCore.toml"), encoding="utf-8") as toml:
        found = re.search(r'^sip-abi-version\s*=\s*"([0-9.]+)"', toml.read(), re.M)
        abi = found.group(1) if found else ""
except OSError:
    pass
# The wheels from the package index carry their own Qt: PyQt5/Qt5/lib (PyQt5/Qt/lib before 5.15.4).
qt_lib = next((d for d in (os.path.join(package, "Qt5", "lib"), os.path.join(package, "Qt", "lib"))
               if os.path.isfile(os.path.join(d, "libQt5Core.so.5"))), "")
print(json.dumps({"pyqt": QtCore.PYQT_VERSION_STR, "qt": QtCore.qVersion(), "package": package,
                  "bindings": bindings if os.path.isdir(bindings) else "", "sip_abi": abi, "qt_lib": qt_lib}))
"""


class PyQt5Missing(RuntimeError):
    pass


def host_pyqt5(python=None):
    """What the interpreter (this one by default) imports as PyQt5, a dict; raises PyQt5Missing."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    result = subprocess.run([python or sys.executable, "-c", PROBE], env=env, capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.strip():
        raise PyQt5Missing(f"{python or sys.executable} could not be asked for its PyQt5: {result.stderr.strip()}")
    facts = json.loads(result.stdout.splitlines()[-1])
    if "error" in facts:
        raise PyQt5Missing(
            f"PyQt5 is missing: {python or sys.executable} cannot import it ({facts['error']}). screen_relay and "
            "olen_startup are built for the host's own PyQt5: install it first (pip install PyQt5, or Debian's "
            "python3-pyqt5 and pyqt5-dev in a virtual environment with --system-site-packages)")
    return facts


# The oldest PyQt5 5.15 that modules built for a newer 5.15 run on, as the suite shows: the
# set `# venv pyqt5-5.15.2` of tests/host-libraries.txt (Qt 5.15.2 inside its own wheel).
OLDEST_5_15 = "5.15.2"


def requirements(facts):
    """The PyQt5 releases a build for `facts` runs on: its minor series (Qt keeps binary
    compatibility across 5.15's patch releases), from the oldest release the suite runs, with
    a PyQt5.sip of the ABI its bindings were generated for."""
    major, minor = (int(part) for part in facts["pyqt"].split(".")[:2])
    oldest = OLDEST_5_15 if (major, minor) == (5, 15) else facts["pyqt"]
    needs = [f"PyQt5>={oldest},<{major}.{minor + 1}"]
    if facts["sip_abi"]:
        abi_major = int(facts["sip_abi"].split(".")[0])
        needs.append(f"PyQt5-sip>={facts['sip_abi']},<{abi_major + 1}")
    return needs


def dynamic_metadata(settings, project):
    """scikit-build-core's provider hook ([[tool.dynamic-metadata]]): what it adds to
    `dependencies` (the list in [project] stays as written, PEP 808)."""
    if settings:
        raise RuntimeError(f"vorna_pyqt5 takes no settings, not {sorted(settings)}")
    try:
        facts = host_pyqt5()
    except PyQt5Missing as missing:
        # The configure step stops with the same message; metadata alone does not need PyQt5.
        print(f"vorna_pyqt5: {missing}", file=sys.stderr)
        return {"dependencies": []}
    return {"dependencies": requirements(facts)}


def _cmake_quote(text):
    return '"' + re.sub(r'([\\"$])', r"\\\1", text) + '"'


if __name__ == "__main__":
    # python vorna_pyqt5.py PYTHON: `set(VORNA_PYQT5_...)` lines for CMake, or the message.
    try:
        found = host_pyqt5(sys.argv[1] if len(sys.argv) > 1 else None)
    except PyQt5Missing as missing:
        print(missing, file=sys.stderr)
        sys.exit(2)
    for key in ("pyqt", "qt", "package", "bindings", "sip_abi", "qt_lib"):
        print(f"set(VORNA_PYQT5_{key.upper()} {_cmake_quote(found[key])})")
    print(f"set(VORNA_PYQT5_REQUIREMENTS {_cmake_quote(';'.join(requirements(found)))})")
