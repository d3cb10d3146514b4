"""Clocks for the simulated desktop.

`VirtualClock` makes waits of many seconds take no time at all and run the same way every
time: `sleep` moves the time forward and runs whatever the simulated applications had
planned for the time passed. `WallClock` is real time, for tests that need real threads
to overlap. Both run planned events lazily: whenever the desktop is asked something, or
in `sleep`.
"""
import heapq
import itertools
import threading
import time


class _Planner:
    def __init__(self):
        self._events = []
        self._order = itertools.count()
        self._lock = threading.RLock()

    def call_at(self, when, action):
        """Runs `action()` once the clock has reached `when`."""
        with self._lock:
            heapq.heappush(self._events, (when, next(self._order), action))

    def call_later(self, delay, action):
        self.call_at(self.now() + delay, action)

    def run_due(self):
        while True:
            with self._lock:
                if not self._events or self._events[0][0] > self.now():
                    return
                _, _, action = heapq.heappop(self._events)
            action()


class VirtualClock(_Planner):
    def __init__(self, start=1000.0):
        super().__init__()
        self._now = float(start)
        self.slept = 0.0  # total seconds slept, for tests that count polls

    def now(self):
        with self._lock:
            return self._now

    def sleep(self, seconds):
        seconds = max(0.0, float(seconds))
        # Events in the slept stretch run at their own time, in order.
        target = self.now() + seconds
        while True:
            with self._lock:
                if self._events and self._events[0][0] <= target:
                    when, _, action = heapq.heappop(self._events)
                    self._now = max(self._now, when)
                else:
                    self._now = target
                    self.slept += seconds
                    return
            action()

    def advance(self, seconds):
        self.sleep(seconds)


class WallClock(_Planner):
    def now(self):
        return time.monotonic()

    def sleep(self, seconds):
        time.sleep(max(0.0, float(seconds)))
        self.run_due()
