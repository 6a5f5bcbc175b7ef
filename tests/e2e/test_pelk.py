"""pelk end to end: foreign pictures made by Pillow and ImageMagick become native images with the same pixels."""
import os
import struct
import subprocess

import pytest
from PIL import Image

PELK = os.path.join(os.environ.get("FL_BIN", "../../build/bin"), "pelk")


# ---- an independent reader of the native image (container walk, "None" and "RLE" tiles) ----

def parse_native(data):
    """Returns (header dict, rows top first of pixel tuples: (R, G, B[, A]) for colour, (Y[, A]) for grey)."""
    pos, header, tiles = 0, None, []
    assert data[:4] == b"FOR4" and data[8:12] == b"CIMG", data[:16]
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        pos += 8
        if cid in (b"FOR4", b"FOR8"):
            pos += 4  # the group type; its members follow
            continue
        assert size < 0x80000000, cid
        body = data[pos:pos + size]
        pos += (size + 3) & ~3
        if cid == b"TBHD":
            w, h, p, q, flags, bpc1, tiles_n, comp, ox, oy = struct.unpack(">IIHHIHHIII", body[:32])
            header = dict(width=w, height=h, channels=flags, bytes=bpc1 + 1, tiles=tiles_n, compression=comp,
                          origin=(ox, oy))
        elif cid == b"RGBA":
            tiles.append(body)
    assert header, "no TBHD"
    w, h, nb = header["width"], header["height"], header["bytes"]
    colour, alpha = header["channels"] & 1, header["channels"] & 2
    coded = (["A"] if alpha else []) + (["B", "G", "R"] if colour else ["G"])
    out_order = (["R", "G", "B"] if colour else ["G"]) + (["A"] if alpha else [])
    rows = [[None] * w for _ in range(h)]
    assert len(tiles) == header["tiles"]
    for t in tiles:
        x1, y1, x2, y2 = struct.unpack(">HHHH", t[:8])
        tw, th = x2 - x1 + 1, y2 - y1 + 1
        n = tw * th
        raw_size = n * len(coded) * nb
        payload = t[8:]
        values = {c: [0] * n for c in coded}
        if len(payload) == raw_size:
            step = len(coded) * nb
            for i in range(n):
                for k, c in enumerate(coded):
                    off = i * step + k * nb
                    values[c][i] = int.from_bytes(payload[off:off + nb], "big")
        else:
            assert header["compression"] == 1, "only None and RLE tiles are expected"
            p = 0
            for plane in range(nb - 1, -1, -1):
                for c in coded:
                    got = []
                    while len(got) < n:
                        hb = payload[p]
                        cnt = (hb & 0x7F) + 1
                        if hb & 0x80:
                            got += [payload[p + 1]] * cnt
                            p += 2
                        else:
                            got += list(payload[p + 1:p + 1 + cnt])
                            p += 1 + cnt
                    assert len(got) == n
                    for i in range(n):
                        values[c][i] |= got[i] << (8 * plane)
        for i in range(n):
            x, y = x1 + i % tw, y1 + i // tw
            rows[h - 1 - y][x] = tuple(values[c][i] for c in out_order)
    return header, rows


def run_pelk(args, stdin=None):
    return subprocess.run([PELK] + args, input=stdin, capture_output=True, timeout=120)


def convert_file(path):
    r = run_pelk(["-s", str(path), "stdout"])
    assert r.returncode == 0, r.stderr.decode()
    assert r.stderr == b""
    return parse_native(r.stdout)


def pillow_rows(im, mode):
    im = im.convert(mode)
    px = list(im.getdata())
    if mode in ("L", "I"):
        px = [(v,) for v in px]
    return [px[y * im.width:(y + 1) * im.width] for y in range(im.height)]


def max_difference(a, b):
    return max(abs(p - q) for ra, rb in zip(a, b) for pa, pb in zip(ra, rb) for p, q in zip(pa, pb))


def gradient(mode, w=37, h=23):
    """A picture whose every pixel differs, with flat stretches for the run-length coders."""
    im = Image.new("RGBA", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            flat = x > w // 2
            px[x, y] = (0 if flat else (x * 7) % 256, (y * 11) % 256, 200 if flat else (x * y) % 256,
                        (x * 5 + y * 3) % 256)
    return (im if "A" in mode else im.convert("RGB")).convert(mode)


# ---- Pillow fixtures against Pillow's own decoding ----

PILLOW_CASES = [
    # name, mode made, save options, expected native mode (Pillow mode for comparison), channel flags, tolerance
    ("png_rgb", "RGB", "png", {}, "RGB", 1, 0),
    ("png_rgba", "RGBA", "png", {}, "RGBA", 3, 0),
    ("png_grey", "L", "png", {}, "L", 0, 0),
    ("png_grey_alpha", "LA", "png", {}, "LA", 2, 0),
    ("png_palette", "P", "png", {}, "RGB", 1, 0),
    ("png_interlaced", "RGB", "png", {"interlace": 1}, "RGB", 1, 0),
    ("jpeg_colour", "RGB", "jpeg", {"quality": 90}, "RGB", 1, 2),
    ("jpeg_grey", "L", "jpeg", {"quality": 90}, "L", 0, 2),
    ("tiff_rgb", "RGB", "tiff", {}, "RGB", 1, 0),
    ("tiff_rgba_lzw", "RGBA", "tiff", {"compression": "tiff_lzw"}, "RGBA", 3, 0),
    ("tiff_grey_deflate", "L", "tiff", {"compression": "tiff_adobe_deflate"}, "L", 0, 0),
    ("tiff_palette", "P", "tiff", {}, "RGB", 1, 0),
    ("gif", "P", "gif", {}, "RGB", 1, 0),
    ("tga_rgb", "RGB", "tga", {}, "RGB", 1, 0),
    ("tga_rgba_rle", "RGBA", "tga", {"compression": "tga_rle"}, "RGBA", 3, 0),
    ("tga_grey_rle", "L", "tga", {"compression": "tga_rle"}, "L", 0, 0),
    ("bmp_rgb", "RGB", "bmp", {}, "RGB", 1, 0),
    ("bmp_palette", "P", "bmp", {}, "RGB", 1, 0),
    ("bmp_bilevel", "1", "bmp", {}, "RGB", 1, 0),
    ("ppm_rgb", "RGB", "ppm", {}, "RGB", 1, 0),
    ("pgm_grey", "L", "ppm", {}, "L", 0, 0),
    ("sgi_rgb", "RGB", "sgi", {}, "RGB", 1, 0),
    ("sgi_rgba", "RGBA", "sgi", {}, "RGBA", 3, 0),
    ("sgi_grey", "L", "sgi", {}, "L", 0, 0),
]


@pytest.mark.parametrize("name,mode,fmt,opts,cmp_mode,flags,tol", PILLOW_CASES, ids=[c[0] for c in PILLOW_CASES])
def test_pillow_pictures_convert_to_the_same_pixels(tmp_path, name, mode, fmt, opts, cmp_mode, flags, tol):
    path = tmp_path / f"{name}.{fmt}"
    gradient(mode).save(path, format=fmt.upper() if fmt != "jpeg" else "JPEG", **opts)
    header, rows = convert_file(path)
    assert header["channels"] == flags
    assert header["bytes"] == 1
    with Image.open(path) as im:
        expected = pillow_rows(im, cmp_mode)
    assert (header["width"], header["height"]) == (37, 23)
    assert max_difference(rows, expected) <= tol


def test_gif_transparency_becomes_alpha(tmp_path):
    im = gradient("RGB").quantize(16)
    path = tmp_path / "t.gif"
    im.save(path, transparency=3)
    header, rows = convert_file(path)
    assert header["channels"] == 3
    with Image.open(path) as src:
        expected = pillow_rows(src, "RGBA")
    # Only the visible pixels carry a defined colour.
    for ra, rb in zip(rows, expected):
        for pa, pb in zip(ra, rb):
            assert pa[3] == pb[3]
            if pb[3]:
                assert pa == pb


def test_sixteen_bit_grey_stays_sixteen_bit(tmp_path):
    im = Image.new("I;16", (9, 5))
    im.putdata([(i * 7919) % 65536 for i in range(45)])
    for fmt in ("png", "tiff"):
        path = tmp_path / f"deep.{fmt}"
        im.save(path)
        header, rows = convert_file(path)
        assert (header["bytes"], header["channels"]) == (2, 0), fmt
        assert [v for r in rows for (v,) in r] == [(i * 7919) % 65536 for i in range(45)], fmt


# ---- ImageMagick fixtures against ImageMagick's decoding ----

def magick_rows(path, channels, depth):
    raw = subprocess.run(["convert", str(path), "-depth", str(depth), "-endian", "MSB", channels.lower() + ":-"],
                         capture_output=True, check=True).stdout
    nb, nc = depth // 8, len(channels)
    vals = [int.from_bytes(raw[i:i + nb], "big") for i in range(0, len(raw), nb)]
    return [tuple(vals[i:i + nc]) for i in range(0, len(vals), nc)]


def deep_source(path, alpha):
    """A 16-bit picture (PAM) whose samples are not 8-bit values widened, so that tools keep 16 bits."""
    w, h, depth = 37, 23, 4 if alpha else 3
    body = bytearray()
    for y in range(h):
        for x in range(w):
            for c in range(depth):
                body += struct.pack(">H", (x * 1777 + y * 911 + c * 3001) % 65536)
    tupl = "RGB_ALPHA" if alpha else "RGB"
    path.write_bytes(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL 65535\nTUPLTYPE {tupl}\nENDHDR\n".encode()
                     + bytes(body))


MAGICK_CASES = [
    # name, file, convert options, channels for comparison, depth, native flags
    ("png16_rgb", "png", [], "RGB", 16, 1),
    ("png16_rgba", "png", [], "RGBA", 16, 3),
    ("tiff16_tiled_lzw", "tif", ["-compress", "lzw", "-define", "tiff:tile-geometry=16x16"], "RGB", 16, 1),
    ("tiff8_rgba_tiled", "tif", ["-define", "tiff:tile-geometry=16x16"], "RGBA", 8, 3),
    ("tga_rle", "tga", ["-compress", "rle"], "RGB", 8, 1),
    ("bmp_rle8", "bmp", ["-colors", "16", "-compress", "rle", "-type", "palette", "BMP3:"], "RGB", 8, 1),
    ("bmp_rgba", "bmp", [], "RGBA", 8, 3),
    ("ppm_text", "ppm", ["-compress", "none"], "RGB", 8, 1),
    ("ppm16", "ppm", [], "RGB", 16, 1),
    ("sgi_rle", "sgi", ["-compress", "rle"], "RGB", 8, 1),
    ("sgi16_rle", "sgi", ["-compress", "rle"], "RGB", 16, 1),
    ("jpeg", "jpg", ["-quality", "85"], "RGB", 8, 1),
    ("gif", "gif", [], "RGB", 8, 1),
]


@pytest.mark.parametrize("name,ext,opts,channels,depth,flags", MAGICK_CASES, ids=[c[0] for c in MAGICK_CASES])
def test_imagemagick_pictures_convert_to_the_same_pixels(tmp_path, name, ext, opts, channels, depth, flags):
    if depth == 16:
        src = tmp_path / "src.pam"
        deep_source(src, "A" in channels)
    else:
        src = tmp_path / "src.png"
        gradient("RGBA" if "A" in channels else "RGB").save(src)
    path = tmp_path / f"{name}.{ext}"
    fmt_prefix = [o for o in opts if o.endswith(":")]
    opts = [o for o in opts if not o.endswith(":")]
    subprocess.run(["convert", str(src)] + opts + [(fmt_prefix[0] if fmt_prefix else "") + str(path)], check=True)
    header, rows = convert_file(path)
    assert header["channels"] == flags
    assert header["bytes"] == depth // 8
    got = [p for r in rows for p in r]
    if ext == "tga":
        # This ImageMagick stores the top row first but marks the file bottom-up, and reads it back the same
        # way; Pillow follows the mark, as we do.
        with Image.open(path) as im:
            expected = [p for r in pillow_rows(im, channels) for p in r]
    else:
        expected = magick_rows(path, channels, depth)
    tol = 2 if ext == "jpg" else 0
    assert len(got) == len(expected)
    assert max(abs(a - b) for pa, pb in zip(got, expected) for a, b in zip(pa, pb)) <= tol


# ---- command lines, hints and failures ----

def test_every_command_line_form_gives_the_same_image(tmp_path):
    path = tmp_path / "pic.tga"
    gradient("RGB").save(path)
    data = path.read_bytes()
    ref = convert_file(path)
    for args, stdin in ((["-s"], None), (["-s", "f", "0001.tga"], data), (["-f", "tga"], data), ([str(path)], None),
                        (["-s", str(path), "stdout"], None)):
        r = run_pelk(args, stdin=stdin if stdin is not None else (data if args == ["-s"] else None))
        assert r.returncode == 0, (args, r.stderr)
        assert parse_native(r.stdout) == ref, args


def test_targa_without_hint_is_found_by_its_header_and_keeps_its_origin(tmp_path):
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 5, 0, 7, 0, 1, 0, 1, 0, 24, 0])
    r = run_pelk(["-s"], stdin=header + bytes([10, 20, 30]))
    assert r.returncode == 0, r.stderr
    h, rows = parse_native(r.stdout)
    assert h["origin"] == (5, 7)
    assert rows == [[(30, 20, 10)]]


@pytest.mark.parametrize("args", [["-x"], ["-f"], ["-f", "doc"], ["-s", "a", "b"], [], ["a.png", "b.png"]])
def test_bad_command_lines_get_usage_and_no_image(args):
    r = run_pelk(args, stdin=b"")
    assert r.returncode == 2
    assert r.stdout == b""
    assert b"usage: pelk" in r.stderr


def test_cmyk_jpeg_is_refused_with_a_message(tmp_path):
    path = tmp_path / "print.jpg"
    gradient("RGB").convert("CMYK").save(path)
    r = run_pelk(["-s", str(path), "stdout"])
    assert r.returncode == 1
    assert r.stdout == b""
    assert b"CMYK JPEG images are not supported" in r.stderr


def test_failures_write_no_image_and_name_the_file(tmp_path):
    good = tmp_path / "good.png"
    gradient("RGB").save(good)
    cut = tmp_path / "cut.png"
    cut.write_bytes(good.read_bytes()[:-20])
    unknown = tmp_path / "notes.txt"
    unknown.write_bytes(b"just words, no picture")
    cases = [(["-s", str(cut), "stdout"], str(cut)), (["-s", str(unknown), "stdout"], "unknown image format"),
             (["-s", str(tmp_path / "missing.png"), "stdout"], "No such file"), (["-f", "tga"], "stdin")]
    for args, text in cases:
        r = run_pelk(args, stdin=b"\x00\x00\x02" if args[0] == "-f" else None)
        assert r.returncode == 1, args
        assert r.stdout == b"", args
        assert text.encode() in r.stderr, (args, r.stderr)


# ---- round trips through trasko's writers: native -> format -> native ----

TRASKO = os.path.join(os.path.dirname(PELK), "trasko")
needs_trasko = pytest.mark.skipif(not os.path.exists(TRASKO), reason="trasko is not built")

# ext: (keeps alpha: "yes", "no" or "always" (written opaque when the source has none), keeps grey (True, False
# or "opaque": only without alpha), keeps 16 bits)
LOSSLESS = {
    "tga": ("yes", "opaque", False), "vst": ("yes", "opaque", False), "rgb": ("yes", False, True),
    "icon": ("always", False, False), "bw": ("yes", True, True), "ppm": ("no", False, False),
    "ost": ("no", False, False), "bmp": ("no", False, False), "rla": ("yes", False, True),
    "pxb": ("always", False, False), "lff": ("always", False, False), "pri": ("always", False, False),
    "pic": ("yes", False, False), "tif": ("yes", True, True),
}
# Formats that hold straight colour; the others get a straight source's colour multiplied by its alpha.
STRAIGHT = ("tga", "vst")


def associated(p, full):
    """Straight colour times alpha, rounded to nearest, as the native format holds it."""
    a = p[3]
    return tuple((2 * v * a + full) // (2 * full) for v in p[:3]) + (a,)


def native_of(tmp_path, name, picture_path):
    out = tmp_path / name
    r = run_pelk(["-s", str(picture_path), "stdout"])
    assert r.returncode == 0, r.stderr
    out.write_bytes(r.stdout)
    return out, parse_native(r.stdout)


def round_trip(tmp_path, src_iff, ext):
    dst = tmp_path / f"out.{ext}"
    r = subprocess.run([TRASKO, str(src_iff), str(dst)], capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    back = run_pelk(["-s", str(dst), "stdout"])
    assert back.returncode == 0, back.stderr
    return parse_native(back.stdout)


def as_rgba(p, header):
    colour = header["channels"] & 1
    full = 65535 if header["bytes"] == 2 else 255
    rgb = p[:3] if colour else (p[0],) * 3
    a = p[-1] if header["channels"] & 2 else full
    return rgb + (a,)


def sixteen_bit_source(tmp_path, alpha):
    pam = tmp_path / "deep.pam"
    deep_source(pam, alpha)
    png = tmp_path / "deep.png"
    subprocess.run(["convert", str(pam), str(png)], check=True)
    return png


@needs_trasko
@pytest.mark.parametrize("ext", sorted(LOSSLESS))
@pytest.mark.parametrize("mode", ["RGBA", "RGB", "L", "LA", "deep", "deep_alpha"])
def test_lossless_writers_round_trip_pixel_for_pixel(tmp_path, ext, mode):
    alpha_rule, keeps_grey, keeps_deep = LOSSLESS[ext]
    if mode.startswith("deep"):
        picture = sixteen_bit_source(tmp_path, mode == "deep_alpha")
    else:
        picture = tmp_path / "src.png"
        gradient(mode).save(picture)
    if ext == "bw" and mode in ("RGBA", "RGB", "deep", "deep_alpha"):
        pytest.skip("the grey variant turns colour into luminance")
    src_iff, (hs, rs) = native_of(tmp_path, "src.iff", picture)
    h, rows = round_trip(tmp_path, src_iff, ext)
    assert (h["width"], h["height"]) == (hs["width"], hs["height"])
    src_alpha, src_grey = bool(hs["channels"] & 2), not hs["channels"] & 1
    assert bool(h["channels"] & 2) == (alpha_rule == "always" or (alpha_rule == "yes" and src_alpha))
    if src_grey and (keeps_grey is True or (keeps_grey == "opaque" and not src_alpha)):
        assert not h["channels"] & 1
    deep = hs["bytes"] == 2
    assert h["bytes"] == (2 if deep and keeps_deep else 1)
    for ra, rb in zip(rows, rs):
        for pa, pb in zip(ra, rb):
            got, want = as_rgba(pa, h), as_rgba(pb, hs)
            if deep and not keeps_deep:
                want = tuple(v >> 8 for v in want)
            if src_alpha and ext not in STRAIGHT:
                want = associated(want, 65535 if deep and keeps_deep else 255)
            if alpha_rule == "no":
                got, want = got[:3], want[:3]
            assert got == want


def smooth_source(tmp_path, mode="RGB"):
    im = Image.new("RGB", (96, 64))
    im.putdata([(x * 2 + 40, y * 3 + 20, 180 - x) for y in range(64) for x in range(96)])
    path = tmp_path / "smooth.png"
    im.convert(mode).save(path)
    return path


# ext: (largest difference allowed on an 8-bit R, G and B sample, largest mean difference). GIF has a fixed 3-3-2
# colour cube: at most one step, 36 for R and G and 85 for B.
LOSSY = {"jpg": ((12, 12, 12), 1.5), "jpeg": ((12, 12, 12), 1.5), "gif": ((36, 36, 85), 24.0),
         "cin": ((1, 1, 1), 1.0)}


@needs_trasko
@pytest.mark.parametrize("ext", sorted(LOSSY))
def test_lossy_writers_round_trip_within_tolerance(tmp_path, ext):
    src_iff, (hs, rs) = native_of(tmp_path, "src.iff", smooth_source(tmp_path))
    h, rows = round_trip(tmp_path, src_iff, ext)
    assert (h["width"], h["height"]) == (hs["width"], hs["height"])
    shift = 8 if h["bytes"] == 2 else 0
    most, mean = LOSSY[ext]
    total = count = 0
    for ra, rb in zip(rows, rs):
        for pa, pb in zip(ra, rb):
            for c, (a, b) in enumerate(zip(as_rgba(pa, h)[:3], as_rgba(pb, hs)[:3])):
                d = abs(((a + (128 if shift else 0)) >> shift) - b)
                assert d <= most[c], (pa, pb)
                total, count = total + d, count + 1
    assert total / count <= mean


@needs_trasko
@pytest.mark.parametrize("ext", ["gif", "jpg"])
def test_grey_lossy_writers_keep_grey(tmp_path, ext):
    src_iff, (hs, rs) = native_of(tmp_path, "src.iff", smooth_source(tmp_path, "L"))
    h, rows = round_trip(tmp_path, src_iff, ext)
    diffs = [abs(as_rgba(pa, h)[0] - pb[0]) for ra, rb in zip(rows, rs) for pa, pb in zip(ra, rb)]
    assert max(diffs) <= (0 if ext == "gif" else 4)  # GIF's grey palette is a full ramp


@needs_trasko
@pytest.mark.parametrize("video,lines", [("NTSC", 486), ("PAL", 576)])
def test_yuv_round_trip_within_tolerance(tmp_path, video, lines):
    src_iff, (hs, rs) = native_of(tmp_path, "src.iff", smooth_source(tmp_path))
    dst = tmp_path / "out.yuv"
    r = subprocess.run([TRASKO, "-V", video, str(src_iff), str(dst)], capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert dst.stat().st_size == 1440 * lines
    back = run_pelk(["-s", str(dst), "stdout"])
    assert back.returncode == 0, back.stderr
    h, rows = parse_native(back.stdout)
    assert (h["width"], h["height"]) == (720, lines)
    w, ht = hs["width"], hs["height"]
    bottom = lines - 1 - (lines - ht) // 2
    top, left = bottom - ht + 1, (720 - w) // 2 & ~1
    # The writer's chroma filter reaches one pixel into the black margin: the two outer columns on each side
    # take some of it, so they are left out.
    diffs = [abs(a - b) for y in range(ht) for x in range(2, w - 2)
             for a, b in zip(rows[top + y][left + x], rs[y][x])]
    assert max(diffs) <= 4
    assert sum(diffs) / len(diffs) <= 1.0
    assert rows[0][0] == (0, 0, 0)  # the frame outside the picture is black
