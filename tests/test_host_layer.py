"""The host layer (common/host) as the host meets it: what a native failure of a module's code
becomes when it reaches the host, through a small module built for the tests only."""
import os
import sys

import pytest

from build_paths import BUILD_PYTHON

sys.path.insert(0, os.path.join(os.path.dirname(BUILD_PYTHON), "test-modules"))
import host_layer_probe  # noqa: E402


@pytest.mark.parametrize("kind, error, text", [
    # A Windows host's `except OSError` around the window functions catches a failed EnumWindows.
    ("operating system", OSError, "EnumWindows failed (error 5)"),
    ("ordinary", RuntimeError, "the click did not reach the window"),
    ("import", RuntimeError, "no UI Automation"),
    ("out of memory", MemoryError, ""),
    ("std::exception", RuntimeError, "vector::reserve"),
    ("anything else", RuntimeError, "unexpected C++ exception"),
])
def test_a_native_failure_reaches_the_host_as_its_kind_of_error(kind, error, text):
    with pytest.raises(Exception) as raised:
        host_layer_probe.fail(kind, text)
    assert (type(raised.value), str(raised.value)) == (error, text)


# A host text that went through C++ (a module keeps it as UTF-8 with lone surrogates, as
# host::utf8_of writes it) comes back to the host as it was.
HOST_TEXTS = [
    "tum \ud800 hi \udfff ho",           # lone surrogates, each half
    "\udc80 first and last \ud83d",
    "\ufeff\ufffe marks, \U0001f3b5 and तुम ही हो",
]


@pytest.mark.parametrize("kind, error", [
    ("operating system", OSError), ("ordinary", RuntimeError), ("std::exception", RuntimeError)])
@pytest.mark.parametrize("text", HOST_TEXTS)
def test_a_failure_text_from_the_host_comes_back_unchanged(kind, error, text):
    with pytest.raises(Exception) as raised:
        host_layer_probe.fail(kind, text)
    assert (type(raised.value), str(raised.value)) == (error, text)
    assert raised.value.__context__ is None  # no failed decoding behind it


# A native library's message may hold bytes that are no UTF-8 (a message in the system's code
# page, a cut-off character): each such sequence becomes one U+FFFD, as "replace" makes it, and
# the failure still reaches the host as its own kind of error.
NATIVE_BYTES = [
    "Kein Gerät gefunden".encode("latin-1"),
    b"imencode: \xff\xfe in the name",
    b"cut off \xe0\xa4",                  # the first two bytes of a Devanagari letter
    b"cut off \xf0\x9f\x8e",              # three of an emoji's four
    b"\xc0\xaf overlong \xe0\x80\xaf",
    b"past U+10FFFF \xf4\x90\x80\x80 \xf8\x88\x80\x80\x80",
    b"\x80\xbf stray continuation bytes",
    "तुम".encode() + b"\xff" + "\U0001f3b5".encode(),
]


@pytest.mark.parametrize("kind, error", [("ordinary", RuntimeError), ("std::exception", RuntimeError)])
@pytest.mark.parametrize("message", NATIVE_BYTES)
def test_a_native_message_that_is_no_utf8_is_mended_not_fatal(kind, error, message):
    with pytest.raises(Exception) as raised:
        host_layer_probe.fail(kind, message)
    assert (type(raised.value), str(raised.value)) == (error, message.decode("utf-8", "replace"))


@pytest.mark.parametrize("message, text", [
    # A surrogate written as utf8_of writes it stays one, beside bytes that are no UTF-8.
    (b"\xed\xa0\x80 beside \xff", "\ud800 beside \ufffd"),
    # A surrogate cut off is one U+FFFD, as any other cut-off character.
    (b"cut \xed\xa0", "cut \ufffd"),
    (b"\xed\xb0\x80\xed\xa0", "\udc00\ufffd"),
])
def test_lone_surrogates_and_bytes_that_are_no_utf8_together(message, text):
    with pytest.raises(RuntimeError) as raised:
        host_layer_probe.fail("ordinary", message)
    assert str(raised.value) == text


def test_copies_of_a_host_error_made_without_the_gil_take_no_reference():
    # A share manager's error slot runs without the GIL, and a C++ runtime may copy the
    # exception it handles there (MSVC's std::current_exception does): a copy that took a
    # reference would change a host object's count without the GIL.
    error = ValueError("the look-up failed")
    before = sys.getrefcount(error)
    assert host_layer_probe.copies_without_gil(error) == 0
    assert sys.getrefcount(error) == before  # and the last copy gave its reference back
