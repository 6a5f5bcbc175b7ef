#!/usr/bin/python3
"""Seeds for pelk's reader fuzz targets: small valid files of each format in the variants its reader handles.

Usage: make_seeds.py OUT_DIR [TRASKO]. Writes OUT_DIR/fuzz_pelk_<format>/<variant>.<ext>. Pillow and
ImageMagick make the formats they write; RLA variants our writer never makes are built here from the format's
description; Softimage PIC, PRISMS LFF, PXB and Ostra come from TRASKO (the converter) when it is given."""
import array
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

W, H = 13, 7  # small, odd sizes: partial tiles, padding and last-packet cases


def picture(mode):
    base = Image.new("RGBA", (W, H))
    base.putdata([((x * 37 + y * 11) % 256, (x * 5 + y * 60) % 256, (x * y * 9) % 256, (x * 20 + y * 3) % 256)
                  for y in range(H) for x in range(W)])
    if mode == "P":
        return base.convert("RGB").quantize(16)
    if mode == "I;16":
        deep = Image.new("I;16", (W, H))
        deep.putdata([(x * 4099 + y * 977) % 65536 for y in range(H) for x in range(W)])
        return deep
    return base.convert(mode)


def pillow(fmt, mode, **opts):
    buf = io.BytesIO()
    picture(mode).save(buf, fmt, **opts)
    return buf.getvalue()


def magick(ext, *opts, prefix="", src_mode="RGBA", depth16=False):
    """A file made by ImageMagick's convert from our small picture (optionally widened to 16 bits); prefix
    names ImageMagick's coder when the extension does not (e.g. "BMP3:")."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.png")
        picture(src_mode).save(src)
        dst = os.path.join(tmp, "out." + ext)
        pre = ["-depth", "16", "-evaluate", "multiply", "1.0001"] if depth16 else []
        r = subprocess.run(["convert", src, *pre, *opts, prefix + dst], capture_output=True)
        if r.returncode != 0 or not os.path.exists(dst):
            return None
        with open(dst, "rb") as f:
            return f.read()


def rla(bits, matte_bits, colour_type=0, matte_type=0, plain_float=False, float_order="<"):
    """An RLA built from the format's description: big-endian numbers, byte planes most significant first;
    plain float values in the byte order given (little-endian, or big-endian as old files have them)."""
    def planes_of(b):
        return 4 if b == 32 else (b + 7) // 8

    def block(values, b, t):
        n = planes_of(b)
        if b == 32:
            words = [struct.unpack(">I", struct.pack(">f", v / 255.0))[0] for v in values]
        else:
            words = [v * ((1 << b) - 1) // 255 for v in values]
        if plain_float and b == 32:
            data = b"".join(struct.pack(float_order + "I", w) for w in words)
        else:
            data = b""
            for p in range(n):
                plane = bytes((w >> (8 * (n - 1 - p))) & 0xFF for w in words)
                for i in range(0, len(plane), 128):
                    part = plane[i:i + 128]
                    data += struct.pack("b", -len(part)) + part
        return struct.pack(">H", len(data)) + data

    img = picture("RGBA")
    header = bytearray(740)
    struct.pack_into(">4H", header, 0, 0, W - 1, 0, H - 1)
    struct.pack_into(">4H", header, 8, 0, W - 1, 0, H - 1)
    struct.pack_into(">HHHH", header, 18, colour_type, 3, 1 if matte_bits else 0, 0)
    struct.pack_into(">HHH", header, 658, bits, matte_type, matte_bits or bits)
    rows, offsets = b"", []
    base = 740 + 4 * H
    for y in range(H - 1, -1, -1):
        offsets.append(base + len(rows))
        px = [img.getpixel((x, y)) for x in range(W)]
        for c in range(3):
            rows += block([p[c] for p in px], bits, colour_type)
        if matte_bits:
            rows += block([p[3] for p in px], matte_bits, matte_type)
    return bytes(header) + struct.pack(">%dI" % H, *offsets) + rows


def exr(compression="zip", tiled=False, channels="RGBA", float_type=False, window=None, parts=1):
    """An OpenEXR file written by the OpenEXR library (through OpenImageIO, which uses it)."""
    try:
        import OpenImageIO as oiio
    except ImportError:
        return None
    spec = oiio.ImageSpec(W, H, len(channels), oiio.FLOAT if float_type else oiio.HALF)
    spec.channelnames = tuple(channels)
    spec.attribute("compression", compression)
    if tiled:
        spec.tile_width = spec.tile_height = 8
    if window:
        spec.x, spec.y, spec.full_x, spec.full_y, spec.full_width, spec.full_height = window
    values = [((x + 1) / W * 1.5, (y + 1) / H, 0.25, x / W) for y in range(H) for x in range(W)]
    flat = array.array("f", [v for px in values for v in (px + (2.0,) * len(channels))[:len(channels)]])
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "seed.exr")
        out = oiio.ImageOutput.create(path)
        if not (out.open(path, tuple([spec] * parts)) if parts > 1 else out.open(path, spec)):
            return None
        out.write_image(flat)
        for _ in range(parts - 1):
            out.open(path, spec, "AppendSubimage")
            out.write_image(flat)
        out.close()
        return open(path, "rb").read()


def exr_layout(channels, views=None, sampling=None):
    """Channel layouts OpenImageIO does not write (luminance/chroma, views), written byte by byte."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
    import exr_files
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "seed.exr")
        exr_files.write(path, [(c, exr_files.HALF) + (sampling or {}).get(c, (1, 1)) for c in channels],
                        lambda n, x, y: 0.1 + (x + y) / 20, (0, 0, 7, 5), views=views)
        return open(path, "rb").read()


def from_trasko(trasko, ext, mode):
    if not trasko:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "src.png"), os.path.join(tmp, "out." + ext)
        picture(mode).save(src)
        r = subprocess.run([trasko, src, dst], capture_output=True, timeout=60)
        if r.returncode != 0 or not os.path.exists(dst):
            return None
        with open(dst, "rb") as f:
            return f.read()


def seeds(trasko):
    yield "png", "rgb.png", pillow("PNG", "RGB")
    yield "png", "rgba.png", pillow("PNG", "RGBA")
    yield "png", "grey.png", pillow("PNG", "L")
    yield "png", "grey_alpha.png", pillow("PNG", "LA")
    yield "png", "bilevel.png", pillow("PNG", "1")
    yield "png", "palette_trns.png", pillow("PNG", "P", transparency=0)
    yield "png", "grey16.png", pillow("PNG", "I;16")
    yield "png", "interlaced.png", magick("png", "-interlace", "PNG")
    yield "png", "rgba16.png", magick("png", depth16=True)
    yield "png", "grey4.png", magick("png", "-colorspace", "gray", "-depth", "4", src_mode="L")
    yield "jpeg", "baseline.jpg", pillow("JPEG", "RGB", quality=80)
    yield "jpeg", "grey.jpg", pillow("JPEG", "L")
    yield "jpeg", "progressive.jpg", pillow("JPEG", "RGB", progressive=True)
    yield "jpeg", "444.jpg", pillow("JPEG", "RGB", subsampling=0)
    yield "jpeg", "restart.jpg", magick("jpg", "-define", "jpeg:restart-interval=1")
    yield "jpeg", "cmyk.jpg", pillow("JPEG", "CMYK")
    yield "tiff", "raw.tif", pillow("TIFF", "RGB")
    yield "tiff", "lzw_rgba.tif", pillow("TIFF", "RGBA", compression="tiff_lzw")
    yield "tiff", "deflate_grey.tif", pillow("TIFF", "L", compression="tiff_adobe_deflate")
    yield "tiff", "packbits.tif", pillow("TIFF", "RGB", compression="packbits")
    yield "tiff", "group4.tif", pillow("TIFF", "1", compression="group4")
    yield "tiff", "palette.tif", pillow("TIFF", "P")
    yield "tiff", "jpeg.tif", pillow("TIFF", "RGB", compression="jpeg")
    yield "tiff", "rgb16.tif", magick("tif", depth16=True, src_mode="RGB")
    yield "tiff", "tiled.tif", magick("tif", "-define", "tiff:tile-geometry=16x16")
    yield "tiff", "planar.tif", magick("tif", "-interlace", "plane")
    yield "tiff", "float.tif", magick("tif", "-define", "quantum:format=floating-point", "-depth", "32")
    yield "tiff", "int32.tif", magick("tif", "-depth", "32")
    yield "tiff", "grey12.tif", magick("tif", "-colorspace", "gray", "-depth", "12", src_mode="L")
    yield "tiff", "grey4.tif", magick("tif", "-colorspace", "gray", "-depth", "4", src_mode="L")
    yield "tiff", "rgb10.tif", magick("tif", "-depth", "10", src_mode="RGB")
    yield "tiff", "orientation.tif", magick("tif", "-orient", "bottom-right", src_mode="RGB")
    yield "tiff", "predictor.tif", magick("tif", "-compress", "lzw", "-define", "tiff:predictor=2")
    yield "gif", "plain.gif", pillow("GIF", "P")
    yield "gif", "transparent.gif", pillow("GIF", "P", transparency=1)
    yield "gif", "interlaced.gif", magick("gif", "-interlace", "GIF", src_mode="RGB")
    yield "bmp", "bgr24.bmp", pillow("BMP", "RGB")
    yield "bmp", "palette8.bmp", pillow("BMP", "P")
    yield "bmp", "bilevel.bmp", pillow("BMP", "1")
    yield "bmp", "rle8.bmp", magick("bmp", "-colors", "16", "-type", "palette", "-compress", "rle", prefix="BMP3:")
    yield "bmp", "palette4.bmp", magick("bmp", "-colors", "8", "-type", "palette", prefix="BMP3:")
    yield "bmp", "rgba_v5.bmp", magick("bmp")
    yield "bmp", "rgb565.bmp", magick("bmp", "-define", "bmp:subtype=RGB565", src_mode="RGB")
    yield "bmp", "os2.bmp", magick("bmp", prefix="BMP2:", src_mode="RGB")
    yield "tga", "rgb.tga", pillow("TGA", "RGB")
    yield "tga", "rgba_rle.tga", pillow("TGA", "RGBA", compression="tga_rle")
    yield "tga", "grey.tga", pillow("TGA", "L")
    yield "tga", "palette.tga", pillow("TGA", "P")
    yield "tga", "magick_rle.tga", magick("tga", "-compress", "rle")
    yield "ppm", "p6.ppm", pillow("PPM", "RGB")
    yield "ppm", "p5.pgm", pillow("PPM", "L")
    yield "ppm", "p4.pbm", pillow("PPM", "1")
    yield "ppm", "p3.ppm", magick("ppm", "-compress", "none", src_mode="RGB")
    yield "ppm", "p2.pgm", magick("pgm", "-compress", "none", src_mode="L")
    yield "ppm", "p1.pbm", magick("pbm", "-compress", "none", src_mode="L")
    yield "ppm", "p6_16.ppm", magick("ppm", depth16=True, src_mode="RGB")
    yield "rgb", "rgb.sgi", pillow("SGI", "RGB")
    yield "rgb", "rgba.sgi", pillow("SGI", "RGBA")
    yield "rgb", "grey.sgi", pillow("SGI", "L")
    yield "rgb", "rle.sgi", magick("sgi", "-compress", "rle")
    yield "rgb", "rle16.sgi", magick("sgi", "-compress", "rle", depth16=True)
    yield "cineon", "film.cin", magick("cin", "-depth", "10", src_mode="RGB")
    yield "yuv", "ntsc.yuv", magick("yuv", "-resize", "720x486!", prefix="UYVY:", src_mode="RGB")
    yield "rla", "rgb8.rla", rla(8, 0)
    yield "rla", "rgba16.rla", rla(16, 16)
    yield "rla", "rgb10_matte8.rla", rla(10, 8)
    yield "rla", "rgb4.rla", rla(4, 0)
    yield "rla", "float_packets.rla", rla(32, 32, 4, 4)
    yield "rla", "float_plain.rla", rla(32, 8, 4, 0, plain_float=True)
    yield "rla", "float_plain_be.rla", rla(32, 32, 4, 4, plain_float=True, float_order=">")
    for compression in ("zip", "piz", "rle", "none", "dwaa", "pxr24", "b44"):
        yield "exr", "%s.exr" % compression, exr(compression)
    yield "exr", "tiled.exr", exr("zip", tiled=True)
    yield "exr", "float_rgbaz.exr", exr("zips", channels=["R", "G", "B", "A", "Z"], float_type=True)
    yield "exr", "grey.exr", exr("rle", channels="Y")
    yield "exr", "data_window.exr", exr("zip", window=(3, 2, 0, 0, W + 5, H + 1))
    yield "exr", "two_parts.exr", exr("zip", parts=2)
    yield "exr", "luminance_chroma.exr", exr_layout(["Y", "RY", "BY"], sampling={"RY": (2, 2), "BY": (2, 2)})
    yield "exr", "views.exr", exr_layout(["left.R", "left.G", "left.B", "right.R", "right.G", "right.B"],
                                         views=["left", "right"])
    yield "exr", "layers_and_y.exr", exr_layout(["R", "G", "B", "Y", "beauty.R", "beauty.A", "diffuse.Z"])
    for fmt, ext, mode in (("pic", "pic", "RGBA"), ("pic", "pic", "RGB"), ("lff", "lff", "RGBA"),
                           ("pxb", "pxb", "RGBA"), ("ostra", "ost", "RGB"), ("rla", "rla", "RGBA"),
                           ("cineon", "cin", "RGB")):
        yield fmt, "trasko_%s.%s" % (mode.lower(), ext), from_trasko(trasko, ext, mode)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_seeds.py OUT_DIR [TRASKO]")
    out, trasko = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None
    made = 0
    for fmt, name, data in seeds(trasko):
        if not data:
            print("make_seeds: no %s seed %s (the tool that makes it failed)" % (fmt, name), file=sys.stderr)
            continue
        # The library's own EXR target starts from the same files as pelk's.
        for target in ["fuzz_pelk_" + fmt] + (["fuzz_exr_read"] if fmt == "exr" else []):
            d = os.path.join(out, target)
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        made += 1
    print("make_seeds: %d seeds in %s" % (made, out), file=sys.stderr)


if __name__ == "__main__":
    main()
