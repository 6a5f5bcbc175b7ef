"""trasko's writers end to end: native pictures in, every output format read back by readers we did not write
(Pillow, ImageMagick, libtiff's tools), and by small readers written here from the format descriptions for the
formats that no common reader knows."""
import io
import os
import struct
import subprocess
from pathlib import Path

import OpenImageIO as oiio
import pytest
from PIL import Image

from conftest import BIN, run

GREY, GREY_ALPHA, RGB, RGBA = 0, 2, 1, 3
KINDS = {"grey": GREY, "grey_alpha": GREY_ALPHA, "rgb": RGB, "rgba": RGBA}


# --- native pictures -------------------------------------------------------------------------------------

def _chunk(cid, data):
    return cid + struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def _group(typ, members):
    data = typ + b"".join(members)
    return b"FOR4" + struct.pack(">I", len(data)) + data


def native(rows, channels, depth=1, origin=(0, 0), tile=64):
    """A native image file (raw tiles) of rows given top row first, each pixel (r, g, b, a)."""
    height, width = len(rows), len(rows[0])
    # Coded channel order is A, B, G, R; a grey picture keeps its value in G.
    coded = ([3] if channels & 2 else []) + ([2, 1, 0] if channels & 1 else [1])
    fmt = ">" + ("B" if depth == 1 else "H") * len(coded)
    tiles = []
    for y1 in range(0, height, tile):
        y2 = min(y1 + tile, height) - 1
        for x1 in range(0, width, tile):
            x2 = min(x1 + tile, width) - 1
            data = bytearray(struct.pack(">4H", x1, y1, x2, y2))
            for y in range(y1, y2 + 1):
                row = rows[height - 1 - y]
                for x in range(x1, x2 + 1):
                    data += struct.pack(fmt, *(row[x][c] for c in coded))
            tiles.append(_chunk(b"RGBA", bytes(data)))
    header = struct.pack(">IIHHIHHIII", width, height, 1, 1, channels, depth - 1, len(tiles), 0, *origin)
    return _group(b"CIMG", [_chunk(b"FVER", struct.pack(">I", 0x00010001)), _chunk(b"TBHD", header),
                            _group(b"TBMP", tiles)])


def picture(width, height, channels, depth=1, seed=1):
    """Rows of pseudo-random pixels with runs in them, as a picture of that kind holds them."""
    top = 255 if depth == 1 else 65535
    state, rows = seed, []
    for y in range(height):
        row = []
        for x in range(width):
            if x and x % 7 < 3:  # runs of equal pixels
                row.append(row[-1])
                continue
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            r, g, b, a = (state >> 3) % (top + 1), (state >> 9) % (top + 1), (state >> 15) % (top + 1), \
                (state >> 5) % (top + 1)
            if not channels & 1:
                r = b = g
            if not channels & 2:
                a = top
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def smooth(width, height):
    return [[(x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), 128, 255) for x in range(width)]
            for y in range(height)]


def trasko(*args, stdin=None, env=None):
    return run("trasko", *args, stdin=stdin, env=env)


def convert_file(tmp_path, rows, channels, ext, depth=1, args=(), name="in.iff", origin=(0, 0)):
    src = tmp_path / name
    src.write_bytes(native(rows, channels, depth, origin))
    out = tmp_path / ("out." + ext)
    result = trasko(*args, src, out)
    assert result.returncode == 0, result.stderr
    assert out.exists(), result.stderr
    return out


def pixels_8bit(rows, depth=1):
    shift = 0 if depth == 1 else 8
    return [[tuple(v >> shift for v in p) for p in row] for row in rows]


def pillow_rows(image, mode):
    image = image.convert(mode)
    data = list(image.getdata())
    return [data[y * image.width:(y + 1) * image.width] for y in range(image.height)]


def magick(*args):
    result = subprocess.run(["convert", *map(str, args)], capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


# --- formats that Pillow reads ---------------------------------------------------------------------------

def straight(rows, top=255):
    """The straight colour that PNG and Targa hold for the associated colour of a native picture: divided by
    alpha, rounded to nearest, limited to full; no coverage gives colour 0."""
    def one(c, a):
        return 0 if a == 0 else min(top, (2 * c * top + a) // (2 * a))
    return [[(one(p[0], p[3]), one(p[1], p[3]), one(p[2], p[3]), p[3]) for p in row] for row in rows]


STRAIGHT_FORMATS = ("png", "tga")


def expect(rows, mode):
    """What a reader gives in `mode` for a picture: RGB drops alpha, L takes the grey value."""
    if mode == "RGBA":
        return [[p for p in row] for row in rows]
    if mode == "RGB":
        return [[p[:3] for p in row] for row in rows]
    return [[p[1] for p in row] for row in rows]


# (extension, kind, the mode to compare in)
PILLOW_CASES = [
    ("tga", "rgba", "RGBA"), ("tga", "rgb", "RGB"), ("tga", "grey", "L"), ("tga", "grey_alpha", "L"),
    ("bmp", "rgba", "RGB"), ("bmp", "grey", "RGB"),
    ("ppm", "rgb", "RGB"), ("ppm", "grey_alpha", "RGB"),
    ("rgb", "rgba", "RGBA"), ("rgb", "rgb", "RGB"), ("rgb", "grey", "RGB"),
    ("icon", "rgb", "RGBA"),
    ("tiff", "rgb", "RGB"), ("tif", "grey", "L"),
    ("png", "rgba", "RGBA"), ("png", "rgb", "RGB"), ("png", "grey", "L"), ("png", "grey_alpha", "RGBA"),
]


@pytest.mark.parametrize("size", [(1, 1), (1, 5), (7, 3), (70, 67)], ids=lambda s: "%dx%d" % s)
@pytest.mark.parametrize("ext,kind,mode", PILLOW_CASES, ids=lambda v: str(v))
def test_pillow_reads_back_every_pixel(tmp_path, ext, kind, mode, size):
    rows = picture(*size, KINDS[kind])
    out = convert_file(tmp_path, rows, KINDS[kind], ext)
    with Image.open(out) as image:
        assert image.size == size
        assert pillow_rows(image, mode) == expect(straight(rows) if ext in STRAIGHT_FORMATS else rows, mode)


def oiio_values(path, top):
    """Every sample of a file as OpenImageIO reads it (TIFF with associated alpha as it stands), scaled to
    integers of the given full value, rows from the top."""
    buf = oiio.ImageBuf(str(path))
    assert not buf.has_error, buf.geterror()
    spec = buf.spec()
    return spec, [[tuple(round(v * top) for v in buf.getpixel(x, y)) for x in range(spec.width)]
                  for y in range(spec.height)]


# Also the order of grey and alpha samples at both depths.
@pytest.mark.parametrize("depth", [1, 2])
@pytest.mark.parametrize("kind", ["rgba", "grey_alpha"])
def test_tiff_with_alpha_holds_the_associated_colour(tmp_path, kind, depth):
    rows = picture(7, 3, KINDS[kind], depth=depth)
    out = convert_file(tmp_path, rows, KINDS[kind], "tif", depth=depth)
    spec, got = oiio_values(out, 255 if depth == 1 else 65535)
    assert spec.alpha_channel == spec.nchannels - 1
    view = (lambda p: p) if kind == "rgba" else (lambda p: (p[1], p[3]))
    assert got == [[view(p) for p in row] for row in rows]
    assert "Extra Samples: 1<assoc-alpha>" in tiff_tags(out)


def test_rgb_variants_channel_counts(tmp_path):
    # Pillow knows no three-dimensional grey files; ImageMagick reads the bw variant.
    rows = picture(9, 4, RGB)
    lum = [(77 * p[0] + 151 * p[1] + 28 * p[2]) >> 8 for row in rows for p in row]
    assert list(magick("sgi:%s" % convert_file(tmp_path, rows, RGB, "bw"), "-depth", "8", "gray:-")) == lum
    for kind in (GREY, GREY_ALPHA):
        grey = picture(5, 3, kind)
        out = convert_file(tmp_path, grey, kind, "bw")
        assert out.read_bytes()[11] == (2 if kind & 2 else 1)
        assert list(magick("sgi:%s" % out, "-depth", "8", "gray:-")) == [p[1] for row in grey for p in row]
    with Image.open(convert_file(tmp_path, rows, RGB, "icon")) as image:
        assert image.mode == "RGBA"
        assert {p[3] for p in image.getdata()} == {255}


# (TIFF with alpha: test_tiff_with_alpha_holds_the_associated_colour.)
@pytest.mark.parametrize("ext,kind", [("rgb", "rgb"), ("rgb", "rgba"), ("tif", "rgb"), ("png", "rgb"),
                                      ("png", "rgba")])
def test_sixteen_bit_values_survive(tmp_path, ext, kind):
    rows = picture(9, 5, KINDS[kind], depth=2)
    out = convert_file(tmp_path, rows, KINDS[kind], ext, depth=2)
    raw = magick(out, "-depth", "16", "-endian", "MSB", "rgba:-")
    values = struct.unpack(">%dH" % (len(raw) // 2), raw)
    got = [tuple(values[i:i + 4]) for i in range(0, len(values), 4)]
    want = straight(rows, 65535) if ext in STRAIGHT_FORMATS else rows
    assert got == [p for row in want for p in row]


def test_sixteen_bit_grey_png_and_tiff(tmp_path):
    rows = picture(6, 3, GREY, depth=2)
    for ext in ("png", "tif"):
        with Image.open(convert_file(tmp_path, rows, GREY, ext, depth=2)) as image:
            assert image.mode in ("I;16", "I")
            assert list(image.getdata()) == [p[1] for row in rows for p in row]


def test_gif_through_its_palette(tmp_path):
    rows = picture(13, 9, RGBA)
    l7, l3 = [k * 255 // 7 for k in range(8)], [0, 85, 170, 255]
    with Image.open(convert_file(tmp_path, rows, RGBA, "gif")) as image:
        assert image.mode == "P"
        assert pillow_rows(image, "RGB") == [[(l7[r >> 5], l7[g >> 5], l3[b >> 6]) for r, g, b, _ in row]
                                              for row in rows]
    grey = picture(5, 4, GREY)
    with Image.open(convert_file(tmp_path, grey, GREY, "gif")) as image:
        assert pillow_rows(image, "L") == expect(grey, "L")


def test_gif_with_a_full_code_table(tmp_path):
    # Enough distinct pairs to fill the LZW table and clear it several times.
    rows = picture(300, 200, RGB, seed=7)
    with Image.open(convert_file(tmp_path, rows, RGB, "gif")) as image:
        got = pillow_rows(image, "RGB")
    l7, l3 = [k * 255 // 7 for k in range(8)], [0, 85, 170, 255]
    assert got == [[(l7[r >> 5], l7[g >> 5], l3[b >> 6]) for r, g, b, _ in row] for row in rows]


@pytest.mark.parametrize("kind", ["rgb", "rgba", "grey", "grey_alpha"])
def test_jpeg_within_tolerance(tmp_path, kind):
    rows = smooth(40, 24)
    if KINDS[kind] in (GREY, GREY_ALPHA):
        rows = [[(p[1], p[1], p[1], 255) for p in row] for row in rows]
    out = convert_file(tmp_path, rows, KINDS[kind], "jpg", args=("-q", "95"))
    with Image.open(out) as image:
        assert image.format == "JPEG"
        assert image.mode == ("RGB" if KINDS[kind] & 1 else "L")
        mode = image.mode
        got = pillow_rows(image, mode)
    want = expect(rows, mode)
    flat_got = [v for row in got for p in row for v in (p if isinstance(p, tuple) else (p,))]
    flat_want = [v for row in want for p in row for v in (p if isinstance(p, tuple) else (p,))]
    diffs = [abs(a - b) for a, b in zip(flat_got, flat_want)]
    assert max(diffs) <= 12 and sum(diffs) / len(diffs) <= 2.5


def test_jpeg_quality_from_environment_and_option(tmp_path):
    src = tmp_path / "in.iff"
    src.write_bytes(native(smooth(16, 16), RGB))

    def first_quantizer(*args, env=None):
        out = tmp_path / "q.jpg"
        result = trasko(*args, src, out, env=env)
        assert result.returncode == 0, result.stderr
        with Image.open(out) as image:
            return image.quantization[0][0]

    # The base luminance table starts with 16: quality 50 keeps it, 90 scales it to 3, 75 to 8.
    assert first_quantizer() == 8
    assert first_quantizer(env={"JPEG_QUALITY": "90"}) == 3
    assert first_quantizer("-q", "50", env={"JPEG_QUALITY": "90"}) == 16
    bad = trasko("-q", "high", src, tmp_path / "bad.jpg")
    assert bad.returncode == 1
    assert bad.stderr.startswith(b"Usage: trasko [options]")


# --- ImageMagick: Cineon and YUV -------------------------------------------------------------------------

def test_cineon_ten_bit_values(tmp_path):
    rows = picture(11, 4, RGBA)
    out = convert_file(tmp_path, rows, RGBA, "cin")
    raw = magick("cin:%s" % out, "-set", "colorspace", "sRGB", "-depth", "16", "-endian", "MSB", "rgb:-")
    values = struct.unpack(">%dH" % (len(raw) // 2), raw)

    def ten(v):
        return min(1023, int(v * 257 * (1 / 65535) * 1023 + 0.5))

    want = [round(ten(c) * 65535 / 1023) for row in rows for p in row for c in p[:3]]
    assert list(values) == want


def studio_ycbcr(r, g, b):
    """The textbook 8-bit studio-range Y, Cb, Cr of a colour."""
    return (16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256,
            128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256,
            128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256)


def test_cineon_from_sixteen_bits(tmp_path):
    rows = picture(7, 3, RGB, depth=2)
    out = convert_file(tmp_path, rows, RGB, "cin", depth=2)
    raw = magick("cin:%s" % out, "-set", "colorspace", "sRGB", "-depth", "16", "-endian", "MSB", "rgb:-")
    values = struct.unpack(">%dH" % (len(raw) // 2), raw)
    want = [round(min(1023, int(c * (1 / 65535) * 1023 + 0.5)) * 65535 / 1023) for row in rows for p in row
            for c in p[:3]]
    assert list(values) == want


@pytest.mark.parametrize("mode,lines", [("NTSC", 486), ("PAL", 576)])
def test_yuv_colours_and_placement(tmp_path, mode, lines):
    # Blocks of flat colour, so that shared chroma does not blur what is compared.
    colours = [(200, 30, 40, 255), (20, 180, 60, 255), (40, 50, 220, 255)]
    rows = [[colours[(x // 16) % 3] for x in range(48)] for _ in range(10)]
    out = convert_file(tmp_path, rows, RGB, "yuv", args=("-V", mode))
    assert out.stat().st_size == 1440 * lines
    # ImageMagick spreads the 4:2:2 samples to Y, Cb, Cr per pixel; taken as they are, not as RGB.
    raw = magick("-size", "720x%d" % lines, "uyvy:%s" % out, "-set", "colorspace", "sRGB", "-depth", "8", "rgb:-")
    bottom = lines - 1 - (lines - 10) // 2
    top, left = bottom - 9, (720 - 48) // 2

    def at(x, y):
        i = (y * 720 + x) * 3
        return raw[i:i + 3]

    for y in (top, top + 5, bottom):
        for x in range(48):
            if x % 16 in (0, 1, 14, 15):
                continue
            want = studio_ycbcr(*colours[x // 16][:3])
            assert all(abs(a - b) <= 1.5 for a, b in zip(at(left + x, y), want)), (x, y, list(at(left + x, y)))
    black = bytes([16, 128, 128])
    assert at(left, top - 1) == black and at(left - 2, top) == black and at(left + 50, bottom) == black


def test_yuv_video_mode_from_environment(tmp_path):
    rows = picture(4, 4, RGB)
    src = tmp_path / "in.iff"
    src.write_bytes(native(rows, RGB))
    for env, option, size in [({"VIDEO": "pal"}, (), 576), ({"VIDEO": "pal"}, ("-V", "ntsc"), 486),
                              ({"VIDEO": "secam"}, (), 486), ({"VIDEO": "ntsc"}, ("-V", "Pal"), 576)]:
        result = trasko(*option, "-t", "yuvs", src, tmp_path / "v.out", env=env)
        assert result.returncode == 0
        assert (tmp_path / "v.out").stat().st_size == 1440 * size, (env, option)


# --- formats that no common reader knows: readers written from their descriptions ----------------------

def read_ostra(data):
    width, height, _, _, bits = struct.unpack(">5H", data[:10])
    assert bits == 24
    pixels, at = [], 10
    while at < len(data):
        count, b, g, r = data[at:at + 4]
        assert 1 <= count <= 255
        pixels += [(r, g, b)] * count
        at += 4
    return [pixels[y * width:(y + 1) * width] for y in range(height)]


def read_rla(data):
    right, top = struct.unpack(">H", data[2:4])[0], struct.unpack(">H", data[6:8])[0]
    width, height = right + 1, top + 1
    mattes = struct.unpack(">H", data[22:24])[0]
    bits = struct.unpack(">H", data[658:660])[0]
    planes = bits // 8
    offsets = struct.unpack(">%dI" % height, data[740:740 + 4 * height])
    rows = []
    for y in range(height):
        at, channels = offsets[y], []
        for _ in range(3 + mattes):
            length = struct.unpack(">H", data[at:at + 2])[0]
            block, at = data[at + 2:at + 2 + length], at + 2 + length
            decoded, i = bytearray(), 0
            while i < len(block):
                c = struct.unpack("b", block[i:i + 1])[0]
                if c < 0:
                    decoded += block[i + 1:i + 1 - c]
                    i += 1 - c
                else:
                    decoded += bytes([block[i + 1]]) * (c + 1)
                    i += 2
            assert len(decoded) == width * planes
            if planes == 2:
                channels.append([decoded[x] << 8 | decoded[width + x] for x in range(width)])
            else:
                channels.append(list(decoded))
        rows.append([tuple(ch[x] for ch in channels) for x in range(width)])
    return rows[::-1]  # bottom row first in the file


def read_pxb(data):
    assert data[:2] == b"II"
    width, height = struct.unpack("<HH", data[14:18])
    rows, at = [], 1024
    for _ in range(height):
        row = []
        while True:
            count, r, g, b, a = data[at:at + 5]
            at += 5
            row += [(r, g, b, 255 - a)] * (count if count else width - len(row))
            if count == 0:
                break
        rows.append(row)
    return rows[::-1]


def read_lff(data):
    assert struct.unpack("<I", data[:4])[0] == 59627
    height, width = struct.unpack("<HH", data[460:464])
    pixels = []
    for block in range(2048, len(data), 1024):
        at = block
        while True:
            head = struct.unpack("<H", data[at:at + 2])[0]
            at += 2
            if head == 0:
                break
            count, kind = (head & 0xFFF) + 1, head >> 12
            for _ in range(count):
                if kind == 1:
                    a, b, g, r = data[at:at + 4]
                    pixels.append((r, g, b, a))
                    at += 4
                else:
                    n, a, b, g, r = data[at:at + 5]
                    pixels += [(r, g, b, a)] * (n + 1)
                    at += 5
    assert len(pixels) == width * height
    return [pixels[y * width:(y + 1) * width] for y in range(height)][::-1]


def read_pic(data):
    assert struct.unpack(">I", data[:4])[0] == 0x5380F634 and data[88:92] == b"PICT"
    width, height = struct.unpack(">HH", data[92:96])
    alpha = data[104] == 1
    at = 112 if alpha else 108

    def channel(size):
        nonlocal at
        out = []
        while len(out) < width:
            c = data[at]
            at += 1
            if c < 128:
                for _ in range(c + 1):
                    out.append(tuple(data[at:at + size]))
                    at += size
            else:
                if c == 128:
                    n = struct.unpack(">H", data[at:at + 2])[0]
                    at += 2
                else:
                    n = c - 127
                out += [tuple(data[at:at + size])] * n
                at += size
        assert len(out) == width
        return out

    rows = []
    for _ in range(height):
        rgb = channel(3)
        a = channel(1) if alpha else [(255,)] * width
        rows.append([p + q for p, q in zip(rgb, a)])
    return rows


OWN_READERS = {
    "ost": (read_ostra, lambda p: p[:3]),
    "rla": (read_rla, lambda p: p),
    "pxb": (read_pxb, lambda p: p),
    "lff": (read_lff, lambda p: p),
    "pri": (read_lff, lambda p: p),
    "pic": (read_pic, lambda p: p),
}


@pytest.mark.parametrize("size", [(1, 1), (1, 4), (9, 3), (300, 70)], ids=lambda s: "%dx%d" % s)
@pytest.mark.parametrize("kind", ["rgba", "rgb", "grey"])
@pytest.mark.parametrize("ext", sorted(OWN_READERS))
def test_own_readers_decode_every_pixel(tmp_path, ext, kind, size):
    rows = picture(*size, KINDS[kind])
    reader, view = OWN_READERS[ext]
    got = reader(convert_file(tmp_path, rows, KINDS[kind], ext).read_bytes())
    want = [[view(p) for p in row] for row in rows]
    if ext == "rla" and not KINDS[kind] & 2:
        want = [[p[:3] for p in row] for row in want]
    assert got == want


def test_rla_sixteen_bit_planes(tmp_path):
    rows = picture(20, 3, RGBA, depth=2)
    assert read_rla(convert_file(tmp_path, rows, RGBA, "rla", depth=2).read_bytes()) == rows


# --- TIFF fields through libtiff's tools -----------------------------------------------------------------

def tiff_tags(path):
    result = subprocess.run(["tiffinfo", str(path)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("args,ext,compressed", [
    (("-t", "tif"), "out", False), (("-t", "tiff"), "out", True), (("-C", "none", "-t", "tiff"), "out", False),
    (("-C", "lzw", "-t", "tif"), "out", True), ((), "tif", False), ((), "tiff", True), (("-C", "LzW"), "tif", True),
])
def test_tiff_compression_by_row_and_option(tmp_path, args, ext, compressed):
    src = tmp_path / "in.iff"
    src.write_bytes(native(picture(9, 4, RGB), RGB))
    out = tmp_path / ("pic." + ext)
    assert trasko(*args, src, out).returncode == 0
    info = tiff_tags(out)
    assert ("Compression Scheme: LZW" in info) == compressed
    assert ("Compression Scheme: None" in info) == (not compressed)


def test_tiff_fields(tmp_path):
    out = convert_file(tmp_path, picture(100, 3, RGBA), RGBA, "tif", origin=(12, 34))
    info = tiff_tags(out)
    assert "Rows/Strip: 20" in info
    assert "Photometric Interpretation: RGB color" in info
    assert "Samples/Pixel: 4" in info
    assert "Orientation: row 0 top, col 0 lhs" in info
    assert "Position: 12, 34" in info
    dump = subprocess.run(["tiffdump", str(out)], capture_output=True, text=True).stdout
    assert "XPosition (286) RATIONAL (5) 1<12>" in dump and "YPosition (287) RATIONAL (5) 1<34>" in dump

    wide = convert_file(tmp_path, picture(5000, 1, RGB, depth=2), RGB, "tif", depth=2)
    info = tiff_tags(wide)
    assert "Rows/Strip: 1" in info and "Bits/Sample: 16" in info

    grey = tiff_tags(convert_file(tmp_path, picture(3, 2, GREY), GREY, "tif"))
    assert "Samples/Pixel: 1" in grey and "min-is-black" in grey
    grey_alpha = tiff_tags(convert_file(tmp_path, picture(3, 2, GREY_ALPHA), GREY_ALPHA, "tif"))
    assert "Samples/Pixel: 2" in grey_alpha and "min-is-black" in grey_alpha


# --- outputs: standard output, pipes, failures -----------------------------------------------------------

ALL_WORDS = ["rgb", "icon", "bw", "tga", "yuv", "yuvs", "ppm", "ost", "bmp", "rla", "tif", "tiff", "jpg", "png",
             "pxb", "cin", "gif", "lff", "pic"]


@pytest.mark.parametrize("word", ALL_WORDS)
def test_standard_output_matches_the_file(tmp_path, word):
    data = native(picture(23, 5, RGBA), RGBA)
    src = tmp_path / "in.iff"
    src.write_bytes(data)
    to_file = tmp_path / "f.out"
    assert trasko("-t", word, src, to_file).returncode == 0
    piped = trasko("-t", word, stdin=data)
    assert piped.returncode == 0, piped.stderr
    expected = to_file.read_bytes()
    if word == "rgb" or word == "icon" or word == "bw":
        # The image name field holds the output name.
        assert piped.stdout[:24] == expected[:24] and piped.stdout[104:] == expected[104:]
    elif word == "rla":
        assert piped.stdout[:144] == expected[:144] and piped.stdout[272:] == expected[272:]
    elif word == "cin":
        # The file name fields hold the input name.
        for start, end in ((0, 32), (132, 720), (820, len(expected))):
            assert piped.stdout[start:end] == expected[start:end]
    else:
        assert piped.stdout == expected


@pytest.mark.parametrize("word", ["tga", "tif", "rla", "png", "rgb"])
def test_pipe_output(tmp_path, word):
    src = tmp_path / "in.iff"
    src.write_bytes(native(picture(8, 3, RGB), RGB))
    target = tmp_path / "piped.out"
    result = trasko("-t", word, src, "|cat > %s" % target)
    assert result.returncode == 0, result.stderr
    direct = tmp_path / "direct.out"
    trasko("-t", word, src, direct)
    a, b = target.read_bytes(), direct.read_bytes()
    if word in ("rgb", "rla"):
        assert len(a) == len(b) and a[:24] == b[:24]
    else:
        assert a == b


@pytest.mark.parametrize("word", ALL_WORDS)
def test_unopenable_output_is_reported_and_counted(tmp_path, word):
    src = tmp_path / "in.iff"
    src.write_bytes(native(picture(4, 2, RGB), RGB))
    bad = tmp_path / "missing" / "out"
    result = trasko("-v", "-t", word, src, bad)
    assert result.returncode == 1
    report, summary = result.stderr.rsplit(b"\n", 2)[:2]
    assert b"out" in report
    assert summary == b"0 image converted, 1 error"
    assert not bad.exists()


def test_failed_row_read_ends_the_writer_and_the_next_frame_converts(tmp_path):
    good = native(picture(64, 130, RGB), RGB)
    # Frame 1 is cut inside its tiles; frame 2 is whole.
    (tmp_path / "in.1.iff").write_bytes(good[:len(good) - 5000])
    (tmp_path / "in.2.iff").write_bytes(good)
    result = trasko("-v", "-r", "1-2", tmp_path / "in.@.iff", tmp_path / "out.@.bmp")
    assert result.returncode == 1
    assert b"trasko : conversion of in.1.iff aborted on error" in result.stderr
    assert result.stderr.endswith(b"1 image converted, 1 error\n")
    assert not (tmp_path / "out.1.bmp").exists()
    with Image.open(tmp_path / "out.2.bmp") as image:
        assert pillow_rows(image, "RGB") == expect(picture(64, 130, RGB), "RGB")
    rla = trasko("-r", "1-2", tmp_path / "in.@.iff", tmp_path / "out.@.rla")
    assert b"aborted on error" in rla.stderr
    assert not (tmp_path / "out.1.rla").exists() and (tmp_path / "out.2.rla").exists()


def test_jpeg_row_failure_is_reported_with_the_input_name(tmp_path):
    good = native(picture(64, 130, RGB), RGB)
    src = tmp_path / "cut.iff"
    src.write_bytes(good[:len(good) - 5000])
    result = trasko(src, tmp_path / "cut.jpg")
    assert result.returncode == 1
    assert result.stderr.startswith(b"trasko, file cut.iff : (")
    assert not (tmp_path / "cut.jpg").exists()


@pytest.mark.parametrize("word", ALL_WORDS)
def test_widest_picture(tmp_path, word):
    rows = [[(x & 255, x >> 7, 9, 255) for x in range(32768)]]
    src = tmp_path / "wide.iff"
    src.write_bytes(native(rows, RGBA))
    result = trasko("-t", word, src, tmp_path / "wide.out")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "wide.out").stat().st_size > 0
    if word in ("tga", "png", "tif", "bmp"):
        with Image.open(tmp_path / "wide.out") as image:
            assert image.size == (32768, 1)
            assert image.convert("RGB").getpixel((32767, 0)) == (255, 255, 9)


@pytest.mark.parametrize("width,height,depth", [(1100, 700, 1), (700, 420, 2)], ids=["8bit", "16bit"])
def test_png_larger_than_one_compressed_strip(tmp_path, width, height, depth):
    # Over 2 MiB of filtered rows: the picture is compressed in several strips joined into one stream.
    rows = picture(width, height, RGBA, depth=depth, seed=7)
    out = convert_file(tmp_path, rows, RGBA, "png", depth=depth)
    with Image.open(out) as image:
        assert image.size == (width, height)
    raw = magick(out, "-depth", str(8 * depth), "-endian", "MSB", "rgba:-")
    values = struct.unpack(">%d%s" % (len(raw) // depth, "B" if depth == 1 else "H"), raw)
    assert values == tuple(v for row in straight(rows, 255 if depth == 1 else 65535) for p in row for v in p)
