"""Shared helpers of the screen_relay tests: the stand-in mss on the import path, pictures
with known fingerprints, waiting. (Kept out of conftest.py: several test folders have one,
and only one of them can be importable as `conftest`.)"""
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_INS = os.path.join(HERE, "stand_ins")
if STAND_INS not in sys.path:
    sys.path.insert(0, STAND_INS)

import mss as stand_in_mss  # noqa: E402  (the stand-in, from the path above)
import screen_relay  # noqa: E402

# The mss a grabbing test can run against (the `mss_layers` mark): the stand-in's two layers,
# and the real releases of tests/host-libraries.txt grabbing the X screen. 6.1.0 is the
# oldest the README claims, 9.0.2 and 10.1.0 keep their display handles per thread, 10.2.0
# brings mss.MSS.
STAND_IN_LAYERS = tuple("stand-in " + version for version in stand_in_mss.VERSIONS)
MSS_RELEASES = ("6.1.0", "9.0.2", "10.1.0", "10.2.0")
EVERY_MSS = STAND_IN_LAYERS + tuple("mss " + version for version in MSS_RELEASES)

BUILD_PYTHON_DIR = os.path.dirname(os.path.abspath(screen_relay.__file__))
# Pictures that tests leave for a person to look at go beside the build, never into the sources.
OUTPUT_DIR = os.path.join(os.path.dirname(BUILD_PYTHON_DIR), "test-output")


# The X screen of the test run (scripts/test), which a real mss grabs whole.
SCREEN_SIZE = (1920, 1080)


def blocks_picture(levels, block=None, channels=4):
    """A picture made of block x block squares of grey levels (a 36 x 64 array), BGRA by
    default, as large as the X screen unless `block` says otherwise; its fingerprint is
    exactly `levels` when block divides evenly."""
    levels = np.asarray(levels, dtype=np.uint8)
    if block is None:
        block = SCREEN_SIZE[0] // levels.shape[1]
    grey = np.kron(levels, np.ones((block, block), dtype=np.uint8))
    out = np.empty(grey.shape + (channels,), dtype=np.uint8)
    out[...] = grey[..., None]
    if channels == 4:
        out[..., 3] = 255
    return out


def wait_until(predicate, timeout=5.0, step=0.01):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()
