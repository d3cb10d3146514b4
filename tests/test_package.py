"""The Python packages.

The checkout's: `pip install .` builds the wheel in an isolated build environment, with the
backend that pyproject.toml pins fetched from the package index and the machine's cmake,
ninja and compiler, through the project's one CMake build; the wheel holds the three modules
and their stubs, and once installed into a virtual environment (with the system's PyQt5,
OpenCV and Pillow) the modules import from there and work. Built from a copy of what a clone
would hold, so that nothing of the developer's build folders takes part.

The Windows cross-build's: kiru_spotify.pyd and its stub in a cp311-cp311-win_amd64 wheel,
which pip installs for a 64-bit Windows CPython 3.11 and for no other."""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tomllib
import zipfile
from pathlib import Path

import pytest

from build_paths import ROOT

MODULES = ("kiru_spotify", "screen_relay", "olen_startup")
HOST_PYTHON = "/usr/bin/python3"
pytestmark = pytest.mark.timeout(1200)

# Run inside the environment: where each module comes from and a little of what it does.
PROBE = r"""
import json, os, sys
import kiru_spotify, screen_relay, olen_startup
print(json.dumps({
    "prefix": sys.prefix,
    "files": {m.__name__: os.path.realpath(m.__file__) for m in (kiru_spotify, screen_relay, olen_startup)},
    "clean_query": kiru_spotify.clean_query("Arijit Singh ka Tum Hi Ho gana bajao"),
    "accent": olen_startup.ACCENT,
    "capture_thread": screen_relay.ScreenCaptureThread.__name__,
}))
"""


PYPROJECT = tomllib.loads((Path(ROOT) / "pyproject.toml").read_text(encoding="utf-8"))
VERSION = PYPROJECT["project"]["version"]


def _clean_env(index=True):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "VORNA_PYTHON_DIR")}
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = os.environ.get("BUILD_JOBS", str(os.cpu_count() or 1))
    if not index:
        env["PIP_NO_INDEX"] = "1"  # what is installed is the wheel at hand, nothing else
    return env


def _checkout_files():
    """The files a clone would hold: tracked ones and new ones git does not ignore."""
    if shutil.which("git") is None or not (Path(ROOT) / ".git").exists():
        pytest.skip("the package is built from the git checkout's files; no git checkout here")
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            check=True, capture_output=True).stdout
    return [name for name in listed.decode().split("\0") if name and (Path(ROOT) / name).is_file()]


def _run(command, cwd, index=True, **kwargs):
    result = subprocess.run(command, cwd=cwd, env=_clean_env(index), capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{command} failed:\n{result.stdout[-4000:]}\n{result.stderr[-4000:]}"
    return result.stdout


def _venv(path):
    _run([HOST_PYTHON, "-m", "venv", "--system-site-packages", str(path)], cwd=path.parent)
    return path / "bin" / "python"


def _probe(python, cwd):
    return json.loads(_run([str(python), "-c", PROBE], cwd=cwd).splitlines()[-1])


def _check_installed(python, venv, cwd):
    seen = _probe(python, cwd)
    assert Path(seen["prefix"]).resolve() == venv.resolve()
    site = venv.resolve() / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "site-packages"
    for name in MODULES:
        module_file = Path(seen["files"][name])
        assert module_file.parent == site, f"{name} came from {module_file}, not the environment"
        assert (site / f"{name}-stubs" / "__init__.pyi").is_file(), f"{name}'s stub package is not installed"
    assert seen["clean_query"] == "Arijit Singh Tum Hi Ho"
    assert seen["accent"] == "#00ff41"
    assert seen["capture_thread"] == "ScreenCaptureThread"


def _record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def _check_record(archive):
    """RECORD lists every other file of the wheel once, with its hash and size, and itself
    without either: what pip and installers check a wheel's files against."""
    names = archive.namelist()
    record_name = next(n for n in names if n.endswith(".dist-info/RECORD"))
    rows = [line.split(",") for line in archive.read(record_name).decode().splitlines()]
    assert sorted(row[0] for row in rows) == sorted(names)
    for path, digest, size in rows:
        if path == record_name:
            assert (digest, size) == ("", "")
        else:
            data = archive.read(path)
            assert (digest, size) == (_record_hash(data), str(len(data))), path


def _wheel_fields(archive, name):
    """The `Key: value` lines of a dist-info file, a key that comes more than once as a list."""
    text = next(archive.read(n) for n in archive.namelist() if n.endswith(f".dist-info/{name}")).decode()
    fields = {}
    for line in text.splitlines():
        key, _, value = line.partition(": ")
        fields.setdefault(key, []).append(value)
    return fields


@pytest.fixture(scope="module")
def source_copy(tmp_path_factory):
    base = tmp_path_factory.mktemp("package")
    source = base / "source"
    for name in _checkout_files():
        target = source / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(Path(ROOT) / name, target)
    return source


@pytest.fixture(scope="module")
def builder(source_copy):
    """A fresh environment whose pip builds the wheel; nothing is installed into it before
    the test of `pip install .`."""
    venv = source_copy.parent / "builder"
    return venv, _venv(venv)


@pytest.fixture(scope="module")
def cmake_build_dir(source_copy):
    # The CMake build folder the wheel's build leaves behind, so that `pip install .` of the
    # same checkout by the same interpreter builds incrementally instead of a second time.
    return source_copy.parent / "cmake-build"


@pytest.fixture(scope="module")
def wheel(source_copy, builder, cmake_build_dir):
    out = source_copy.parent / "dist"
    _, python = builder
    _run([str(python), "-m", "pip", "wheel", "--no-deps", "--config-settings", f"build-dir={cmake_build_dir}",
          "--wheel-dir", str(out), "."], cwd=source_copy)
    wheels = list(out.glob("*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


def test_the_wheel_holds_the_three_modules_and_their_stubs(wheel):
    with zipfile.ZipFile(wheel) as archive:
        top_level = sorted(n for n in archive.namelist() if "/" not in n)
        stubs = sorted(n for n in archive.namelist() if "-stubs/" in n)
        _check_record(archive)
        generator = _wheel_fields(archive, "WHEEL")["Generator"]
    suffix = ".cpython-311-x86_64-linux-gnu.so"
    assert top_level == sorted(f"{m}{suffix}" for m in MODULES)
    assert stubs == sorted(f"{m}-stubs/__init__.pyi" for m in MODULES)
    assert wheel.name == f"vorna_native-{VERSION}-cp311-cp311-linux_x86_64.whl"
    # Built by the backend that pyproject.toml pins, installed into the isolated build
    # environment (the machine has no copy of its own).
    (pin,) = PYPROJECT["build-system"]["requires"]
    assert generator == [pin.replace("==", " ")]


@pytest.fixture(scope="module")
def installed(wheel, tmp_path_factory):
    """A fresh environment (with the system's site packages) that the wheel is installed into."""
    venv = tmp_path_factory.mktemp("installed") / "venv"
    python = _venv(venv)
    _run([str(python), "-m", "pip", "install", "--no-deps", str(wheel)], cwd=venv.parent, index=False)
    return venv, python


def test_the_installed_wheel_imports_from_the_environment(installed, tmp_path):
    venv, python = installed
    _check_installed(python, venv, cwd=tmp_path)


# A host's calls into the three modules; the lines marked `# wrong` are the calls a type
# checker must refuse, the others it must accept.
HOST_CODE = """\
import typing

import kiru_spotify
import olen_startup
import screen_relay

if typing.TYPE_CHECKING:
    from kiru_spotify import PlayReply

reply: "PlayReply" = kiru_spotify.play("tum hi ho", kind="song", timeout=5.0)
ok: bool = reply["ok"]
message: str = reply["message"]
trace = kiru_spotify._last_trace()
steps = trace["steps"] if trace is not None else []
manager = screen_relay.ScreenShareManager(fps=1.0)
manager.sig_status.connect(print)
worker: screen_relay.ScreenCaptureThread = screen_relay.ScreenCaptureThread(fps=2.0)
accent: str = olen_startup.ACCENT
kiru_spotify.play("tum hi ho", timeout="soon")  # wrong
title: int = reply["title"]  # wrong
reply["artist"]  # wrong
screen_relay.ScreenShareManager(fps="fast")  # wrong
worker.no_such_method()  # wrong
olen_startup.main(1)  # wrong
"""
WRONG_LINES = {n for n, line in enumerate(HOST_CODE.splitlines(), 1) if line.endswith("# wrong")}
TOOLS = Path(os.environ.get("VORNA_TEST_ENV", Path(ROOT) / ".test-env")) / "tools" / "bin"
# (checker, command before the file, the lines of its output that report an error).
TYPE_CHECKERS = [
    ("mypy 1.0 (Debian)", [HOST_PYTHON, "-m", "mypy", "--no-incremental", "--python-executable"],
     r"^host\.py:(\d+): error:"),
    ("mypy (tests/tools.txt)", [str(TOOLS / "mypy"), "--no-incremental", "--python-executable"],
     r"^host\.py:(\d+): error:"),
    ("pyright (tests/tools.txt)", [str(TOOLS / "pyright"), "--pythonpath"], r"host\.py:(\d+):\d+ - error:"),
]


@pytest.mark.parametrize("checker, command, error_line", TYPE_CHECKERS, ids=[c[0] for c in TYPE_CHECKERS])
def test_type_checkers_read_the_installed_stubs(installed, tmp_path, checker, command, error_line):
    # Run from a folder of its own, so that only the environment's stub packages are seen.
    _, python = installed
    if not Path(command[0]).exists():
        pytest.fail(f"{command[0]} is missing: run ./scripts/test-env (it installs tests/tools.txt)")
    (tmp_path / "host.py").write_text(HOST_CODE, encoding="utf-8")
    env = _clean_env(index=False)
    env["PYRIGHT_PYTHON_IGNORE_WARNINGS"] = "1"  # no look-up of pyright's newest release
    result = subprocess.run(command + [str(python), "host.py"], cwd=tmp_path, env=env, capture_output=True, text=True)
    reported = {int(n) for n in re.findall(error_line, result.stdout, re.MULTILINE)}
    assert reported == WRONG_LINES, f"{checker}:\n{result.stdout}\n{result.stderr}"


def test_pip_install_of_the_checkout_gives_importable_modules(wheel, builder, cmake_build_dir, source_copy, tmp_path):
    # The command a developer runs, build isolation and all; only the CMake build folder is
    # the wheel's (see cmake_build_dir).
    venv, python = builder
    _run([str(python), "-m", "pip", "install", "--no-deps", "--config-settings", f"build-dir={cmake_build_dir}", "."],
         cwd=source_copy)
    _check_installed(python, venv, cwd=tmp_path)


@pytest.fixture(scope="module")
def windows_build():
    """The Windows cross-build's folder: scripts/test builds it before pytest and names it in
    VORNA_WINDOWS_BUILD_DIR. Outside scripts/test there may be no cross-build to look at."""
    value = os.environ.get("VORNA_WINDOWS_BUILD_DIR")
    if not value:
        pytest.skip("the Windows wheel is checked after the cross-build: scripts/test sets VORNA_WINDOWS_BUILD_DIR")
    build_dir = Path(value)
    wheels = sorted((build_dir / "dist").glob("*.whl"))
    assert [w.name for w in wheels] == [f"kiru_spotify-{VERSION}-cp311-cp311-win_amd64.whl"], (
        f"the cross-build did not write the Windows wheel into {build_dir / 'dist'} (scripts/build-windows)")
    return build_dir, wheels[0]


def test_the_windows_wheel_describes_kiru_spotify_for_windows(windows_build):
    _, wheel = windows_build
    with zipfile.ZipFile(wheel) as archive:
        assert sorted(n for n in archive.namelist() if ".dist-info/" not in n) == [
            "kiru_spotify-stubs/__init__.pyi", "kiru_spotify.pyd"]
        _check_record(archive)
        info = _wheel_fields(archive, "WHEEL")
        metadata = _wheel_fields(archive, "METADATA")
    assert info["Wheel-Version"] == ["1.0"]
    assert info["Root-Is-Purelib"] == ["false"]
    assert info["Tag"] == ["cp311-cp311-win_amd64"]
    assert metadata["Name"] == ["kiru-spotify"]
    assert metadata["Version"] == [VERSION]
    assert metadata["Requires-Python"] == [PYPROJECT["project"]["requires-python"]]
    # kiru_spotify's own requirements, as the package declares them: pywinauto on Windows,
    # RapidFuzz with the fuzzy-matching extra; nothing of screen_relay's.
    assert metadata["Requires-Dist"] == ["pywinauto>=0.6.8,<0.7; sys_platform == 'win32'",
                                         "rapidfuzz>=3.0,<5; extra == \"fuzzy-matching\""]
    assert metadata["Provides-Extra"] == ["fuzzy-matching"]


def test_the_windows_module_is_shipped_stripped(windows_build):
    # Without symbol tables and debug sections, which were more than half the DLL.
    _, wheel = windows_build
    with zipfile.ZipFile(wheel) as archive:
        module = archive.read("kiru_spotify.pyd")
    pe_offset = int.from_bytes(module[0x3C:0x40], "little")
    file_header = module[pe_offset + 4:pe_offset + 24]
    symbol_table, symbols = int.from_bytes(file_header[8:12], "little"), int.from_bytes(file_header[12:16], "little")
    assert (symbol_table, symbols) == (0, 0)
    assert b".debug_" not in module


def _checked_wheels(wheel):
    found = [wheel]
    if os.environ.get("VORNA_WINDOWS_BUILD_DIR"):
        found += sorted((Path(os.environ["VORNA_WINDOWS_BUILD_DIR"]) / "dist").glob("*.whl"))
    return found


def test_the_wheels_pass_the_ecosystem_checks(wheel):
    # check-wheel-contents: what a wheel holds (duplicates, bytecode, stray files, names);
    # W009, more than one top-level entry, is the design: the modules stay top-level, each
    # beside its stub-only package. twine check: the metadata and the description as the
    # package index renders it. The Windows wheel too, after the cross-build.
    for tool, command in (("check-wheel-contents", ["--ignore", "W009"]), ("twine", ["check", "--strict"])):
        if not (TOOLS / tool).exists():
            pytest.fail(f"{TOOLS / tool} is missing: run ./scripts/test-env (it installs tests/tools.txt)")
        for checked in _checked_wheels(wheel):
            _run([str(TOOLS / tool)] + command + [str(checked)], cwd=checked.parent, index=False)


# (platform, Python version, ABI, installs): pip's own check of the wheel's tags.
WINDOWS_TARGETS = [
    ("win_amd64", "3.11", "cp311", True),
    ("win32", "3.11", "cp311", False),
    ("win_amd64", "3.12", "cp312", False),
    ("manylinux2014_x86_64", "3.11", "cp311", False),
]


@pytest.mark.parametrize("platform, python_version, abi, installs", WINDOWS_TARGETS)
def test_pip_installs_the_windows_wheel_for_64_bit_cpython_311_only(windows_build, tmp_path,
                                                                    platform, python_version, abi, installs):
    build_dir, wheel = windows_build
    target = tmp_path / "site-packages"
    command = [HOST_PYTHON, "-m", "pip", "install", "--platform", platform, "--python-version", python_version,
               "--implementation", "cp", "--abi", abi, "--only-binary=:all:", "--no-deps",
               "--target", str(target), str(wheel)]
    if not installs:
        result = subprocess.run(command, cwd=tmp_path, env=_clean_env(index=False), capture_output=True, text=True)
        assert result.returncode != 0 and "is not a supported wheel on this platform" in result.stderr, result.stderr
        assert not target.exists() or not any(target.iterdir())
        return
    _run(command, cwd=tmp_path, index=False)
    assert (target / "kiru_spotify.pyd").read_bytes() == (build_dir / "python" / "kiru_spotify.pyd").read_bytes()
    assert (target / "kiru_spotify-stubs" / "__init__.pyi").read_bytes() == (
        Path(ROOT) / "kiru_spotify" / "kiru_spotify.pyi").read_bytes()
    assert (target / f"kiru_spotify-{VERSION}.dist-info" / "METADATA").is_file()
