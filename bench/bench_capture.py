"""Speed of screen_relay's per-frame work, as ratios measured in one run.

    /usr/bin/python3 bench/bench_capture.py [--seconds S]

1. One cycle of the capture worker on a 2560 x 1440 screen, the real loop on its own thread
   with its GIL hand-offs, for a changed frame (fingerprint, change test, scale to 1280,
   JPEG, base64) and an unchanged one (fingerprint and change test), against
   - the same steps written in Python with numpy, cv2 and base64 (the screen shot read
     with numpy.array, as one does with mss), and
   - the floor: OpenCV's resize to 1280 x 720 and JPEG encode alone.
2. The same cycle when each grab hands out a fresh buffer, as a real grab does (the copy out of
   the X server's or GDI's picture), with that copy alone beside it.
3. The worker's cycle with the real mss 10.2.0 grabbing the X screen (a static screen: the
   fingerprint's one read of each frame is what the worker adds above the grab), against
   mss's grab alone. Needs a display (run under xvfb-run, as below) and mss 10.2.0, from the
   test environment's folder (scripts/test-env) unless --mss-dir names another; without
   them the line says why it was left out.
4. _fingerprint and _encode on a channel slice of BGRA pixels (np.array(shot)[:, :, :3], the
   way a host writes it) against the packed pixels, and cv2 on the same slice.
5. The frame message for a 400 KB frame against json.dumps plus encoding.

    xvfb-run -a -s "-screen 0 2560x1440x24" /usr/bin/python3 bench/bench_capture.py

Exits with status 1 when a target is missed. Apart from 3, the capture back-end is a minimal
in-process stand-in whose grab hands out screen shots made beforehand (1) or copied afresh
(2), so that what is timed is the worker's own work.
"""
import argparse
import base64
import json
import os
import statistics
import sys
import threading
import time

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VORNA_PYTHON_DIR", os.path.join(ROOT, "build", "python")))

import screen_relay  # noqa: E402

WIDTH, HEIGHT = 2560, 1440


def screen_picture(seed):
    """A screen-like BGRA picture: gradients, flat panels and some fine detail."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    bgr = np.stack([(x // 10 + seed * 40) % 256, (y // 6) % 256, ((x + y) // 20) % 256], -1).astype(np.uint8)
    for _ in range(30):
        x0, y0 = rng.integers(0, WIDTH - 400), rng.integers(0, HEIGHT - 200)
        bgr[y0:y0 + 200, x0:x0 + 400] = rng.integers(0, 256, 3)
    text = rng.integers(0, 2, (HEIGHT // 4, WIDTH // 2), dtype=np.uint8) * 200
    bgr[::4, ::2, 1] ^= text
    return np.dstack([bgr, np.full((HEIGHT, WIDTH), 255, np.uint8)])


class Shot:
    """What mss.grab returns, for the attributes the worker and numpy read."""

    def __init__(self, bgra):
        self.raw = bytearray(bgra.tobytes())
        self.width, self.height = WIDTH, HEIGHT

    @property
    def __array_interface__(self):
        return {"version": 3, "shape": (self.height, self.width, 4), "typestr": "|u1", "data": self.raw}


class FreshShot(Shot):
    """A screen shot whose pixels are copied afresh, as each real grab's are."""

    def __init__(self, raw):  # noqa: super's copy is what this one makes each time
        self.raw = bytearray(raw)
        self.width, self.height = WIDTH, HEIGHT


class Session:
    monitors = [{"left": 0, "top": 0, "width": WIDTH, "height": HEIGHT}] * 2

    def __init__(self, shots, fresh):
        self.shots, self.fresh, self.count = shots, fresh, 0

    def grab(self, monitor):
        shot = self.shots[self.count % len(self.shots)]
        self.count += 1
        return FreshShot(shot.raw) if self.fresh else shot

    def close(self):
        pass


class Library:
    """The stand-in mss module: mss() opens a session over the given shots."""

    def __init__(self, shots, fresh=False):
        self.shots, self.fresh = shots, fresh

    def mss(self):
        return Session(self.shots, self.fresh)


def real_mss(folder):
    """mss 10.2.0 from `folder` and the display's size, or None and the reason."""
    if not os.environ.get("DISPLAY"):
        return None, "no display (run under xvfb-run)"
    if not os.path.isdir(folder):
        return None, f"no mss 10.2.0 in {folder} (run ./scripts/test-env)"
    sys.path.insert(0, folder)
    try:
        import mss
    finally:
        sys.path.remove(folder)
    if getattr(mss, "__version__", None) != "10.2.0":
        return None, f"{folder} holds mss {getattr(mss, '__version__', '?')}, not 10.2.0"
    return mss, None


def grab_seconds(library, seconds):
    """Mean seconds of one grab of the primary monitor, the library's own call alone."""
    with (getattr(library, "MSS", None) or library.mss)() as sct:  # 10.2 deprecates mss.mss
        monitor = sct.monitors[1]
        return timed(lambda: sct.grab(monitor), seconds), (monitor["width"], monitor["height"])


def worker_cycle_seconds(shots, seconds, library=None):
    """Mean length of one cycle of the real loop running flat out (no pacing wait)."""
    screen_relay.mss = library if library is not None else Library(shots)
    screen_relay._HAS_MSS = True
    worker = screen_relay.ScreenCaptureThread(fps=1e9)
    import builtins
    quiet = builtins.print
    builtins.print = lambda *a, **k: None  # the start and stop lines
    try:
        worker.start_capture()
        time.sleep(0.3)  # warm up
        before, started = worker.sent + worker.skipped, time.perf_counter()
        time.sleep(seconds)
        cycles, elapsed = worker.sent + worker.skipped - before, time.perf_counter() - started
        assert worker.stop_capture(3000)
    finally:
        builtins.print = quiet
    return elapsed / cycles, worker


def python_cycle(shot, state, packed=False):
    """The same steps in Python with numpy, cv2 and base64. cv2 is much slower on the
    channel slice of the BGRA array than on packed pixels; `packed` drops the fourth channel
    with cv2.cvtColor first, the quick way to pack them."""
    frame = np.array(shot)
    frame = cv2.cvtColor(frame, cv2.COLOR_BGRA2BGR) if packed else frame[:, :, :3]
    probe = frame
    fp = cv2.cvtColor(cv2.resize(probe, (64, 36), interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2GRAY).astype(np.int16)
    now = time.monotonic()
    changed = state.get("fp") is None or float(np.mean(np.abs(fp - state["fp"]))) > 0.8
    if changed or now - state.get("sent", 0.0) >= 5.0:
        state["fp"], state["sent"] = fp, now
        h, w = frame.shape[:2]
        if w > 1280:
            frame = cv2.resize(frame, (1280, int(h * 1280 / w)), interpolation=cv2.INTER_AREA)
        ok, buf = cv2.imencode(".jpg", frame, [cv2.IMWRITE_JPEG_QUALITY, 70])
        return base64.b64encode(buf.tobytes()).decode("ascii")
    return None


def timed(function, seconds):
    """Mean seconds per call over about `seconds`, after one warm-up call."""
    function()
    calls, started = 0, time.perf_counter()
    while time.perf_counter() - started < seconds:
        function()
        calls += 1
    return (time.perf_counter() - started) / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=2.0, help="time spent on each measurement")
    parser.add_argument("--rounds", type=int, default=3, help="rounds; the median is reported")
    env = os.environ.get("VORNA_TEST_ENV", os.path.join(ROOT, ".test-env"))
    parser.add_argument("--mss-dir", default=os.path.join(env, "targets", "mss-10.2.0"),
                        help="the folder that holds mss 10.2.0 (default: the test environment's)")
    args = parser.parse_args()
    mss, no_mss = real_mss(args.mss_dir)

    a, b = screen_picture(1), screen_picture(2)
    shots_changed, shots_static = [Shot(a), Shot(b)], [Shot(a)]
    bgr_a = np.ascontiguousarray(a[:, :, :3])

    def floor():
        small = cv2.resize(bgr_a, (1280, 720), interpolation=cv2.INTER_AREA)
        cv2.imencode(".jpg", small, [cv2.IMWRITE_JPEG_QUALITY, 70])

    results = {k: [] for k in ("native_changed", "native_unchanged", "python_changed", "python_unchanged",
                               "packed_changed", "packed_unchanged", "floor", "message_native",
                               "message_python", "fresh_changed", "fresh_unchanged", "fresh_python_changed",
                               "fresh_copy", "mss_cycle", "mss_grab", "fp_slice", "fp_packed", "fp_cv2_slice",
                               "enc_slice", "enc_packed", "enc_cv2_slice")}
    slice_a = np.array(shots_changed[0])[:, :, :3]
    probe = screen_relay.ScreenCaptureThread()

    def cv2_fingerprint(image):
        return cv2.cvtColor(cv2.resize(image, (64, 36), interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2GRAY)

    def cv2_encode(image):
        small = cv2.resize(image, (1280, 720), interpolation=cv2.INTER_AREA)
        return cv2.imencode(".jpg", small, [cv2.IMWRITE_JPEG_QUALITY, 70])[1].tobytes()

    # The same answers whatever the layout: the slice is read in place, not approximated.
    assert np.array_equal(screen_relay.ScreenCaptureThread._fingerprint(slice_a), cv2_fingerprint(bgr_a))
    assert probe._encode(slice_a, True) == cv2_encode(bgr_a)
    b64 = base64.b64encode(os.urandom(300 * 1024)).decode()  # 400 KB of base64 text
    for _ in range(args.rounds):
        changed, worker = worker_cycle_seconds(shots_changed, args.seconds)
        assert worker.skipped == 0
        results["native_changed"].append(changed)
        results["native_unchanged"].append(worker_cycle_seconds(shots_static, args.seconds)[0])
        flip = iter(range(10 ** 9))
        state = {}
        results["python_changed"].append(timed(lambda: python_cycle(shots_changed[next(flip) % 2], state),
                                               args.seconds))
        state = {}
        results["python_unchanged"].append(timed(lambda: python_cycle(shots_static[0], state), args.seconds))
        state = {}
        results["packed_changed"].append(timed(lambda: python_cycle(shots_changed[next(flip) % 2], state, True),
                                               args.seconds))
        state = {}
        results["packed_unchanged"].append(timed(lambda: python_cycle(shots_static[0], state, True),
                                                 args.seconds))
        results["floor"].append(timed(floor, args.seconds))
        fresh, worker = worker_cycle_seconds(None, args.seconds, Library(shots_changed, fresh=True))
        assert worker.skipped == 0
        results["fresh_changed"].append(fresh)
        results["fresh_unchanged"].append(worker_cycle_seconds(None, args.seconds,
                                                               Library(shots_static, fresh=True))[0])
        state = {}
        results["fresh_python_changed"].append(timed(
            lambda: python_cycle(FreshShot(shots_changed[next(flip) % 2].raw), state), args.seconds))
        results["fresh_copy"].append(timed(lambda: FreshShot(shots_static[0].raw), args.seconds / 2))
        if mss is not None:
            results["mss_cycle"].append(worker_cycle_seconds(None, args.seconds, mss)[0])
            grab, mss_size = grab_seconds(mss, args.seconds)
            results["mss_grab"].append(grab)
        fingerprint = screen_relay.ScreenCaptureThread._fingerprint
        results["fp_slice"].append(timed(lambda: fingerprint(slice_a), args.seconds / 4))
        results["fp_packed"].append(timed(lambda: fingerprint(bgr_a), args.seconds / 4))
        results["fp_cv2_slice"].append(timed(lambda: cv2_fingerprint(slice_a), args.seconds / 4))
        results["enc_slice"].append(timed(lambda: probe._encode(slice_a, True), args.seconds / 4))
        results["enc_packed"].append(timed(lambda: probe._encode(bgr_a, True), args.seconds / 4))
        results["enc_cv2_slice"].append(timed(lambda: cv2_encode(slice_a), args.seconds / 4))
        results["message_native"].append(timed(lambda: screen_relay.ScreenFrameSender._frame_message(b64),
                                               args.seconds / 4))
        results["message_python"].append(timed(lambda: json.dumps(
            {"realtimeInput": {"video": {"mimeType": "image/jpeg", "data": b64}}}).encode("utf-8"),
            args.seconds / 4))
    m = {k: statistics.median(v) for k, v in results.items() if v}
    assert screen_relay.ScreenFrameSender._frame_message(b64) == json.dumps(
        {"realtimeInput": {"video": {"mimeType": "image/jpeg", "data": b64}}}).encode("utf-8")

    print(f"machine: {os.cpu_count()} cores, OpenCV {cv2.__version__} with {cv2.getNumThreads()} threads")
    print(f"2560x1440 changed frame:   native {m['native_changed'] * 1e3:7.2f} ms   python "
          f"{m['python_changed'] * 1e3:7.2f} ms   python, packed {m['packed_changed'] * 1e3:7.2f} ms   "
          f"floor (resize+JPEG) {m['floor'] * 1e3:7.2f} ms")
    print(f"2560x1440 unchanged frame: native {m['native_unchanged'] * 1e3:7.2f} ms   python "
          f"{m['python_unchanged'] * 1e3:7.2f} ms   python, packed {m['packed_unchanged'] * 1e3:7.2f} ms")
    print(f"fresh buffer each grab:    changed {m['fresh_changed'] * 1e3:7.2f} ms   unchanged "
          f"{m['fresh_unchanged'] * 1e3:7.2f} ms   python changed {m['fresh_python_changed'] * 1e3:7.2f} ms   "
          f"the copy alone {m['fresh_copy'] * 1e3:7.2f} ms")
    if mss is not None:
        print(f"mss 10.2.0 on the X screen {mss_size[0]}x{mss_size[1]}, static: worker cycle "
              f"{m['mss_cycle'] * 1e3:7.2f} ms   mss grab alone {m['mss_grab'] * 1e3:7.2f} ms")
    else:
        print(f"mss 10.2.0 on the X screen: left out, {no_mss}")
    print(f"channel slice [:, :, :3]:  _fingerprint {m['fp_slice'] * 1e3:7.3f} ms (packed {m['fp_packed'] * 1e3:7.3f}, "
          f"cv2 on the slice {m['fp_cv2_slice'] * 1e3:7.3f})   _encode {m['enc_slice'] * 1e3:7.2f} ms (packed "
          f"{m['enc_packed'] * 1e3:7.2f}, cv2 on the slice {m['enc_cv2_slice'] * 1e3:7.2f})")
    print(f"400 KB frame message:      native {m['message_native'] * 1e6:7.1f} us   json.dumps+encode "
          f"{m['message_python'] * 1e6:7.1f} us")
    ratios = [
        ("changed frame, native / floor", m["native_changed"] / m["floor"], "<=", 1.6),
        ("changed frame, python / native", m["python_changed"] / m["native_changed"], ">=", 1.5),
        ("changed frame, python packed / native", m["packed_changed"] / m["native_changed"], ">=", 1.5),
        ("unchanged / changed frame, native", m["native_unchanged"] / m["native_changed"], "<=", 0.5),
        ("unchanged frame, python / native", m["python_unchanged"] / m["native_unchanged"], None, None),
        ("unchanged frame, python packed / native", m["packed_unchanged"] / m["native_unchanged"], None, None),
        ("fresh buffer: changed frame, python / native", m["fresh_python_changed"] / m["fresh_changed"], ">=",
         1.3),
        ("fresh buffer: native cycle / the copy alone", m["fresh_unchanged"] / m["fresh_copy"], None, None),
        ("channel slice / packed, _fingerprint", m["fp_slice"] / m["fp_packed"], "<=", 2.0),
        ("channel slice, cv2 / _fingerprint", m["fp_cv2_slice"] / m["fp_slice"], ">=", 1.5),
        ("channel slice / packed, _encode", m["enc_slice"] / m["enc_packed"], "<=", 1.5),
        ("frame message, json.dumps / native", m["message_python"] / m["message_native"], ">=", 3.0),
    ]
    if mss is not None:
        ratios.insert(-1, ("mss 10.2, static screen: worker cycle / grab", m["mss_cycle"] / m["mss_grab"], "<=",
                           2.5))
    print()
    missed = []
    for name, ratio, sense, target in ratios:
        line = f"{name + ':':44s}{ratio:8.2f}"
        if target is not None:
            line += f"  (target {sense} {target:g})"
            if (ratio > target) if sense == "<=" else (ratio < target):
                missed.append(name)
        print(line)
    if missed:
        print("targets missed: " + ", ".join(missed))
        sys.exit(1)

if __name__ == "__main__":
    main()
