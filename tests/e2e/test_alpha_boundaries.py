"""One alpha convention at every boundary: associated (render-like) native pictures, straight PNG and Targa,
premultiplied EXR and little-endian float RLA, each taken to the formats that hold straight, associated or
no alpha, and read back by a reader of our own choosing in that reader's own convention: Pillow and
ImageMagick for PNG, Targa and BMP (straight), OpenImageIO for EXR and TIFF (associated)."""
import struct
import subprocess
import sys

import OpenImageIO as oiio
import pytest
from PIL import Image

from conftest import FIXTURES, run

sys.path.insert(0, str(FIXTURES))
import trasko_native  # noqa: E402


def trasko(*args):
    r = run("trasko", *map(str, args))
    assert r.returncode == 0, r.stderr
    return r


def pillow(path, mode):
    with Image.open(path) as im:
        return list(im.convert(mode).getdata())


def oiio_pixels(path):
    """Every pixel as OpenImageIO reads it (floats, associated colour), top row first."""
    buf = oiio.ImageBuf(str(path))
    assert not buf.has_error, buf.geterror()
    spec = buf.spec()
    return [buf.getpixel(x, y) for y in range(spec.height) for x in range(spec.width)], spec


# --- an associated picture, as a render writes it --------------------------------------------------------

# A white ball's edge (48 of 48), a half-covered orange, nothing at all, light with no coverage, opaque.
RENDER = [(48, 48, 48, 48), (64, 32, 0, 128), (0, 0, 0, 0), (20, 20, 20, 0), (10, 20, 30, 255)]


@pytest.fixture
def render_like(tmp_path):
    path = tmp_path / "render.iff"
    trasko_native.write(path, len(RENDER), 1, [RENDER])
    return path


@pytest.mark.parametrize("ext,expected", [
    # Straight formats: colour divided by alpha, rounded; no coverage writes colour 0.
    ("png", [(255, 255, 255, 48), (128, 64, 0, 128), (0, 0, 0, 0), (0, 0, 0, 0), (10, 20, 30, 255)]),
    ("tga", [(255, 255, 255, 48), (128, 64, 0, 128), (0, 0, 0, 0), (0, 0, 0, 0), (10, 20, 30, 255)]),
    # No alpha: the picture over black, which is the associated colour itself.
    ("bmp", [(48, 48, 48), (64, 32, 0), (0, 0, 0), (20, 20, 20), (10, 20, 30)]),
    ("ppm", [(48, 48, 48), (64, 32, 0), (0, 0, 0), (20, 20, 20), (10, 20, 30)]),
])
def test_associated_native_to_pillow_formats(tmp_path, render_like, ext, expected):
    out = tmp_path / ("out." + ext)
    trasko(render_like, out)
    assert pillow(out, "RGBA" if len(expected[0]) == 4 else "RGB") == expected


@pytest.mark.parametrize("ext", ["tif", "exr"])
def test_associated_native_to_associated_formats_stays(tmp_path, render_like, ext):
    out = tmp_path / ("out." + ext)
    trasko(render_like, out)
    got, spec = oiio_pixels(out)
    assert spec.alpha_channel == 3
    for g, want in zip(got, RENDER):
        assert [round(v * 255) for v in g] == list(want)
    if ext == "tif":
        info = subprocess.run(["tiffinfo", str(out)], capture_output=True, text=True).stdout
        assert "Extra Samples: 1<assoc-alpha>" in info


def test_white_ball_over_white_has_no_grey_ring(tmp_path, render_like):
    # Flattened over white as any straight-alpha viewer does: the edge is as white as the ball.
    trasko(render_like, tmp_path / "edge.png")
    r, g, b, a = pillow(tmp_path / "edge.png", "RGBA")[0]
    flat = (r * a + 255 * (255 - a)) / 255
    assert flat == 255


# --- straight sources ------------------------------------------------------------------------------------

STRAIGHT = [(255, 255, 255, 128), (100, 150, 200, 0), (255, 0, 0, 255), (40, 80, 120, 64), (7, 9, 11, 1)]


@pytest.fixture
def straight_png(tmp_path):
    im = Image.new("RGBA", (len(STRAIGHT), 1))
    im.putdata(STRAIGHT)
    im.save(tmp_path / "straight.png")
    return tmp_path / "straight.png"


@pytest.mark.parametrize("ext", ["exr", "tif"])
def test_straight_png_to_associated_formats(tmp_path, straight_png, ext):
    out = tmp_path / ("out." + ext)
    trasko(straight_png, out)
    got, _ = oiio_pixels(out)
    for g, (r, gr, b, a) in zip(got, STRAIGHT):
        want = [r / 255 * a / 255, gr / 255 * a / 255, b / 255 * a / 255, a / 255]
        assert all(abs(x - y) <= 0.5 / 255 + 1e-3 * y for x, y in zip(g, want)), (g, want)
    # Colour 1 at alpha 0.5 is 0.5 (as much as its alpha), as OpenImageIO writes it.
    assert abs(got[0][0] - got[0][3]) < 1e-3


def test_pelk_says_when_it_records_straight_colour(straight_png):
    assert b"straight colour (not multiplied by alpha)" in run("pelk", "-v", "-s", straight_png, "stdout").stderr


def test_straight_png_to_a_format_without_alpha_shows_it_over_black(tmp_path, straight_png):
    trasko(straight_png, tmp_path / "out.bmp")
    assert pillow(tmp_path / "out.bmp", "RGB") == [(128, 128, 128), (0, 0, 0), (255, 0, 0), (10, 20, 30),
                                                   (0, 0, 0)]


def write_png16(path, pixels):
    """A 16-bit RGBA PNG made by ImageMagick from raw big-endian samples (PNG64 keeps all 16 bits)."""
    raw = b"".join(struct.pack(">4H", *p) for p in pixels)
    subprocess.run(["convert", "-size", f"{len(pixels)}x1", "-depth", "16", "-endian", "MSB", "rgba:-",
                    f"PNG64:{path}"],
                   input=raw, check=True)


def read16(path, width):
    raw = subprocess.run(["convert", str(path), "-depth", "16", "-endian", "MSB", "rgba:-"], capture_output=True,
                         check=True).stdout
    return [struct.unpack(">4H", raw[8 * i:8 * i + 8]) for i in range(width)]


# Every form a straight source comes in, and the straight formats it goes back to through the native one.
@pytest.mark.parametrize("source,back", [
    ("png", "png"), ("png", "tga"), ("tga", "tga"), ("tga", "png"), ("la.png", "png"),
])
def test_straight_round_trip_through_native_is_exact(tmp_path, source, back):
    values = STRAIGHT + [(x * 37 % 256, x * 91 % 256, x * 13 % 256, x * 7 % 256) for x in range(64)]
    src = tmp_path / ("in." + source)
    im = Image.new("RGBA", (len(values), 1))
    im.putdata(values)
    (im.convert("LA") if source == "la.png" else im).save(src)
    trasko(src, tmp_path / "mid.iff")
    trasko(tmp_path / "mid.iff", tmp_path / ("out." + back))
    assert pillow(tmp_path / ("out." + back), "RGBA") == pillow(src, "RGBA")


def test_sixteen_bit_png_round_trip_through_native_is_exact(tmp_path):
    values = [(65535, 65535, 65535, 32768), (1000, 2000, 3000, 0), (12345, 54321, 777, 1), (9, 8, 7, 65535)]
    write_png16(tmp_path / "in.png", values)
    assert read16(tmp_path / "in.png", 4) == values
    trasko(tmp_path / "in.png", tmp_path / "mid.iff")
    trasko(tmp_path / "mid.iff", tmp_path / "out.png")
    assert read16(tmp_path / "out.png", 4) == values


def test_premultiplied_exr_to_tiff_and_png(tmp_path):
    buf = oiio.ImageBuf(oiio.ImageSpec(1, 1, 4, oiio.HALF))
    buf.setpixel(0, 0, (0.25, 0.25, 0.25, 0.5))
    assert buf.write(str(tmp_path / "premult.exr")), buf.geterror()
    trasko(tmp_path / "premult.exr", tmp_path / "out.tif")
    got, _ = oiio_pixels(tmp_path / "out.tif")
    assert all(abs(v - w) < 1e-4 for v, w in zip(got[0], [0.25, 0.25, 0.25, 0.5]))
    trasko(tmp_path / "premult.exr", tmp_path / "out.png")
    r, g, b, a = read16(tmp_path / "out.png", 1)[0]
    assert abs(r / 65535 - 0.5) < 1e-4 and abs(a / 65535 - 0.5) < 1e-4


# --- float RLA ---------------------------------------------------------------------------------------------

def float_rla(path, values, order):
    """A 2 x 1 RLA of float colour (three channels) and float matte, each block the plain 32-bit values."""
    w = len(values)
    header = bytearray(740)
    struct.pack_into(">8h", header, 0, 0, w - 1, 0, 0, 0, w - 1, 0, 0)
    struct.pack_into(">hhhhh", header, 18, 4, 3, 1, 0, -2)
    struct.pack_into(">hhh", header, 658, 32, 4, 32)
    body = b""
    for c in range(4):
        block = b"".join(struct.pack(order + "f", v[c]) for v in values)
        body += struct.pack(">H", len(block)) + block
    path.write_bytes(bytes(header) + struct.pack(">I", 744) + body)


def test_float_rla_is_little_endian_as_openimageio_reads_it(tmp_path):
    values = [(0.5, 0.25, 1.0, 1.0), (0.125, 0.75, 0.0, 0.5)]
    float_rla(tmp_path / "le.rla", values, "<")
    assert b"big-endian" not in run("pelk", "-v", "-s", tmp_path / "le.rla", "stdout").stderr
    theirs, _ = oiio_pixels(tmp_path / "le.rla")
    assert [list(p) for p in theirs] == [list(v) for v in values]
    trasko(tmp_path / "le.rla", tmp_path / "out.exr")
    ours, _ = oiio_pixels(tmp_path / "out.exr")
    assert all(abs(a - b) < 1e-4 for p, q in zip(ours, theirs) for a, b in zip(p, q))


def test_float_rla_from_a_big_endian_machine_is_told_by_its_values(tmp_path):
    # Read little-endian, 0.5 plus a low bit becomes 1.7e38: only big-endian gives a picture.
    odd = struct.unpack(">f", bytes([0x3F, 0x00, 0x00, 0x7F]))[0]
    values = [(odd, 0.25, 1.0, 1.0), (0.125, 0.75, 0.0, 1.0)]
    float_rla(tmp_path / "be.rla", values, ">")
    assert b"float values big-endian" in run("pelk", "-v", "-s", tmp_path / "be.rla", "stdout").stderr
    trasko(tmp_path / "be.rla", tmp_path / "out.exr")
    ours, _ = oiio_pixels(tmp_path / "out.exr")
    assert all(abs(a - b) < 1e-3 for p, q in zip(ours, values) for a, b in zip(p, q)), ours


# --- the renderer's outputs ------------------------------------------------------------------------------

WHITE_BALL = """// A white ball, lit the same everywhere, in front of nothing.
camera -name persp -position 0 0 8 -aim 0 0 0 -fov 30;
material -name white -color 1 1 1 -diffuse 0 -specular 0 -ambient 1;
sphere -name ball -center 0 0 0 -radius 1 -material white;
"""


@pytest.mark.parametrize("word", ["png", "tga"])
def test_rendered_white_ball_has_white_edges(tmp_path, word):
    (tmp_path / "ball.ksl").write_text(WHITE_BALL)
    (tmp_path / "home").mkdir()
    r = run("kovabatch", "-render", "-x", "40", "-y", "30", "-ss", "16", "-of", word, "-rd", str(tmp_path), "ball.ksl",
            cwd=tmp_path, env={"HOME": str(tmp_path / "home")}, timeout=300)
    assert r.returncode == 0, r.stderr
    pixels = pillow(tmp_path / ("ball.0001." + word), "RGBA")
    edge = [p for p in pixels if 0 < p[3] < 255]
    assert edge, "the ball has no partly covered pixels"
    assert all(p[:3] == (255, 255, 255) for p in pixels if p[3] > 0), edge
    # Flattened over white, as a straight-alpha viewer shows it: white everywhere, no grey ring.
    assert min((p[0] * p[3] + 255 * (255 - p[3])) / 255 for p in pixels) == 255
