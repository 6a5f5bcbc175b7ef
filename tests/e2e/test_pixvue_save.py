"""Writing the shown picture from the viewer window: W in the viewer's own format, Shift+W over the in-to-out
range of an animation, the save dialog writing a Targa through trasko, and failed saves."""
import os
import subprocess
import sys
import time
from pathlib import Path

import struct

import pytest
from PIL import Image

from conftest import BIN, FIXTURES, run
from test_pixvue_window import Viewer

sys.path.insert(0, str(FIXTURES))
import trasko_native  # noqa: E402

def chunks(data, at, end):
    """Chunks of a group up to its GEND chunk, which every group the viewer writes ends with."""
    while at + 8 <= end:
        cid, (size,) = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])
        if cid == b"GEND":
            assert size == 0x80000000
            return
        yield cid, data[at + 8:at + 8 + size]
        at += 8 + size + ((-size) % 4)
    raise AssertionError("group without GEND")


def read_written(path):
    """(width, height, flags, rows bottom-up of (r, g, b, a)) of a file the viewer wrote: 24-byte header,
    run-length tiles in A, B, G, R planes."""
    data = Path(path).read_bytes()
    assert data[:4] == b"FOR4" and data[8:12] == b"CIMG"
    (size,) = struct.unpack(">I", data[4:8])
    assert size == len(data) - 8
    found = {}
    for cid, body in chunks(data, 12, len(data)):
        found[cid] = body
        if cid == b"TBHD":
            assert len(body) == 24
            w, h, _, _, flags, _, count, comp = struct.unpack(">IIHHIHHI", body)
            assert comp == 1
            pixels = [[None] * w for _ in range(h)]
        elif cid == b"FOR4":
            assert body[:4] == b"TBMP"
            order = "abgr" if flags & 2 else "bgr"
            tiles = 0
            for tid, tile in chunks(body, 4, len(body)):
                assert tid == b"RGBA"
                tiles += 1
                x1, y1, x2, y2 = struct.unpack(">HHHH", tile[:8])
                n = (x2 - x1 + 1) * (y2 - y1 + 1)
                coded = tile[8:]
                if len(coded) == n * len(order):
                    planes = [coded[i::len(order)] for i in range(len(order))]
                else:
                    planes = trasko_native._runs(coded, len(order), n)
                ch = dict(zip(order, planes))
                i = 0
                for y in range(y1, y2 + 1):
                    for x in range(x1, x2 + 1):
                        pixels[y][x] = (ch["r"][i], ch["g"][i], ch["b"][i], ch["a"][i] if "a" in ch else 255)
                        i += 1
            assert tiles == count
    assert found[b"COMT"] == b"image written by pixvue\0"
    assert len(found[b"DATE"]) == 24
    return w, h, flags, pixels


RED, BLUE, GREEN = (255, 0, 0, 255), (0, 0, 255, 255), (0, 255, 0, 128)


def picture_rows(w=100, h=50):
    """Rows from the bottom up: green bottom row (half alpha), red left half, blue right half."""
    return [[GREEN if y == 0 else (RED if x < 50 else BLUE) for x in range(w)] for y in range(h)]


@pytest.fixture
def pictures(tmp_path):
    trasko_native.write(tmp_path / "img.iff", 100, 50, picture_rows())
    for f in range(1, 6):
        trasko_native.write(tmp_path / f"seq.{f}.iff", 20, 10, [[(f * 40, 10, 200, 255)] * 20 for _ in range(10)])
    return tmp_path


def wait_file(path, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if path.exists() and path.stat().st_size > 0:
            time.sleep(0.3)
            return True
        time.sleep(0.1)
    return False


def test_w_writes_the_colour_picture_that_trasko_and_a_reader_read_back(xdisplay, pictures, tmp_path):
    v = Viewer(xdisplay, pictures, "img.iff")
    v.keys("w")
    out = pictures / "pixvue.out.1"
    assert wait_file(out)
    status, err = v.close()
    assert status == 0, err
    assert "pixvue : writing pixvue.out.1 ...done\n" in err
    w, h, flags, rows = read_written(out)
    assert (w, h, flags & 3) == (100, 50, 3)
    assert rows == picture_rows()
    # trasko reads it too: to PPM, compared by Pillow.
    r = run("trasko", "-t", "ppm", out, pictures / "back.ppm")
    assert r.returncode == 0, r.stderr
    img = Image.open(pictures / "back.ppm").convert("RGB")
    assert img.getpixel((0, 0)) == (255, 0, 0) and img.getpixel((99, 0)) == (0, 0, 255)
    assert img.getpixel((10, 49)) == (0, 255, 0)


def test_w_writes_the_view_shown_with_alpha_from_the_colour_image(xdisplay, pictures):
    v = Viewer(xdisplay, pictures, "img.iff")
    v.keys("r", "w")
    out = pictures / "pixvue.out.1"
    assert wait_file(out)
    v.close()
    _, _, flags, rows = read_written(out)
    assert rows[10][10] == (255, 255, 255, 255) and rows[10][60] == (0, 0, 0, 255)
    assert rows[0][0] == (0, 0, 0, 128)  # green bottom row: red plane 0, alpha from the colour image


@pytest.mark.parametrize("options,steps", [([], 0), ([], 3), (["-k", "0"], 3)],
                         ids=["at the in point", "after stepping to frame 4", "after stepping, no cache"])
def test_shift_w_writes_the_in_to_out_range(xdisplay, pictures, options, steps):
    # Wherever the play head stands, the first file holds the in point's frame and each file its own frame.
    v = Viewer(xdisplay, pictures, *options, "-n", "1", "5", "1", "seq.@.iff")
    for _ in range(steps):
        v.keys("Right", settle=0.5)
    v.keys("shift+w", settle=3)
    for f in range(1, 6):
        assert wait_file(pictures / f"pixvue.out.{f}"), f
    status, err = v.close()
    assert status == 0, err
    for f in range(1, 6):
        _, _, _, rows = read_written(pictures / f"pixvue.out.{f}")
        assert rows[3][3] == (f * 40, 10, 200, 255), f
    assert not (pictures / "pixvue.out.6").exists()


def click(display, x, y, settle=1.0):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env={"DISPLAY": display})
    time.sleep(settle)


def save_through_dialog(v, display, typed, answer=None):
    """File > Save Image, the name typed, and the answer to a question if one comes (Return: Yes)."""
    geo = subprocess.run(["xdotool", "getwindowgeometry", v.window], capture_output=True, text=True,
                         env={"DISPLAY": display}).stdout
    x, y = (int(n) for n in geo.split("Position: ")[1].split()[0].split(","))
    # The menu bar sits above the 100x50 picture and its margins: File, then its fourth item.
    click(display, x + 18, y + 12)
    click(display, x + 70, y + 12 + 101, settle=3)  # Save Image...
    subprocess.run(["xdotool", "type", "--delay", "30", typed], env={"DISPLAY": display})
    time.sleep(0.5)
    v.keys("Return", settle=1.5)
    if answer:
        v.keys(answer, settle=1)


def test_save_dialog_writes_a_targa_through_trasko(xdisplay, pictures, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    v = Viewer(xdisplay, pictures, "img.iff", env={"HOME": str(home), "GSETTINGS_BACKEND": "memory"})
    save_through_dialog(v, xdisplay, str(pictures / "saved.tga"))
    out = pictures / "saved.tga"
    assert wait_file(out), v.finish()[1]
    status, err = v.close()
    assert status == 0, err
    img = Image.open(out)
    assert img.format == "TGA"
    rgb = img.convert("RGBA")
    assert rgb.getpixel((0, 0))[:3] == (255, 0, 0) and rgb.getpixel((99, 0))[:3] == (0, 0, 255)
    assert rgb.getpixel((10, 49))[:3] == (0, 255, 0)
    # The folder is remembered for the next dialog.
    assert f"LastFolder={pictures}" in (home / ".pixvue").read_text()


@pytest.mark.parametrize("typed,answer,written,kind", [
    ("saved.png", None, "saved.png", "PNG"),
    # An extension of no format is never written under: asked, and Yes adds the chosen type's extension.
    ("saved.xyz", "Return", "saved.xyz.iff", "native"),
], ids=["png", "unknown extension"])
def test_save_dialog_writes_the_format_its_name_says(xdisplay, pictures, tmp_path, typed, answer, written, kind):
    home = tmp_path / "home"
    home.mkdir()
    v = Viewer(xdisplay, pictures, "img.iff", env={"HOME": str(home), "GSETTINGS_BACKEND": "memory"})
    save_through_dialog(v, xdisplay, str(pictures / typed), answer)
    out = pictures / written
    assert wait_file(out), v.finish()[1]
    status, err = v.close()
    assert status == 0, err
    assert not (pictures / typed).exists() or typed == written
    if kind == "PNG":
        img = Image.open(out)
        assert img.format == "PNG"
        rgba = img.convert("RGBA")
        assert rgba.getpixel((0, 0)) == (255, 0, 0, 255) and rgba.getpixel((99, 0)) == (0, 0, 255, 255)
        assert rgba.getpixel((10, 49)) == (0, 255, 0, 128)
    else:
        _, _, _, rows = read_written(out)
        assert rows == picture_rows()


def test_failed_save_says_so_and_leaves_nothing(xdisplay, pictures):
    # The output name is taken by a folder: the write fails at the last step, after the data was written.
    (pictures / "pixvue.out.1").mkdir()
    before = sorted(p.name for p in pictures.iterdir())
    v = Viewer(xdisplay, pictures, "img.iff")
    v.keys("w", settle=1.5)
    status, err = v.close()
    assert status == 0
    assert "pixvue : writing pixvue.out.1 ...\npixvue.out.1: Is a directory\n" in err
    assert sorted(p.name for p in pictures.iterdir()) == before


def test_saving_a_straight_png_keeps_its_colour_exactly(xdisplay, tmp_path):
    # Straight colour (a colour under no coverage too) goes out through the viewer's file and trasko unchanged.
    values = [(255, 255, 255, 128), (100, 150, 200, 0), (40, 80, 120, 64), (7, 9, 11, 1)] * 10
    im = Image.new("RGBA", (8, 5))
    im.putdata(values)
    im.save(tmp_path / "in.png")
    v = Viewer(xdisplay, tmp_path, "in.png")
    v.keys("w")
    out = tmp_path / "pixvue.out.1"
    assert wait_file(out)
    status, err = v.close()
    assert status == 0, err
    r = run("trasko", out, tmp_path / "back.png")
    assert r.returncode == 0, r.stderr
    with Image.open(tmp_path / "back.png") as back:
        assert list(back.convert("RGBA").getdata()) == values
