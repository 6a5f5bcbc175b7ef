"""pelk's memory is bounded by the picture: a small file that claims a huge allocation is refused within a
small address space."""
import os
import subprocess

import pytest

from test_pelk import PELK

# AddressSanitizer reserves far more address space than any small limit allows.
sanitized = pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="address space limits do not apply under ASan")


@sanitized
def test_png_claiming_two_gigabytes_is_refused_within_256_mib(fixtures):
    path = fixtures / "pelk_png_huge_allocation.png"
    r = subprocess.run(["/bin/sh", "-c", 'ulimit -v 262144 && exec "$0" -s "$1" stdout', PELK, str(path)],
                       capture_output=True, timeout=60)
    assert r.returncode == 1
    assert r.stdout == b""
    assert r.stderr.decode() == f"pelk: {path}: PNG: file truncated\n"
