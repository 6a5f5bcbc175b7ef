"""OpenEXR through trasko and pelk, read back by OpenImageIO: round trips of 8- and 16-bit RGB, RGBA and Z in
every compression, files written by OpenImageIO (scanline and tiled) read exactly, clamped highlights counted,
bad files refused, and the writer behind pipes, standard output, .Z names, sequences and the filter form."""
import array
import os
import subprocess
import sys

import OpenImageIO as oiio
import pytest
from PIL import Image

from conftest import BIN, FIXTURES, run

sys.path.insert(0, str(FIXTURES))
import trasko_native  # noqa: E402

W, H = 7, 5


def rgba8(x, y):
    return ((x * 37 + 3) % 256, (y * 61 + 200) % 256, (x * y * 13) % 256, (x + y * 40) % 256)


def write_ppm16(path):
    """A 16-bit PPM, since Pillow writes no 16-bit colour; values spread over the whole range."""
    data = bytearray(f"P6\n{W} {H}\n65535\n".encode())
    for y in range(H):
        for x in range(W):
            for v in rgba16(x, y)[:3]:
                data += v.to_bytes(2, "big")
    path.write_bytes(bytes(data))


def rgba16(x, y):
    return ((x * 9001 + 7) % 65536, (y * 12007 + 300) % 65536, (x * y * 257 + 1) % 65536, 65535)


def read_exr(path):
    buf = oiio.ImageBuf(str(path))
    assert not buf.has_error, buf.geterror()
    spec = buf.spec()
    pixels = [[buf.getpixel(x, y) for x in range(spec.width)] for y in range(spec.height)]
    return spec, pixels


def half_close(got, want, tolerance=1e-3):
    return abs(got - want) <= tolerance * max(1.0, abs(want))


def source(tmp_path, bits, alpha):
    if bits == 16:
        write_ppm16(tmp_path / "in.ppm")
        return tmp_path / "in.ppm", lambda x, y: tuple(v / 65535 for v in rgba16(x, y))
    im = Image.new("RGBA" if alpha else "RGB", (W, H))
    im.putdata([rgba8(x, y) if alpha else rgba8(x, y)[:3] for y in range(H) for x in range(W)])
    im.save(tmp_path / "in.tga")
    # Targa colour is straight; EXR holds it multiplied by alpha.
    return tmp_path / "in.tga", lambda x, y: tuple(v / 255 * (rgba8(x, y)[3] / 255 if c < 3 and alpha else 1)
                                                    for c, v in enumerate(rgba8(x, y)))


@pytest.mark.parametrize("bits, alpha", [(8, False), (8, True), (16, False)], ids=["8-rgb", "8-rgba", "16-rgb"])
@pytest.mark.parametrize("compression", ["zip", "piz", "dwaa", "rle", "none"])
def test_round_trip_read_back_by_openimageio(tmp_path, bits, alpha, compression):
    src, expected = source(tmp_path, bits, alpha)
    r = run("trasko", "-v", "-C", compression, src, tmp_path / "out.exr")
    assert r.returncode == 0, r.stderr
    assert f"OpenEXR {compression} {W}x{H}".encode() in r.stderr
    spec, pixels = read_exr(tmp_path / "out.exr")
    assert (spec.width, spec.height) == (W, H)
    assert spec.channelnames == (("R", "G", "B", "A") if alpha else ("R", "G", "B"))
    assert spec.get_string_attribute("compression").startswith(compression)
    assert spec.format == oiio.HALF
    # DWAA is lossy: its error stays small on average; the others keep every half value.
    errors = []
    for y in range(H):
        for x in range(W):
            want = expected(x, y)
            for c in range(len(spec.channelnames)):
                if compression != "dwaa":
                    assert half_close(pixels[y][x][c], want[c]), (x, y, c, pixels[y][x][c], want[c])
                errors.append(abs(pixels[y][x][c] - want[c]))
    assert sum(errors) / len(errors) < 0.03


def write_with_oiio(path, width, height, channels, value, tiled=False, compression="zip", data_window=None,
                    pixel_type=oiio.HALF):
    spec = oiio.ImageSpec(width, height, len(channels), pixel_type)
    spec.channelnames = tuple(channels)
    spec.attribute("compression", compression)
    if tiled:
        spec.tile_width = spec.tile_height = 4
    if data_window:
        spec.x, spec.y, spec.full_x, spec.full_y, spec.full_width, spec.full_height = data_window
    buf = oiio.ImageBuf(spec)
    for y in range(height):
        for x in range(width):
            buf.setpixel(x + spec.x, y + spec.y, value(x, y))
    assert buf.write(str(path)), buf.geterror()


def pelk_native(path, *extra):
    r = run("pelk", *extra, "-s", path, "stdout")
    return r


def to16(v):
    return 0 if v <= 0 else 65535 if v >= 1 else int(v * 65535 + 0.5)


@pytest.mark.parametrize("tiled", [False, True], ids=["scanline", "tiled"])
def test_pelk_reads_files_of_openimageio_exactly(tmp_path, tiled):
    value = lambda x, y: ((x + 1) / 16, (y + 1) / 8, 0.5, (x + y) / 16)  # noqa: E731 - exact in half
    write_with_oiio(tmp_path / "in.exr", 6, 5, "RGBA", value, tiled=tiled, compression="piz")
    # Through trasko, which reads the EXR through pelk, into a 16-bit TIFF that OpenImageIO reads back.
    r = run("trasko", tmp_path / "in.exr", tmp_path / "out.tif")
    assert r.returncode == 0, r.stderr
    keep_alpha = oiio.ImageSpec()
    keep_alpha.attribute("oiio:UnassociatedAlpha", 1)  # the file's colour as stored, not multiplied by alpha
    out = oiio.ImageBuf(str(tmp_path / "out.tif"), 0, 0, keep_alpha)
    assert out.spec().format == oiio.UINT16 and out.spec().nchannels == 4
    for y in range(5):
        for x in range(6):
            got = [round(v * 65535) for v in out.getpixel(x, y)]
            assert got == [to16(v) for v in value(x, y)], (x, y)


def test_values_above_one_are_clamped_and_counted_and_z_is_kept(tmp_path):
    value = lambda x, y: (2.0 if x == 0 else 0.25, 0.5, -1.0 if y == 0 else 0.0, 1.0, 10.0 + x + 100 * y)  # noqa
    write_with_oiio(tmp_path / "in.exr", 3, 2, ["R", "G", "B", "A", "Z"], value, pixel_type=oiio.FLOAT)
    r = pelk_native(tmp_path / "in.exr", "-v")
    assert r.returncode == 0, r.stderr
    assert "channels R G B A Z" in r.stderr.decode()
    assert "5 samples clamped to 0..1" in r.stderr.decode()  # two R of 2.0, three B of -1.0
    # Z goes on as the native depth buffer and comes out again as a float channel.
    (tmp_path / "native.iff").write_bytes(r.stdout)
    assert b"ZBUF" in r.stdout
    r = run("trasko", tmp_path / "native.iff", tmp_path / "out.exr")
    assert r.returncode == 0, r.stderr
    spec, pixels = read_exr(tmp_path / "out.exr")
    assert spec.channelnames == ("R", "G", "B", "A", "Z")
    assert spec.channelformat(4) == oiio.FLOAT
    for y in range(2):
        for x in range(3):
            assert pixels[y][x][4] == 10.0 + x + 100 * y
            assert half_close(pixels[y][x][0], 1.0 if x == 0 else 0.25)


def test_data_window_placed_in_the_display_window_and_outside_it(tmp_path):
    # A 2x2 data window at (1, 1) of a 4x3 display window, RGB only: the rest is transparent black.
    write_with_oiio(tmp_path / "part.exr", 2, 2, "RGB", lambda x, y: (1.0, 0.5, 0.25), data_window=(1, 1, 0, 0, 4, 3))
    r = run("trasko", tmp_path / "part.exr", tmp_path / "part.tga")
    assert r.returncode == 0, r.stderr
    im = Image.open(tmp_path / "part.tga")
    assert im.size == (4, 3) and im.mode == "RGBA"
    for y in range(3):
        for x in range(4):
            inside = 1 <= x <= 2 and 1 <= y <= 2
            assert im.getpixel((x, y)) == ((255, 128, 64, 255) if inside else (0, 0, 0, 0)), (x, y)
    # Entirely outside: a picture of the display window's size, all transparent black.
    write_with_oiio(tmp_path / "away.exr", 2, 2, "RGB", lambda x, y: (1.0, 1.0, 1.0), data_window=(10, 10, 0, 0, 3, 2))
    r = run("trasko", tmp_path / "away.exr", tmp_path / "away.tga")
    assert r.returncode == 0, r.stderr
    im = Image.open(tmp_path / "away.tga")
    assert im.size == (3, 2) and set(im.getdata()) == {(0, 0, 0, 0)}


def test_multi_part_file_gives_its_first_part(tmp_path):
    first = oiio.ImageSpec(2, 1, 3, oiio.HALF)
    second = oiio.ImageSpec(2, 1, 3, oiio.HALF)
    out = oiio.ImageOutput.create(str(tmp_path / "two.exr"))
    assert out.open(str(tmp_path / "two.exr"), (first, second))
    out.write_image(array.array("f", [0.5] * 6))
    out.open(str(tmp_path / "two.exr"), second, "AppendSubimage")
    out.write_image(array.array("f", [1.0] * 6))
    out.close()
    r = pelk_native(tmp_path / "two.exr", "-v")
    assert r.returncode == 0, r.stderr
    assert "a file of 2 parts: the first part is read" in r.stderr.decode()


def test_truncated_and_broken_files_are_refused_naming_the_file(tmp_path):
    write_with_oiio(tmp_path / "whole.exr", 64, 64, "RGB", lambda x, y: (x / 64, y / 64, 0.5), compression="none")
    data = (tmp_path / "whole.exr").read_bytes()
    (tmp_path / "cut.exr").write_bytes(data[:len(data) // 2])
    (tmp_path / "head.exr").write_bytes(data[:40])
    for name in ("cut.exr", "head.exr"):
        r = pelk_native(tmp_path / name)
        assert r.returncode == 1 and r.stdout == b""
        assert r.stderr.decode().startswith(f"pelk: {tmp_path / name}: OpenEXR: "), r.stderr


def test_writer_behind_pipes_standard_output_compress_and_the_filter_form(tmp_path):
    src, expected = source(tmp_path, 8, True)
    # -t exr with the image on standard output (a pipe); the viewer's form with a native image on stdin.
    r = run("trasko", "-t", "exr", src, "stdout")
    assert r.returncode == 0, r.stderr
    (tmp_path / "piped.exr").write_bytes(r.stdout)
    native = run("pelk", "-s", src, "stdout").stdout
    r = run("trasko", "-t", "exr", tmp_path / "viewer.exr", stdin=native)
    assert r.returncode == 0, r.stderr
    r = run("trasko", "-st", "exr", stdin=native, env={"EXR_COMPRESSION": "piz"})
    assert r.returncode == 0 and r.stderr == b""
    (tmp_path / "filtered.exr").write_bytes(r.stdout)
    # A .Z name is written through compress.
    r = run("trasko", src, tmp_path / "small.exr.Z")
    assert r.returncode == 0, r.stderr
    unpacked = subprocess.run(["zcat"], stdin=open(tmp_path / "small.exr.Z", "rb"), capture_output=True).stdout
    (tmp_path / "unpacked.exr").write_bytes(unpacked)
    for name in ("piped.exr", "viewer.exr", "filtered.exr", "unpacked.exr"):
        spec, pixels = read_exr(tmp_path / name)
        assert (spec.width, spec.height, spec.nchannels) == (W, H, 4), name
        assert all(half_close(pixels[y][x][c], expected(x, y)[c]) for y in range(H) for x in range(W)
                   for c in range(4)), name
    assert read_exr(tmp_path / "filtered.exr")[0].get_string_attribute("compression") == "piz"


def test_sequences_and_refusals_of_the_writer(tmp_path):
    for f in (1, 2, 3):
        Image.new("RGB", (2, 2), (f * 50, 0, 0)).save(tmp_path / f"in.{f}.tga")
    r = run("trasko", "-n", "1", "3", "1", "in.@.tga", "out.#.exr", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    for f in (1, 2, 3):
        assert half_close(read_exr(tmp_path / f"out.{f:04d}.exr")[1][0][0][0], f * 50 / 255)
    # An unknown compression word is refused and nothing is written; an existing file stays as it was.
    (tmp_path / "keep.exr").write_bytes(b"old")
    r = run("trasko", "-C", "lzw", tmp_path / "in.1.tga", tmp_path / "keep.exr")
    assert r.returncode == 1
    assert b"unknown EXR compression lzw (zip, piz, dwaa, rle or none)" in r.stderr
    assert (tmp_path / "keep.exr").read_bytes() == b"old"
    assert [p for p in os.listdir(tmp_path) if "keep" in p] == ["keep.exr"]
