"""The screen-reader keeper: the flag goes on for a command and back off a keep-alive
period after the last one, only if it was off before. Real timer threads with a short
keep-alive period (the module reads _SR_KEEPALIVE when it arms a timer)."""
import os
import subprocess
import sys
import threading
import time

import pytest

import kiru_spotify as k
from build_paths import BUILD_PYTHON, ROOT
from simulated_desktop import desktop  # noqa: F401  (fixture)

SET, GET = k.SPI_SETSCREENREADER, k.SPI_GETSCREENREADER
SHORT = 0.05


def sets(desktop):
    return [(param, flags) for action, param, flags in desktop.screen_reader_calls if action == SET]


def wait_for(timer):
    timer.join(5)
    assert not timer.is_alive()


def test_module_state_at_load():
    assert (k.SPI_GETSCREENREADER, k.SPI_SETSCREENREADER, k._SR_KEEPALIVE) == (70, 71, 45.0)
    assert list(k._sr_state) == ["old", "timer", "on"]
    k._sr_lock.acquire()
    assert k._sr_lock.acquire(blocking=False)  # re-entrant
    k._sr_lock.release()
    k._sr_lock.release()
    assert k._ScreenReader.__bases__ == (object,)
    assert not hasattr(k._ScreenReader(), "__dict__")
    with pytest.raises(TypeError, match="takes no arguments"):
        k._ScreenReader(1)


def test_flag_off_goes_on_for_the_scope_and_off_after_the_keepalive(desktop, monkeypatch):
    with k._ScreenReader() as scope:
        assert isinstance(scope, k._ScreenReader)
        assert desktop.screen_reader and k._sr_state["old"] is False and k._sr_state["on"] is True
        assert desktop.screen_reader_calls == [(GET, 0, 0), (SET, 1, 2)]
    timer = k._sr_state["timer"]
    assert timer.daemon and timer.interval == 45.0 and timer.is_alive()
    timer.cancel()

    monkeypatch.setattr(k, "_SR_KEEPALIVE", SHORT)
    with k._ScreenReader():
        pass
    assert desktop.screen_reader  # still on during the keep-alive
    wait_for(k._sr_state["timer"])
    assert not desktop.screen_reader and k._sr_state["on"] is False
    assert sets(desktop) == [(1, 2), (0, 2)]


def test_a_flag_that_was_already_on_is_never_switched_off(desktop, monkeypatch):
    monkeypatch.setattr(k, "_SR_KEEPALIVE", SHORT)
    desktop.screen_reader = True
    with k._ScreenReader():
        assert k._sr_state["old"] is True
    wait_for(k._sr_state["timer"])
    k._sr_restore()
    assert desktop.screen_reader and k._sr_state["on"] is False
    assert sets(desktop) == [(1, 2)]


def test_a_failed_read_leaves_old_unset_and_the_flag_on(desktop, monkeypatch):
    monkeypatch.setattr(k, "_SR_KEEPALIVE", SHORT)
    desktop.screen_reader_fails = True
    with k._ScreenReader():
        assert k._sr_state["old"] is None and k._sr_state["on"] is True
    wait_for(k._sr_state["timer"])
    assert sets(desktop) == [(1, 2)]


def test_a_second_command_cancels_the_pending_timer_and_leaves_the_flag_alone(desktop, monkeypatch):
    with k._ScreenReader():
        pass
    first = k._sr_state["timer"]
    calls = len(desktop.screen_reader_calls)
    monkeypatch.setattr(k, "_SR_KEEPALIVE", SHORT)
    with k._ScreenReader():
        wait_for(first)  # cancelled: it ends without restoring
        assert desktop.screen_reader and k._sr_state["on"] is True
        assert len(desktop.screen_reader_calls) == calls
    second = k._sr_state["timer"]
    assert second is not first
    wait_for(second)
    assert not desktop.screen_reader and sets(desktop) == [(1, 2), (0, 2)]


def test_restores_switch_the_flag_off_at_most_once(desktop):
    k._sr_restore()
    assert sets(desktop) == []
    with k._ScreenReader():
        pass
    k._sr_restore()
    k._sr_restore()
    assert sets(desktop) == [(1, 2), (0, 2)] and k._sr_state["on"] is False


def test_an_error_inside_the_scope_passes_on_and_still_arms_the_timer(desktop):
    with pytest.raises(ZeroDivisionError):
        with k._ScreenReader():
            1 / 0
    assert k._sr_state["timer"].is_alive() and k._sr_state["on"] is True


def test_errors_of_the_flag_calls_are_swallowed(desktop, monkeypatch):
    def broken(*args):
        raise OSError("user32 is not reachable")
    monkeypatch.setattr(desktop, "system_parameters_info", broken)
    with k._ScreenReader():
        assert k._sr_state["on"] is False
    k._sr_state["on"], k._sr_state["old"] = True, False
    k._sr_restore()
    assert k._sr_state["on"] is False


class Compared(Exception):
    pass


class CollidingKey:
    """A host's key that hashes as "on" and raises when compared, so that a look-up of "on"
    fails once the real key is gone."""

    def __hash__(self):
        return hash("on")

    def __eq__(self, other):
        raise Compared


@pytest.mark.parametrize("operation", [k._sr_restore, lambda: k._ScreenReader().__enter__()],
                         ids=["restore", "enter"])
def test_a_failed_state_look_up_fails_the_operation(desktop, operation):
    key = CollidingKey()
    del k._sr_state["on"]
    k._sr_state[key] = True
    try:
        with pytest.raises(Compared):
            operation()
    finally:
        del k._sr_state[key]
        k._sr_state["on"] = False
    assert desktop.screen_reader_calls == []


def test_an_error_arming_the_timer_leaves_the_scope(desktop, monkeypatch):
    monkeypatch.setattr(k, "_SR_KEEPALIVE", "soon")
    with pytest.raises(TypeError):
        with k._ScreenReader():
            pass


def test_a_timer_that_fired_just_before_a_new_scope_does_not_switch_the_flag_off(desktop, monkeypatch):
    monkeypatch.setattr(k, "_SR_KEEPALIVE", 0.01)
    with k._sr_lock:
        with k._ScreenReader():
            pass
        stale = k._sr_state["timer"]
        time.sleep(0.2)  # it has fired and now waits for the keeper's lock
        assert stale.is_alive()
        k._ScreenReader().__enter__()  # a new command's scope begins
    wait_for(stale)
    assert desktop.screen_reader and k._sr_state["on"] is True
    assert sets(desktop) == [(1, 2)]


EXIT_SCRIPT = r"""
import atexit, sys, time
sys.path[:0] = [{build!r}, {root!r}]
import sim
desktop = sim.Desktop()
# Registered before kiru_spotify's own hook, so it runs after it.
atexit.register(lambda: print("at exit the flag is", "on" if desktop.screen_reader else "off", flush=True))
import kiru_spotify
desktop.install()
with kiru_spotify._ScreenReader():
    pass
print("pending timer:", kiru_spotify._sr_state["timer"].is_alive(), flush=True)
"""


def test_interpreter_exit_restores_the_flag_and_does_not_wait_for_the_timer():
    started = time.monotonic()
    done = subprocess.run([sys.executable, "-c", EXIT_SCRIPT.format(build=BUILD_PYTHON, root=ROOT)],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["pending timer: True", "at exit the flag is off"]
    assert time.monotonic() - started < 20  # far below the 45-second keep-alive
