"""Pixels crossing from OpenEXR into the suite and out again: every kind of EXR source against every destination,
every channel layout against the EXR reader, hostile windows, and an EXR sky through the renderer. Values are read
back by OpenImageIO in its own convention."""
import os
import resource
import struct
import subprocess
import sys

import OpenImageIO as oiio
import pytest

from conftest import BIN, FIXTURES, run

sys.path.insert(0, str(FIXTURES))
import exr_files  # noqa: E402
from test_exr import write_with_oiio as write_oiio  # noqa: E402


def read_back(path):
    """OpenImageIO's pixels of the whole display window, with the channel names, unassociated as stored."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    buf = oiio.ImageBuf(str(path), 0, 0, config)
    assert not buf.has_error, buf.geterror()
    spec = buf.spec()
    full = oiio.ImageBufAlgo.cut(buf, oiio.ROI(spec.full_x, spec.full_x + spec.full_width, spec.full_y,
                                               spec.full_y + spec.full_height)) if spec.full_width else buf
    s = full.spec()
    return spec.channelnames, [[full.getpixel(x + s.x, y + s.y) for x in range(s.width)] for y in range(s.height)]


def as_half(v):
    return struct.unpack("<e", struct.pack("<e", v))[0]


def to16(v):
    return 0 if not v > 0 else 65535 if v >= 1 else int(v * 65535 + 0.5)


# Sources: what a render or a compositor writes. Values above 1, negative, zero alpha under colour, NaN-free.
W, H = 6, 4


def extremes(x, y):
    return (50.0 if x == 0 else x / 8, -0.25 if y == 0 else 0.5, 1e-3 * (x + 1), 0.0 if x == 5 else (y + 1) / 4)


SOURCES = {
    "half RGBA above 1, negative, zero alpha": dict(channels="RGBA", value=extremes, pixel_type=oiio.HALF),
    "float RGB and Z": dict(channels=["R", "G", "B", "Z"], pixel_type=oiio.FLOAT,
                            value=lambda x, y: (3.5 * x, -2.0 + y, 0.75, 100.0 + x + 10 * y)),
    "tiled half RGBA": dict(channels="RGBA", value=extremes, pixel_type=oiio.HALF, tiled=True),
    "data window inside the display": dict(channels="RGB", value=lambda x, y: (4.0, 0.5, -1.0),
                                           data_window=(1, 1, 0, 0, W + 2, H + 2)),
    "data window reaching out of the display": dict(channels="RGBA", value=extremes,
                                                    data_window=(-1, -1, 0, 0, W - 2, H - 1)),
}


def expected_pixels(source):
    """The source's values over its display window, as floats (outside the data window: transparent black)."""
    s = SOURCES[source]
    dw = s.get("data_window")
    full_w, full_h = (dw[4], dw[5]) if dw else (W, H)
    ox, oy = (dw[0], dw[1]) if dw else (0, 0)
    rows = []
    for y in range(full_h):
        row = []
        for x in range(full_w):
            inside = 0 <= x - ox < W and 0 <= y - oy < H
            v = list(s["value"](x - ox, y - oy)) if inside else [0.0] * len(s["channels"])
            row.append(v)
        rows.append(row)
    return list(s["channels"]), rows


def make_source(path, source):
    s = dict(SOURCES[source])
    write_oiio(path, W, H, list(s.pop("channels")), s.pop("value"), **s)


@pytest.mark.parametrize("source", list(SOURCES))
@pytest.mark.parametrize("destination", ["exr", "tif"])
def test_exr_source_to_each_destination(tmp_path, source, destination):
    make_source(tmp_path / "in.exr", source)
    r = run("trasko", tmp_path / "in.exr", tmp_path / f"out.{destination}")
    assert r.returncode == 0, r.stderr
    names, want = expected_pixels(source)
    got_names, got = read_back(tmp_path / f"out.{destination}")
    alpha_made = "A" not in names and source.startswith("data window inside")
    for y, row in enumerate(want):
        for x, pixel in enumerate(row):
            for c, name in enumerate(names):
                if name == "Z" and destination != "exr":
                    continue  # a TIFF holds no depth
                g = got[y][x][got_names.index(name)]
                if destination == "exr":
                    # Every value kept at half precision (Z as float).
                    w = pixel[c] if name == "Z" else as_half(pixel[c])
                    assert g == w, (x, y, name, g, w)
                elif name != "Z":
                    # An integer picture gets what it always got: 0..1 clamped, 16 bits.
                    assert round(g * 65535) == to16(pixel[c]), (x, y, name, g, pixel[c])
            if alpha_made:
                inside = any(v != 0 for v in pixel)
                assert got[y][x][got_names.index("A")] == (1.0 if inside else 0.0), (x, y)


# Smooth ramps over the picture: what chroma subsampling is meant for.
LW, LH = 32, 16


def colour(x, y):
    return (0.2 + x / 64, 0.3 + y / 32, 0.4 + (x + y) / 96)


def test_exr_on_standard_input_and_from_a_pipe_keeps_every_value(tmp_path):
    make_source(tmp_path / "in.exr", "half RGBA above 1, negative, zero alpha")
    r = run("trasko", "-t", "exr", stdin=(tmp_path / "in.exr").read_bytes())
    assert r.returncode == 0, r.stderr
    (tmp_path / "stdin.exr").write_bytes(r.stdout)
    r = run("trasko", f"pipe:cat {tmp_path / 'in.exr'}", tmp_path / "pipe.exr")
    assert r.returncode == 0, r.stderr
    _, want = read_back(tmp_path / "in.exr")
    for name in ("stdin.exr", "pipe.exr"):
        assert read_back(tmp_path / name)[1] == want, name


def write_layout(path, layout):
    """Hand-made files for the channel layouts OpenImageIO does not write."""
    full = (0, 0, LW - 1, LH - 1)
    H_, F_ = exr_files.HALF, exr_files.FLOAT
    if layout == "luminance/chroma":
        # Chroma on every second row and column, sampled where it is stored, as OpenEXR's own writer does
        # after its low-pass filter (which leaves a smooth picture as it is).
        def value(name, x, y):
            return exr_files.luminance_chroma(colour(x, y))["Y RY BY".split().index(name)]
        exr_files.write(path, [("Y", H_, 1, 1), ("RY", H_, 2, 2), ("BY", H_, 2, 2)], value, full)
        return
    table = {
        "R G B and Y": ([("R", H_), ("G", H_), ("B", H_), ("Y", H_)],
                        lambda n, x, y: 9.0 if n == "Y" else colour(x, y)["RGB".index(n)]),
        "G and Y": ([("G", F_), ("Y", F_)], lambda n, x, y: 9.0 if n == "Y" else colour(x, y)[1]),
        "Y alone": ([("Y", H_)], lambda n, x, y: colour(x, y)[1]),
        "layers": ([(f"{l}.{c}", H_) for l in ("beauty", "diffuse") for c in "RGBA"],
                   lambda n, x, y: (colour(x, y) + (1.0,))["RGBA".index(n[-1])] * (1 if n.startswith("beauty") else 2)),
        "views": ([(f"{v}.{c}", H_) for v in ("left", "right") for c in "RGB"],
                  lambda n, x, y: colour(x, y)["RGB".index(n[-1])] * (1 if n.startswith("left") else 3)),
    }
    channels, value = table[layout]
    exr_files.write(path, [(n, t, 1, 1) for n, t in channels], value, full,
                    views=["left", "right"] if layout == "views" else None)


# layout, extra words, what the colour read is (from the layout's colour), what -v says
LAYOUTS = [
    ("R G B and Y", [], lambda c: c, "channels R G B"),
    ("G and Y", [], lambda c: (0.0, c[1], 0.0), "channels G"),
    ("Y alone", [], lambda c: (c[1],) * 3, "channels Y"),
    ("luminance/chroma", [], lambda c: c, "luminance/chroma channels converted to RGB"),
    ("layers", [], lambda c: c, "layer beauty read, of beauty, diffuse"),
    ("layers", ["-layer", "diffuse"], lambda c: tuple(2 * v for v in c), "layer diffuse read"),
    ("views", [], lambda c: c, "view left read, of left, right"),
    ("views", ["-layer", "right"], lambda c: tuple(3 * v for v in c), "layer right read"),
]


@pytest.mark.parametrize("layout, words, colour_read, said", LAYOUTS,
                         ids=[f"{l} {' '.join(w)}".strip() for l, w, _, _ in LAYOUTS])
def test_every_channel_layout_read_by_pelk_and_the_library(tmp_path, layout, words, colour_read, said):
    write_layout(tmp_path / "in.exr", layout)
    r = run("pelk", "-v", *words, "-s", tmp_path / "in.exr", "stdout")
    assert r.returncode == 0, r.stderr
    assert said in r.stderr.decode(), r.stderr
    # The library reads the same file itself, and the same word chooses the layer.
    r = run("trasko", "-v", *words, tmp_path / "in.exr", tmp_path / "out.exr")
    assert r.returncode == 0, r.stderr
    assert said in r.stderr.decode(), r.stderr
    names, got = read_back(tmp_path / "out.exr")
    # Chroma at a quarter of the resolution: the colour comes back within what subsampling loses.
    tolerance = 0.02 if layout == "luminance/chroma" else 0.0
    for y in range(LH):
        for x in range(LW):
            want = colour_read(colour(x, y))
            for c in range(3):
                assert abs(got[y][x][c] - as_half(want[c])) <= tolerance + 1e-3 * abs(want[c]), (x, y, c, got[y][x], want)


def test_luminance_chroma_reads_like_the_same_picture_stored_as_rgb(tmp_path):
    write_layout(tmp_path / "yc.exr", "luminance/chroma")
    exr_files.write(tmp_path / "rgb.exr", [(c, exr_files.HALF, 1, 1) for c in "RGB"],
                    lambda n, x, y: colour(x, y)["RGB".index(n)], (0, 0, LW - 1, LH - 1))
    for name in ("yc", "rgb"):
        assert run("trasko", tmp_path / f"{name}.exr", tmp_path / f"{name}.out.exr").returncode == 0
    _, yc = read_back(tmp_path / "yc.out.exr")
    _, rgb = read_back(tmp_path / "rgb.out.exr")
    worst = max(abs(a - b) for ry, gy in zip(yc, rgb) for p, q in zip(ry, gy) for a, b in zip(p[:3], q[:3]))
    assert worst < 0.02, worst


@pytest.mark.parametrize("words, message", [
    ([], "no colour, alpha or depth channel (R, G, B, Y, A, Z); channels found: bar foo"),
    (["-layer", "nothere"], 'no layer or view "nothere" with colour channels (layers: (default); channels: B G R)'),
])
def test_refusals_name_the_file_and_the_channels_found(tmp_path, words, message):
    channels = ["foo", "bar"] if not words else ["R", "G", "B"]
    exr_files.write(tmp_path / "odd.exr", [(n, exr_files.HALF, 1, 1) for n in channels], lambda n, x, y: 0.5,
                    (0, 0, 1, 1))
    r = run("pelk", *words, "-s", tmp_path / "odd.exr", "stdout")
    assert r.returncode == 1 and r.stdout == b""
    assert r.stderr.decode() == f"pelk: {tmp_path / 'odd.exr'}: OpenEXR: {message}\n"
    r = run("trasko", *words, tmp_path / "odd.exr", tmp_path / "out.exr")
    assert r.returncode == 1
    assert f"trasko: {tmp_path / 'odd.exr'}: OpenEXR: {message}\n" in r.stderr.decode()
    assert not (tmp_path / "out.exr").exists()


def test_huge_display_window_around_one_pixel_is_refused_with_both_figures(tmp_path):
    # A 16383x16383 display window around a 1x1 data window of R, G, B, A, Z: about 700 bytes.
    exr_files.write(tmp_path / "huge.exr", [(c, exr_files.HALF, 1, 1) for c in "RGBA"] + [("Z", exr_files.FLOAT, 1, 1)],
                    lambda n, x, y: 1.0, (5, 5, 5, 5), display_window=(0, 0, 16382, 16382))
    assert (tmp_path / "huge.exr").stat().st_size < 1000
    figures = f"a 16383x16383 picture of R G B A Z needs {16383 * 16383 * 12} bytes, more than the limit of {2 << 30}"
    for program, words in (("pelk", ["-s", tmp_path / "huge.exr", "stdout"]),
                           ("trasko", [tmp_path / "huge.exr", tmp_path / "out.exr"])):
        r = run(program, *words, timeout=20)
        assert r.returncode == 1 and figures in r.stderr.decode(), r.stderr
    # Under the limit, the same shape is read without holding a cleared picture first: a 4000x4000 window
    # around one pixel converts to EXR in far less memory than its 16-bit picture (128 MB).
    exr_files.write(tmp_path / "wide.exr", [(c, exr_files.HALF, 1, 1) for c in "RGB"], lambda n, x, y: 2.0,
                    (7, 9, 7, 9), display_window=(0, 0, 3999, 3999))
    # ASan reserves terabytes of address space for its shadow, so the limit is left off under it.
    limit = (lambda: None) if "ASAN_OPTIONS" in os.environ else (
        lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30,) * 2))
    r = subprocess.run([str(BIN / "trasko"), str(tmp_path / "wide.exr"), str(tmp_path / "wide.out.exr")],
                       capture_output=True, preexec_fn=limit, timeout=120)
    assert r.returncode == 0, r.stderr
    buf = oiio.ImageBuf(str(tmp_path / "wide.out.exr"))
    assert buf.getpixel(7, 9) == (2.0, 2.0, 2.0, 1.0) and buf.getpixel(0, 0) == (0.0, 0.0, 0.0, 0.0)


def test_sky_with_a_sun_of_fifty_stays_above_one_seen_directly_and_in_a_mirror(tmp_path):
    # A latitude-longitude sky: 0.25 everywhere, a sun of 50 straight ahead and a little above the horizon.
    def sky(x, y):
        return (50.0,) * 3 if 28 <= x <= 35 and 10 <= y <= 13 else (0.25,) * 3
    write_oiio(tmp_path / "sky.exr", 64, 32, "RGB", sky)
    (tmp_path / "out").mkdir()
    scene = ('renderGlobals -environment "sky.exr";\n'
             "material -name mirror -color 1 1 1 -diffuse 0 -specular 0 -ambient 0 -reflectivity 1;\n"
             "plane -name floor -material mirror;\n"
             "camera -name persp -position 0 1 0 -aim 0 1 -10 -fov 90;\n")
    (tmp_path / "scene.ksl").write_text(scene)
    r = run("kovabatch", "-render", "-x", "64", "-y", "48", "-of", "exr", "-rd", "out", "scene.ksl",
            cwd=tmp_path, env={"HOME": str(tmp_path)}, timeout=300)
    assert r.returncode == 0, r.stderr
    buf = oiio.ImageBuf(str(tmp_path / "out" / "scene.0001.exr"))
    top = [buf.getpixel(x, y)[0] for y in range(0, 24) for x in range(64)]
    mirrored = [buf.getpixel(x, y)[0] for y in range(24, 48) for x in range(64)]
    assert max(top) > 10, max(top)        # the sun itself
    assert max(mirrored) > 10, max(mirrored)  # and in the floor
    assert min(top) == pytest.approx(0.25, abs=0.01)


def write_ppm16(path, value):
    path.write_bytes(b"P6\n8 4\n65535\n" + value.to_bytes(2, "big") * 3 * 32)


# Sky pictures of one value each: 8 bits, 16 bits and half, the last above 1.
SKIES = {
    "8-bit PPM": (lambda p: p.write_bytes(b"P6\n8 4\n255\n" + bytes([77]) * 96), 77 / 255),
    "16-bit PPM": (lambda p: write_ppm16(p, 4660), 4660 / 65535),
    "half EXR": (lambda p: write_oiio(p, 8, 4, "RGB", lambda x, y: (3.25,) * 3), 3.25),
}


@pytest.mark.parametrize("sky", list(SKIES))
@pytest.mark.parametrize("output", ["exr", "tga"])
def test_sky_reaches_the_render_at_its_files_precision(tmp_path, sky, output):
    write, value = SKIES[sky]
    name = "sky.exr" if sky.endswith("EXR") else "sky.ppm"
    write(tmp_path / name)
    (tmp_path / "out").mkdir()
    (tmp_path / "scene.ksl").write_text(f'renderGlobals -environment "{name}";\n'
                                        "camera -name persp -position 0 0 0 -aim 0 0 -10 -fov 60;\n")
    r = run("kovabatch", "-render", "-x", "8", "-y", "6", "-of", output, "-rd", "out", "scene.ksl",
            cwd=tmp_path, env={"HOME": str(tmp_path)}, timeout=300)
    assert r.returncode == 0, r.stderr
    buf = oiio.ImageBuf(str(tmp_path / "out" / f"scene.0001.{output}"))
    got = {buf.getpixel(x, y)[c] for y in range(6) for x in range(8) for c in range(3)}
    if output == "exr":
        # Not quantised on the way: 4660/65535 would come out 18/255 through 8 bits, 0.0005 away.
        assert got == {as_half(value)}, (got, value)
    else:
        assert {round(g * 255) for g in got} == {round(min(value, 1.0) * 255)}, (got, value)
