"""trasko's colour conversions and display transforms, checked against oiiotool with the same configuration
(`--colorconvert`, `--ociodisplay`, both with unpremult=1, as trasko converts colour unassociated where the
transform is a curve); both outputs are read back by OpenImageIO alike. Bad names, bad configurations, NaN."""
import math
import os
import shutil
import struct
import subprocess

import OpenImageIO as oiio
import pytest

from conftest import BIN, run

CONFIG = os.path.join(os.path.dirname(__file__), "..", "..", "data", "ocio", "config.ocio")
LINEAR = "Linear Rec.709 (sRGB)"

pytestmark = pytest.mark.skipif(shutil.which("oiiotool") is None, reason="oiiotool is not installed")

# A render's pixels: above 1, negative, partial and zero alpha (with and without colour under it).
RENDER = [
    (0.18, 0.5, 4.2, 1.0), (0.05, 0.1, 0.2, 0.5), (1.0, 0.0, -0.1, 0.25), (0.0, 0.0, 0.0, 0.0),
    (0.3, 0.02, 0.9, 1.0), (0.004, 0.003, 0.002, 0.01), (12.0, 0.7, 0.001, 0.75), (0.6, 0.6, 0.6, 0.9),
]
# A picture's code values (straight colour, as PNG holds it).
PICTURE8 = [(255, 128, 0, 255), (200, 100, 50, 128), (10, 250, 90, 30), (0, 0, 0, 0), (77, 77, 77, 255),
            (255, 255, 255, 1)]


def write(path, pixels, pixel_type, channels="RGBA", straight=False):
    spec = oiio.ImageSpec(len(pixels), 1, len(channels), pixel_type)
    spec.channelnames = tuple(channels)
    if straight:
        spec.attribute("oiio:UnassociatedAlpha", 1)
    buf = oiio.ImageBuf(spec)
    for x, p in enumerate(pixels):
        buf.setpixel(x, 0, p)
    assert buf.write(str(path)), buf.geterror()


def stored(path):
    """The values as the file stores them: channel names and pixels, code values for integer files."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    buf = oiio.ImageBuf(str(path), 0, 0, config)
    assert not buf.has_error, buf.geterror()
    spec = buf.spec()
    scale = {oiio.UINT8: 255, oiio.UINT16: 65535}.get(spec.format.basetype, None)
    pixels = [buf.getpixel(x, 0) for x in range(spec.width)]
    if scale:
        pixels = [tuple(round(v * scale) for v in p) for p in pixels]
    return spec.channelnames, spec.format.basetype, pixels


def half_ulp(v):
    """One step of half precision at v."""
    a = abs(v)
    if a < 2 ** -14:
        return 2 ** -24
    return 2 ** (math.floor(math.log2(a)) - 10)


def oiiotool(*args):
    r = subprocess.run(["oiiotool", "--colorconfig", CONFIG, *map(str, args)], capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr


def picture(depth):
    def make(path):
        write(path, [tuple(v / 255 for v in q) for q in PICTURE8], depth, straight=True)
    return make


def picture_reference(path):
    """The PNG sources' pixels for oiiotool as floats, associated: OpenImageIO reading the PNG would multiply
    by alpha at 8 or 16 bits and lose most of a faint pixel before converting anything."""
    write(path, [tuple(v / 255 * q[3] / 255 for v in q[:3]) + (q[3] / 255,) for q in PICTURE8], oiio.FLOAT)


# source: file name, maker, its colour space, oiiotool's copy of it (None: the file itself)
SOURCES = {
    "half render": ("in.exr", lambda p: write(p, RENDER, oiio.HALF), LINEAR, None),
    "8-bit PNG": ("in.png", picture(oiio.UINT8), "sRGB", picture_reference),
    "16-bit PNG": ("in.png", picture(oiio.UINT16), "sRGB", picture_reference),
}

# source, trasko's colour words, output, oiiotool's operation (after the input's space is said). oiiotool writes
# floats; an integer output's code values are worked out from them, so that oiiotool's own rounding of
# associated colour at 8 bits (which loses most of a pixel of alpha 0.01) is not held against trasko.
CASES = [
    ("half render", ["-cs", LINEAR, "ACEScg"], "out.exr", ["--colorconvert:unpremult=1", LINEAR, "ACEScg"]),
    ("half render", ["-cs", LINEAR, "sRGB"], "out.exr", ["--colorconvert:unpremult=1", LINEAR, "sRGB"]),
    ("half render", ["-cs", "ACEScg", "ACES2065-1"], "out.exr",
     ["--colorconvert:unpremult=1", "ACEScg", "ACES2065-1"]),
    ("half render", ["-display", "sRGB", "-view", "Standard"], "out.png",
     ["--ociodisplay:unpremult=1", "sRGB", "Standard"]),
    ("half render", ["-display", "Rec.1886 Rec.709"], "out.tif",
     ["--ociodisplay:unpremult=1", "Rec.1886 Rec.709", "Standard"]),
    ("half render", ["-cs", LINEAR, "Rec.1886 Rec.709"], "out.tif",
     ["--colorconvert:unpremult=1", LINEAR, "Rec.1886 Rec.709"]),
    ("8-bit PNG", ["-cs", "sRGB", LINEAR], "out.exr", ["--colorconvert:unpremult=1", "sRGB", LINEAR]),
    ("8-bit PNG", ["-cs", "sRGB", "Rec.1886 Rec.709"], "out.png",
     ["--colorconvert:unpremult=1", "sRGB", "Rec.1886 Rec.709"]),
    ("8-bit PNG", ["-display", "sRGB", "-view", "Raw"], "out.png",
     ["--ociodisplay:unpremult=1", "sRGB", "Raw"]),
    ("16-bit PNG", ["-cs", "sRGB", "ACEScg"], "out.png",
     ["--colorconvert:unpremult=1", "sRGB", "ACEScg"]),
]


@pytest.mark.parametrize("source, words, output, operation", CASES,
                         ids=[f"{s} {' '.join(w)} {o}" for s, w, o, _ in CASES])
def test_conversions_agree_with_oiiotool(tmp_path, source, words, output, operation):
    name, make, space, reference = SOURCES[source]
    src = tmp_path / name
    make(src)
    ref = src
    if reference:
        ref = tmp_path / "reference.exr"
        reference(ref)
    ours, theirs = tmp_path / output, tmp_path / "oiio.exr"
    r = run("trasko", "-ocio", CONFIG, *words, src, ours)
    assert r.returncode == 0, r.stderr
    oiiotool(ref, "--iscolorspace", space, *operation, "-d", "float", "-o", theirs)
    names, kind, got = stored(ours)
    _, _, want = stored(theirs)  # associated colour, as EXR holds it
    if kind != oiio.HALF:
        top = 255 if kind == oiio.UINT8 else 65535
        straight = output.endswith(".png")  # TIFF keeps associated colour and says so
        want = [tuple(code(v / p[3] if straight and p[3] else 0 if straight else v, top) for v in p[:3]) +
                (code(p[3], top),) for p in want]
    for x, (g, w) in enumerate(zip(got, want)):
        for c, (a, b) in enumerate(zip(g, w)):
            if names[c] == "A":
                assert a == (b if kind != oiio.HALF else struct.unpack("<e", struct.pack("<e", b))[0]), (x, g, w)
            elif kind == oiio.HALF:
                assert abs(a - b) <= half_ulp(b), (x, c, g, w)
            else:
                assert abs(a - b) <= 1, (x, c, g, w)


def code(v, top):
    return 0 if not v > 0 else top if v >= 1 else round(v * top)


def test_a_review_sequence_from_float_renders_is_eight_bits_through_the_default_view(tmp_path):
    for frame in (1, 2):
        write(tmp_path / f"render.{frame:04d}.exr", [(v * frame,) * 3 + (1.0,) for v in (0.0, 0.18, 1.0, 8.0)],
              oiio.HALF)
    r = run("trasko", "-v", "-n", 1, 2, 1, "-display", "sRGB", tmp_path / "render.#.exr", tmp_path / "review.#.png")
    assert r.returncode == 0, r.stderr
    assert b"colour from Linear Rec.709 (sRGB) to display sRGB, view Standard" in r.stderr
    assert stored(tmp_path / "review.0001.png")[1:] == (oiio.UINT8, [(0, 0, 0, 255), (118, 118, 118, 255),
                                                                     (255, 255, 255, 255), (255, 255, 255, 255)])
    assert stored(tmp_path / "review.0002.png")[2][1] == (162, 162, 162, 255)  # 0.36 through the sRGB curve


def test_depth_and_alpha_are_never_converted(tmp_path):
    pixels = [(0.25, 0.5, 2.0, 0.5, 123.5), (0.0, 0.0, 0.0, 0.0, -7.25)]
    write(tmp_path / "in.exr", pixels, oiio.FLOAT, channels=["R", "G", "B", "A", "Z"])
    r = run("trasko", "-cs", LINEAR, "sRGB", tmp_path / "in.exr", tmp_path / "out.exr")
    assert r.returncode == 0, r.stderr
    names, _, got = stored(tmp_path / "out.exr")
    assert [p[names.index("Z")] for p in got] == [123.5, -7.25]
    assert [p[names.index("A")] for p in got] == [0.5, 0.0]
    # Unassociated: 0.25 / 0.5 through the curve is 0.7354, times alpha again.
    assert got[0][names.index("R")] == pytest.approx(0.5 * 0.7354, abs=1e-3)


def test_nan_and_infinite_values_never_crash(tmp_path):
    nan, inf = float("nan"), float("inf")
    write(tmp_path / "in.exr", [(nan, inf, -inf, 1.0), (0.5, nan, 1.0, nan), (inf, 0.2, 0.1, inf)], oiio.HALF)
    for words, output in ((["-display", "sRGB"], "out.png"), (["-cs", LINEAR, "sRGB"], "out.tif"),
                          (["-cs", LINEAR, "ACEScg"], "out.exr"), (["-cs", "ACEScg", "sRGB"], "out.iff")):
        r = run("trasko", *words, tmp_path / "in.exr", tmp_path / output)
        assert r.returncode == 0, (words, r.stderr)
    _, _, got = stored(tmp_path / "out.png")
    assert got[0][:3] == (0, 255, 0)  # NaN is 0, +inf the top, -inf the bottom


BAD = [
    (["-cs", "Filmic", "sRGB"], 'unknown colour space "Filmic" (the configuration has: Linear Rec.709 (sRGB), '
                                'ACEScg, ACES2065-1, sRGB, Rec.1886 Rec.709, Raw)'),
    (["-cs", "sRGB", ""], 'unknown colour space "" (the configuration has: '),
    (["-display", "P3"], 'unknown display "P3" (the configuration has: sRGB, Rec.1886 Rec.709)'),
    (["-display", "sRGB", "-view", "Filmic"],
     'unknown view "Filmic" of the display "sRGB" (the configuration has: Standard, Raw)'),
    (["-view", "Log"], 'unknown view "Log" of the display "sRGB" (the configuration has: Standard, Raw)'),
]


@pytest.mark.parametrize("words, message", BAD, ids=[" ".join(w) for w, _ in BAD])
def test_unknown_names_are_told_with_the_choices_and_status_1(tmp_path, words, message):
    write(tmp_path / "in.exr", RENDER, oiio.HALF)
    r = run("trasko", *words, tmp_path / "in.exr", tmp_path / "out.png")
    assert r.returncode == 1
    assert r.stderr.decode().startswith("trasko: " + message), r.stderr
    assert not (tmp_path / "out.png").exists()


def test_a_configuration_that_does_not_load_is_told_and_the_suites_own_is_used(tmp_path):
    write(tmp_path / "in.exr", RENDER[:1], oiio.HALF)
    (tmp_path / "bad.ocio").write_text("ocio_profile_version: 2.1\ncolorspaces: [nonsense\n")
    r = run("trasko", "-ocio", tmp_path / "bad.ocio", "-display", "sRGB", tmp_path / "in.exr",
            tmp_path / "out.png", env={"OCIO": ""})
    assert r.returncode == 0, r.stderr
    assert f'trasko: the colour configuration "{tmp_path / "bad.ocio"}" does not load ('.encode() in r.stderr
    assert b"the suite's own is used" in r.stderr
    assert stored(tmp_path / "out.png")[2] == [(118, 188, 255, 255)]


def test_ocio_option_wins_over_the_environment(tmp_path):
    # A studio configuration whose only display view is the sRGB curve under another name.
    text = open(CONFIG).read().replace("{name: Standard, colorspace: sRGB}", "{name: Film, colorspace: sRGB}")
    text = text.replace("active_views: [Standard, Raw]", "active_views: [Film, Standard, Raw]")
    (tmp_path / "studio.ocio").write_text(text)
    write(tmp_path / "in.exr", RENDER[:1], oiio.HALF)
    r = run("trasko", "-view", "Film", tmp_path / "in.exr", tmp_path / "a.png", env={"OCIO": str(tmp_path / "studio.ocio")})
    assert r.returncode == 0, r.stderr
    r = run("trasko", "-ocio", CONFIG, "-view", "Film", tmp_path / "in.exr", tmp_path / "b.png",
            env={"OCIO": str(tmp_path / "studio.ocio")})
    assert r.returncode == 1 and b'unknown view "Film"' in r.stderr


AP1 = (0.713, 0.293, 0.165, 0.830, 0.128, 0.044, 0.32168, 0.33767)


@pytest.mark.parametrize("attribute, words, space", [
    (("chromaticities", "float[8]", AP1), [], "ACEScg"),
    (("colorSpace", "string", "aces"), [], "ACES2065-1"),  # an alias the configuration knows
    (("colorSpace", "string", "Log C"), [], LINEAR),  # unknown to it: by kind
    (("chromaticities", "float[8]", AP1), ["-cs", "ACES2065-1", "ACES2065-1"], "ACES2065-1"),  # the option wins
], ids=["chromaticities", "named", "unknown name", "option"])
def test_the_files_own_colour_space_is_used_where_the_configuration_knows_it(tmp_path, attribute, words, space):
    spec = oiio.ImageSpec(len(RENDER), 1, 4, oiio.HALF)
    spec.channelnames = tuple("RGBA")
    name, kind, value = attribute
    spec.attribute(name, oiio.TypeDesc(kind), value)
    buf = oiio.ImageBuf(spec)
    for x, p in enumerate(RENDER):
        buf.setpixel(x, 0, p)
    assert buf.write(str(tmp_path / "in.exr")), buf.geterror()
    r = run("trasko", "-v", *words, "-display", "sRGB", tmp_path / "in.exr", tmp_path / "out.png")
    assert r.returncode == 0, r.stderr
    assert f"colour from {space} to ".encode() in r.stderr, r.stderr
    oiiotool(tmp_path / "in.exr", "--iscolorspace", space, "--ociodisplay:unpremult=1", "sRGB", "Standard",
             "-d", "float", "-o", tmp_path / "oiio.exr")
    want = [tuple(code(v / p[3] if p[3] else 0, 255) for v in p[:3]) + (code(p[3], 255),)
            for p in stored(tmp_path / "oiio.exr")[2]]
    for g, w in zip(stored(tmp_path / "out.png")[2], want):
        assert all(abs(a - b) <= 1 for a, b in zip(g, w)), (g, w)


WRITERS = ["iff", "rgb", "bw", "tga", "yuv", "ppm", "ost", "bmp", "rla", "tif", "jpg", "png", "pxb", "cin", "gif",
           "lff", "pic", "exr"]


@pytest.mark.parametrize("ext", WRITERS)
def test_every_writer_takes_the_colour_steps_rows_as_it_takes_a_files(tmp_path, ext):
    # An opaque 8-bit picture converted once to a PNG, then both through the writer: the same picture results.
    write(tmp_path / "in.png", [(x / 40, 1 - x / 50, (x * 7 % 40) / 40) for x in range(40)], oiio.UINT8,
          channels="RGB")
    words = ["-cs", "sRGB", "Rec.1886 Rec.709"]
    assert run("trasko", *words, tmp_path / "in.png", tmp_path / "converted.png").returncode == 0
    r = run("trasko", *words, tmp_path / "in.png", tmp_path / f"out.{ext}")
    assert r.returncode == 0, r.stderr
    assert run("trasko", tmp_path / "converted.png", tmp_path / f"ref.{ext}").returncode == 0
    if ext == "exr":
        # Float rows keep the conversion's precision: within half a code value of the 8-bit file's.
        for g, w in zip(stored(tmp_path / "out.exr")[2], stored(tmp_path / "ref.exr")[2]):
            assert all(abs(a - b) <= 0.5 / 255 + half_ulp(b) for a, b in zip(g, w)), (g, w)
        return
    for name in ("out", "ref"):
        r = run("trasko", tmp_path / f"{name}.{ext}", tmp_path / f"{name}.ppm")
        assert r.returncode == 0, r.stderr
    assert (tmp_path / "out.ppm").read_bytes() == (tmp_path / "ref.ppm").read_bytes()
