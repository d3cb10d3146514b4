"""The code examples of the README and of every page under docs/ work as written: each
```python block runs as a whole program, each ```sh block names only scripts and files that
exist, and links between the pages lead somewhere (the convention is in docs/testing.md)."""
import glob
import os
import re
import shlex
import subprocess
import sys

import pytest

from build_paths import BUILD_PYTHON, ROOT

PAGES = sorted([os.path.join(ROOT, "README.md")] + glob.glob(os.path.join(ROOT, "docs", "*.md")))
FENCE = re.compile(r"^(`{3,})(.*)$")
# Paths into the repository that a command may name.
REPO_PATH = re.compile(r"(?<![\w./-])(?:\./)?((?:scripts|bench|demo|tests|cmake|sim|docs)/[\w./-]*\w)")
LINK = re.compile(r"\]\(([^)\s]+)\)")
EXAMPLE_TIMEOUT = 60


def fenced_blocks(path):
    """(language, first line number, text) of each fenced block of a page, in order."""
    blocks, opened = [], None
    with open(path, encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            match = FENCE.match(line.rstrip("\n"))
            if opened is None:
                if match:
                    opened = (match.group(1), match.group(2).strip(), number, [])
            elif match and match.group(1) == opened[0] and not match.group(2).strip():
                blocks.append((opened[1], opened[2], "".join(opened[3])))
                opened = None
            else:
                opened[3].append(line)
    assert opened is None, f"{path}: the block opened on line {opened[2]} is never closed"
    return blocks


def examples(language):
    found = []
    for path in PAGES:
        for block_language, line, text in fenced_blocks(path):
            if block_language == language:
                found.append(pytest.param(path, text, id=f"{os.path.relpath(path, ROOT)}:{line}"))
    return found


def test_every_block_says_its_language():
    unlabelled = [f"{os.path.relpath(path, ROOT)}:{line}"
                  for path in PAGES for language, line, _ in fenced_blocks(path) if not language]
    assert not unlabelled, "fenced blocks without a language (python, sh, text, ...): " + ", ".join(unlabelled)


@pytest.mark.parametrize("path, code", examples("python"))
def test_python_example_runs(path, code):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([BUILD_PYTHON, ROOT]
                                        + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    if not env.get("DISPLAY"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    # From the checkout's root, as a developer runs them (an example may name a file of it).
    try:
        run = subprocess.run([sys.executable, "-c", code], cwd=ROOT, env=env, capture_output=True,
                             text=True, timeout=EXAMPLE_TIMEOUT)
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"the example did not end within {EXAMPLE_TIMEOUT} s:\n{expired.stdout}\n{expired.stderr}")
    assert run.returncode == 0, f"the example ended with status {run.returncode}:\n{run.stdout}\n{run.stderr}"


def named_paths(command_text):
    """The repository paths that the commands of a ```sh block name, each with whether the
    command runs it (the command's first word, after variables set for it)."""
    named = []
    for line in command_text.replace("\\\n", " ").splitlines():
        try:
            words = shlex.split(line, comments=True)
        except ValueError:
            words = line.split()
        starts_command = True
        for word in words:
            if word in ("&&", "||", "|", ";"):
                starts_command = True
                continue
            if starts_command and (re.match(r"^\w+=", word) or word in ("sudo", "exec", "env")):
                continue
            for match in REPO_PATH.finditer(word):
                named.append((match.group(1), starts_command and match.start() == 0))
            starts_command = False
    return named


@pytest.mark.parametrize("path, commands", examples("sh"))
def test_shell_example_names_what_exists(path, commands):
    for named, runs in named_paths(commands):
        full = os.path.join(ROOT, named)
        assert os.path.exists(full), f"{named} does not exist"
        if runs:
            assert os.access(full, os.X_OK), f"{named} is run but is not executable"


def test_shell_paths_are_read_from_commands():
    # The reader itself: a script run, a path given as an argument, a comment left out.
    assert named_paths("WITH_X=1 ./scripts/test -k x  # see bench/none.py\n"
                       "xvfb-run -a /usr/bin/python3 bench/memory_growth.py\n") == [
        ("scripts/test", True), ("bench/memory_growth.py", False)]


@pytest.mark.parametrize("path", PAGES, ids=lambda p: os.path.relpath(p, ROOT))
def test_links_lead_to_files(path):
    with open(path, encoding="utf-8") as page:
        text = page.read()
    broken = []
    for target in LINK.findall(re.sub(r"(`+).+?\1", "", text)):
        if re.match(r"[a-z]+:", target) or target.startswith("#"):
            continue
        if not os.path.exists(os.path.join(os.path.dirname(path), target.split("#", 1)[0])):
            broken.append(target)
    assert not broken, f"links to files that are not there: {broken}"


def test_the_readme_starts_short():
    # What the modules are, the two commands, how a host uses them, where the rest is; the
    # rest is a page of its own under docs/.
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        assert len(readme.readlines()) < 150
