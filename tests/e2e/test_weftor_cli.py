"""Weftor given three names with no display: the whole sequence assembled without a window, the exit status,
the log lines, the plug-ins found next to the program, built and installed."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

from conftest import BIN, FIXTURES, run

sys.path.insert(0, str(FIXTURES))
import trasko_native  # noqa: E402

NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}


def field(field_no, width, height, seed):
    """Rows bottom-up; every pixel says which field, line from the top, column and frame it is."""
    return [[((height - 1 - y) % 256, field_no, x % 256, seed) for x in range(width)] for y in range(height)]


def expect_frame(rows_top_down, odd, even):
    """Line 2k of the frame is the odd field's line k from the top, line 2k + 1 the even field's."""
    h = len(odd)
    assert len(rows_top_down) == 2 * h
    for k in range(h):
        assert rows_top_down[2 * k] == odd[h - 1 - k], f"line {2 * k}"
        assert rows_top_down[2 * k + 1] == even[h - 1 - k], f"line {2 * k + 1}"


def run_weftor(*args, cwd, program="Weftor", bin_dir=None):
    env = dict(os.environ, **NO_DISPLAY)
    exe = Path(bin_dir or BIN) / program
    return subprocess.run([str(exe), *map(str, args)], capture_output=True, env=env, cwd=cwd, timeout=120)


def test_native_sequence_assembled_without_a_window(tmp_path):
    fields = {}
    for f in (1, 2, 3):
        for name, no in (("odd", 0), ("even", 1)):
            fields[name, f] = field(no, 70, 9, f)
            trasko_native.write(tmp_path / f"fld_{name}.{f:04d}.iff", 70, 9, fields[name, f], alpha=False)
    r = run_weftor("fld_odd.0001.iff", "fld_even.0001.iff", "frame.0001.iff", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == b"" and r.stderr == b""
    for f in (1, 2, 3):
        width, height, flags, pixels = trasko_native.read(tmp_path / f"frame.{f:04d}.iff")
        assert (width, height) == (70, 18)
        expect_frame(pixels[::-1], [[p[:3] + (255,) for p in row] for row in fields["odd", f]],
                     [[p[:3] + (255,) for p in row] for row in fields["even", f]])
    assert not (tmp_path / "frame.0004.iff").exists()


def test_plain_pixmaps_in_and_out_read_back_by_pillow(tmp_path):
    for f in (5, 7):  # a step of 2 is found from the files
        for name, shade in (("odd", 40), ("even", 220)):
            im = Image.new("RGB", (33, 5))
            im.putdata([(shade, y * 10, x) for y in range(5) for x in range(33)])
            im.save(tmp_path / f"{name}{f}.ppm")
    r = run_weftor("odd5.ppm", "even5.ppm", "out.0001.ppm", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    for n in (1, 2):
        im = Image.open(tmp_path / f"out.{n:04d}.ppm")
        assert im.size == (33, 10)
        for t in range(10):
            assert im.getpixel((3, t)) == (40 if t % 2 == 0 else 220, (t // 2) * 10, 3), t
    assert not (tmp_path / "out.0003.ppm").exists()


def test_failed_frames_are_logged_the_run_goes_on_and_the_status_says_so(tmp_path):
    for f in (1, 2, 3):
        trasko_native.write(tmp_path / f"odd.{f}.iff", 8, 4, field(0, 8, 4, f), alpha=False)
        h = 5 if f == 2 else 4
        trasko_native.write(tmp_path / f"even.{f}.iff", 8, h, field(1, 8, h, f), alpha=False)
    r = run_weftor("odd.1.iff", "even.1.iff", "out.#.iff", cwd=tmp_path)
    assert r.returncode == 1
    assert r.stdout == b"odd.2.iff and even.2.iff are different sizes.\n"
    assert r.stderr == b"Images are different sizes.\n"
    assert (tmp_path / "out.1.iff").exists() and (tmp_path / "out.3.iff").exists()  # "#" kept as written
    assert not (tmp_path / "out.2.iff").exists()


@pytest.mark.parametrize("odd, even, words, stdout, status, frames", [
    # A typed '#' on trasko's four-digit sequences: those names are used and the output takes their padding.
    (range(1, 4), range(1, 4), ("odd.#.iff", "even.#.iff", "frame.#.iff"),
     "No field odd.1.iff or even.1.iff; the four-digit names odd.0001.iff and even.0001.iff are used, and the "
     "frames are written as frame.0001.iff.\n", 0, ["frame.0001.iff", "frame.0002.iff", "frame.0003.iff"]),
    # The form the README shows: the first frames' names.
    (range(1, 3), range(1, 3), ("odd.0001.iff", "even.0001.iff", "frame.0001.iff"), "", 0,
     ["frame.0001.iff", "frame.0002.iff"]),
    # Fields missing at the end are named, as a gap in the middle is, and the status says so.
    (range(1, 9), range(1, 6), ("odd.0001.iff", "even.0001.iff", "frame.0001.iff"),
     "Field even.0006.iff is missing.\nField even.0007.iff is missing.\nField even.0008.iff is missing.\n", 1,
     [f"frame.{f:04d}.iff" for f in range(1, 6)]),
    (range(1, 3), range(1, 5), ("odd.#.iff", "even.#.iff", "frame.#.iff"),
     "No field odd.1.iff or even.1.iff; the four-digit names odd.0001.iff and even.0001.iff are used, and the "
     "frames are written as frame.0001.iff.\nField odd.0003.iff is missing.\nField odd.0004.iff is missing.\n", 1,
     ["frame.0001.iff", "frame.0002.iff"]),
    ([1, 2, 4], range(1, 5), ("odd.0001.iff", "even.0001.iff", "frame.0001.iff"),
     "Field odd.0003.iff is missing.\n", 1, ["frame.0001.iff", "frame.0002.iff", "frame.0004.iff"]),
])
def test_sequence_names_and_their_ends(tmp_path, odd, even, words, stdout, status, frames):
    for name, no, numbers in (("odd", 0, odd), ("even", 1, even)):
        for f in numbers:
            trasko_native.write(tmp_path / f"{name}.{f:04d}.iff", 8, 4, field(no, 8, 4, f), alpha=False)
    r = run_weftor(*words, cwd=tmp_path)
    assert (r.stdout.decode(), r.returncode) == (stdout, status), r.stderr
    assert sorted(p.name for p in tmp_path.glob("frame*")) == frames
    width, height, _, _ = trasko_native.read(tmp_path / frames[-1])
    assert (width, height) == (8, 8)


def test_missing_plugin_directory_fails_every_frame(tmp_path):
    trasko_native.write(tmp_path / "odd.1.iff", 8, 4, field(0, 8, 4, 1), alpha=False)
    trasko_native.write(tmp_path / "even.1.iff", 8, 4, field(1, 8, 4, 1), alpha=False)
    bare = tmp_path / "bare"
    bare.mkdir()
    for name in ("Weftor", "librok.so"):
        shutil.copy2(BIN / name, bare / name)
    r = run_weftor("odd.1.iff", "even.1.iff", "out.1.iff", cwd=tmp_path, bin_dir=bare)
    assert r.returncode == 1
    assert r.stderr == (f"ROK plugin path invalid: {bare}/plug-ins/image/\n"
                        "ROK did not recognise image file odd.1.iff.\n").encode()
    assert r.stdout == b"Unknown failure assembling odd.1.iff and even.1.iff\n"


def test_installed_weftor_finds_its_plugins(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BIN.parent), "--prefix", str(prefix), "--component", "weftor"],
                   check=True, capture_output=True)
    installed = prefix / "bin"
    assert (installed / "plug-ins" / "image" / "iff.so").exists()
    Image.new("RGB", (4, 2), (1, 2, 3)).save(tmp_path / "o1.ppm")
    Image.new("RGB", (4, 2), (4, 5, 6)).save(tmp_path / "e1.ppm")
    r = run_weftor("o1.ppm", "e1.ppm", "f1.ppm", cwd=tmp_path, bin_dir=installed)
    assert r.returncode == 0, r.stderr
    assert list(Image.open(tmp_path / "f1.ppm").getdata()) == [(1, 2, 3)] * 4 + [(4, 5, 6)] * 4 + \
        [(1, 2, 3)] * 4 + [(4, 5, 6)] * 4


def test_no_names_want_a_window(tmp_path):
    # Without names the program is the windowed application, which needs a display.
    r = run_weftor(cwd=tmp_path)
    assert r.returncode != 0
    assert not list(tmp_path.iterdir())
