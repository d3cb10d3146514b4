"""Timings and retries (pywinauto 0.6.9 timings.py), on the simulated desktop's clock."""
from sim import uia_com


class _Timings(object):
    window_find_timeout = 5.
    window_find_retry = .09


Timings = _Timings()


class TimeoutError(RuntimeError):
    pass


def wait_until_passes(timeout, retry_interval, func, exceptions=(Exception,), *args, **kwargs):
    """Calls func until it does not raise one of `exceptions` or `timeout` seconds passed;
    any other exception passes on at once."""
    clock = uia_com.current_desktop().clock
    start = clock.now()
    while True:
        try:
            return func(*args, **kwargs)
        except exceptions as error:
            if clock.now() - start > timeout:
                err = TimeoutError()
                err.original_exception = error
                raise err
            clock.sleep(retry_interval)
