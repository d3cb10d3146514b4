# Type hints of the kiru_spotify module, checked against the built module by stubtest
# (scripts/check-stubs).
import _thread
import os
import threading
import types
import typing

SPI_GETSCREENREADER: int
SPI_SETSCREENREADER: int

# The word lists of the text functions.
_FILLER: frozenset[str]
_IGNORE: frozenset[str]
_VARIANT: frozenset[str]
# (word in a row's type text, kind it marks), in the order they are tried.
_TYPE_MARK: tuple[tuple[str, str], ...]

# How long the screen-reader flag stays on after the last command, in seconds.
_SR_KEEPALIVE: float
_lock: _thread.LockType
_sr_lock: threading._RLock
_sr_state: dict[str, typing.Any]
# RapidFuzz's fuzz module when it could be loaded, else None.
_rf: typing.Any

@typing.final
class _ScreenReader:
    def __enter__(self) -> None: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        traceback: types.TracebackType | None,
        /,
    ) -> None: ...

def clean_query(q: str) -> str: ...
def _norm(s: str) -> str: ...
def _tok(s: str) -> list[str]: ...
def _sim(a: str, b: str) -> float: ...
def _rank(query: str, it: dict[str, typing.Any], kind: str) -> float: ...
def _choose(query: str, items: list[dict[str, typing.Any]], kind: str) -> dict[str, typing.Any] | None: ...
def _is_playing_title(t: str) -> bool: ...
def _spotify_window() -> tuple[int | None, str]: ...
def _collect(win: typing.Any) -> list[dict[str, typing.Any]]: ...
def _now_playing(win: typing.Any) -> str: ...
def _set_platform(obj: typing.Any) -> None: ...
def _sr_restore() -> None: ...
# {'ok': bool, 'message': str, 'title': str}. Environment, read for each command: KIRU_DEBUG
# (set and not empty) prints the listing of the best rows before the press, KIRU_TRACE the
# command's trace once it is over.
def play(query: str, kind: str = "auto", timeout: float = 25.0) -> dict[str, typing.Any]: ...
# The last play command that took _lock, step by step (see the README); None before any.
def _last_trace() -> dict[str, typing.Any] | None: ...
# Walks Spotify's page as a play does and writes it to a JSON file for the tests' replay
# (docs/recording-spotify.md); the number of elements recorded.
def _record_page(path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> int: ...
