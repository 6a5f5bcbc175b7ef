"""Input that is not a regular file is read within a bound: pelk recognises the format from the first bytes and
refuses an unknown one at once; a known one is read no further than its declared picture can need. An endless
device or FIFO never makes pelk or trasko read on until memory is gone."""
import os
import struct
import subprocess
import threading

import pytest

from conftest import BIN, run

TGA_2X1 = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20]) + bytes([1, 2, 3, 4, 5, 6])


def endless_fifo(path, head):
    """A FIFO whose writer sends `head` and then zeros until the reader goes away."""
    os.mkfifo(path)

    def feed():
        try:
            with open(path, "wb") as f:
                f.write(head)
                zeros = bytes(1 << 16)
                while True:
                    f.write(zeros)
        except (BrokenPipeError, OSError):
            pass

    t = threading.Thread(target=feed, daemon=True)
    t.start()
    return t


@pytest.mark.parametrize("args, message", [
    (["-s", "/dev/zero", "stdout"], "pelk: /dev/zero: unknown image format\n"),
    (["-s", "/dev/zero"], "pelk: /dev/zero: unknown image format\n"),
    (["-s"], "pelk: stdin: unknown image format\n"),
    (["-s", "f", "tga"], "pelk: stdin: Targa: image type 0 not supported\n"),  # the hint chooses Targa
], ids=["device-by-name", "device-alone", "zeros-on-stdin", "zeros-as-targa-on-stdin"])
def test_endless_zeros_are_refused_at_once(args, message):
    with open("/dev/zero", "rb") as zero:
        r = subprocess.run([str(BIN / "pelk"), *args], stdin=zero, capture_output=True, timeout=20)
    assert (r.returncode, r.stdout, r.stderr.decode()) == (1, b"", message)


def test_a_fifo_with_a_picture_and_endless_data_after_it_gives_the_picture(tmp_path):
    fifo = tmp_path / "shot.tga"
    feeder = endless_fifo(fifo, TGA_2X1)
    r = run("pelk", "-s", fifo, "stdout", timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stdout[:4] == b"FOR4" and r.stdout[8:12] == b"CIMG"
    assert struct.unpack(">II", r.stdout[r.stdout.index(b"TBHD") + 8:][:8]) == (2, 1)
    feeder.join(timeout=10)


@pytest.mark.parametrize("source", ["device", "fifo"])
def test_trasko_refuses_endless_input_without_reading_it_all(tmp_path, source):
    if source == "device":
        name = "/dev/zero"
    else:
        name = tmp_path / "endless"
        endless_fifo(name, b"")
    r = run("trasko", name, tmp_path / "out.tga", timeout=30)
    assert r.returncode == 1
    assert not (tmp_path / "out.tga").exists()
    assert b"not an image file" in r.stderr or b"no image in file" in r.stderr, r.stderr
