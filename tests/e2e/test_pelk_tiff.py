"""pelk reads TIFF of every depth libtiff delivers, in both planar configurations and any orientation, to the
pixels ImageMagick decodes from the same file."""
import subprocess

import pytest

from test_pelk import convert_file, deep_source, magick_rows

# name, convert options, channels compared, native bytes per sample, native channel flags, tolerance
CASES = [
    ("grey_1_bit", ["-type", "bilevel", "-depth", "1"], "R", 1, 0, 0),
    ("grey_2_bit", ["-colorspace", "gray", "-depth", "2"], "R", 1, 0, 1),
    ("grey_4_bit", ["-colorspace", "gray", "-depth", "4"], "R", 1, 0, 1),
    ("grey_6_bit", ["-colorspace", "gray", "-depth", "6"], "R", 1, 0, 1),
    ("grey_10_bit", ["-colorspace", "gray", "-depth", "10"], "R", 2, 0, 1),
    ("grey_12_bit_tiled", ["-colorspace", "gray", "-depth", "12", "-define", "tiff:tile-geometry=16x16"], "R",
     2, 0, 1),
    ("grey_14_bit", ["-colorspace", "gray", "-depth", "14"], "R", 2, 0, 1),
    ("rgb_10_bit", ["-depth", "10"], "RGB", 2, 1, 1),
    ("rgb_12_bit_planar", ["-depth", "12", "-interlace", "plane"], "RGB", 2, 1, 1),
    ("rgba_16_bit_planar_tiled", ["-alpha", "on", "-interlace", "plane", "-define", "tiff:tile-geometry=16x16"],
     "RGBA", 2, 3, 0),
    ("rgba_8_bit_planar", ["-alpha", "on", "-depth", "8", "-interlace", "plane"], "RGBA", 1, 3, 0),
    ("rgb_32_bit_integer", ["-depth", "32"], "RGB", 2, 1, 1),
    ("rgb_32_bit_float", ["-define", "quantum:format=floating-point", "-depth", "32", "-compress", "zip"], "RGB",
     2, 1, 1),
    ("rgb_16_bit_float", ["-define", "quantum:format=floating-point", "-depth", "16", "-compress", "zip"], "RGB",
     2, 1, 2),
    ("grey_32_bit_float_lzw_predictor", ["-colorspace", "gray", "-define", "quantum:format=floating-point",
                                         "-depth", "32", "-compress", "lzw", "-define", "tiff:predictor=3"], "R", 2,
     0, 1),
    ("palette_4_bit", ["-depth", "8", "-colors", "12", "-type", "palette", "-depth", "4"], "RGB", 1, 1, 0),
]


@pytest.mark.parametrize("name,opts,channels,nbytes,flags,tol", CASES, ids=[c[0] for c in CASES])
def test_tiff_depths_and_layouts_read_as_imagemagick_reads_them(tmp_path, name, opts, channels, nbytes, flags, tol):
    src = tmp_path / "src.pam"
    deep_source(src, alpha="A" in channels)
    path = tmp_path / f"{name}.tif"
    subprocess.run(["convert", str(src), *opts, str(path)], check=True)
    header, rows = convert_file(path)
    assert (header["bytes"], header["channels"]) == (nbytes, flags)
    expected = magick_rows(path, "RGBA"[:len(channels)] if channels != "R" else "R", 8 * nbytes)
    got = [p for r in rows for p in r]
    assert len(got) == len(expected)
    assert max(abs(a - b) for pa, pb in zip(got, expected) for a, b in zip(pa, pb)) <= tol


@pytest.mark.parametrize("orientation", ["top-right", "bottom-right", "bottom-left", "left-top", "right-top",
                                         "right-bottom", "left-bottom"])
def test_tiff_orientation_is_applied(tmp_path, orientation):
    src = tmp_path / "src.pam"
    deep_source(src, alpha=False)
    path = tmp_path / "turned.tif"
    subprocess.run(["convert", str(src), "-depth", "8", "-orient", orientation, str(path)], check=True)
    upright = tmp_path / "upright.tif"
    subprocess.run(["convert", str(path), "-auto-orient", str(upright)], check=True)
    header, rows = convert_file(path)
    assert (header["width"], header["height"]) == tuple(
        int(v) for v in subprocess.run(["identify", "-format", "%w %h", str(upright)], capture_output=True,
                                       check=True).stdout.split())
    assert [p for r in rows for p in r] == magick_rows(upright, "RGB", 8)
