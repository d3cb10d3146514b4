"""Puts the freshly built modules and the project's Python packages first on sys.path, and
stops the run before any test when a host library is not installed as pinned."""
import sys

import pytest

from build_paths import BUILD_PYTHON, ROOT

for path in (ROOT, BUILD_PYTHON):
    if path not in sys.path:
        sys.path.insert(0, path)


def pytest_sessionstart(session):
    import host_libraries
    problems = host_libraries.installation_problems()
    if problems:
        pytest.exit("the host libraries of tests/host-libraries.txt are not installed as pinned:\n  "
                    + "\n  ".join(problems) + "\nrun ./scripts/test-env (VORNA_TEST_ENV names its folder)",
                    returncode=pytest.ExitCode.USAGE_ERROR)


_AT_CALL_END = pytest.StashKey[list]()


@pytest.fixture
def at_call_end(request):
    """Registers an action that runs when the test function returns, still inside its call.
    A fixture that starts threads ends them there: between a test's call and its teardown
    pytest stops capturing to report, and a line a thread prints in that moment would land
    among the progress dots instead of in the test's captured output."""
    return request.node.stash.setdefault(_AT_CALL_END, []).append


@pytest.hookimpl(hookwrapper=True)
def pytest_pyfunc_call(pyfuncitem):
    outcome = yield
    for action in reversed(pyfuncitem.stash.get(_AT_CALL_END, [])):
        if outcome.excinfo is None:
            action()
            continue
        try:
            action()
        except Exception:  # the test's own failure is the one to report, not a clean-up's after it
            pass
