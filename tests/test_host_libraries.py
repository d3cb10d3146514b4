"""The host libraries of tests/host-libraries.txt as installed: each target folder holds its
release's files exactly as the release's own record lists them (what pip installed from the
wheel whose hash the pin names), and a release outside the pins is refused."""
import base64
import csv
import hashlib
import os

import pytest

import host_libraries

TARGET_PINS = [(name, version) for name, version, _, target in host_libraries.pins() if target]


@pytest.mark.parametrize("name, version", TARGET_PINS, ids=[f"{n}-{v}" for n, v in TARGET_PINS])
def test_each_target_folder_holds_its_release_as_recorded(name, version):
    folder = host_libraries.library_folder(name, version)
    record = os.path.join(folder, f"{name.replace('-', '_')}-{version}.dist-info", "RECORD")
    checked = 0
    with open(record, newline="", encoding="utf-8") as lines:
        for path, digest, _ in csv.reader(lines):
            if not digest or path.startswith(".."):  # RECORD itself; scripts pip puts elsewhere
                continue
            algorithm, expected = digest.split("=", 1)
            with open(os.path.join(folder, path), "rb") as installed:
                actual = base64.urlsafe_b64encode(hashlib.new(algorithm, installed.read()).digest()).rstrip(b"=")
            assert actual.decode() == expected, path
            checked += 1
    assert checked > 0


def test_a_release_that_is_not_pinned_is_refused_with_its_reason():
    with pytest.raises(host_libraries.MissingHostLibrary, match=r"mss 1\.0\.0 is not pinned in .*host-libraries\.txt"):
        host_libraries.library_folder("mss", "1.0.0")
