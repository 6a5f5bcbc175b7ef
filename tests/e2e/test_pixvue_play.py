"""Playing sequences in the viewer window as users meet them: frames of other sizes, the orders of frames that
play directions, swing, play once, steps and in/out points give, and messages drawn over the picture."""
import os
import re
import subprocess
import time

import struct

import pytest
from PIL import Image, ImageChops

from conftest import BIN, xdotool
from test_pixvue_window import Viewer, frame_colour, trasko_native

BACKGROUND = (32, 32, 32)


def flat(path, w, h, colour):
    trasko_native.write(path, w, h, [[colour] * w for _ in range(h)])


def box_of(img, colour):
    """The bounding box (x0, y0, x1, y1), ends exclusive, of the pixels of one colour on the screen."""
    bands = [band.point(lambda v, c=c: 255 if v == c else 0) for band, c in zip(img.split(), colour[:3])]
    return ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2]).getbbox()


def centre(box):
    return (box[0] + box[2]) / 2, (box[1] + box[3]) / 2


def wait_box(v, tmp_path, colour, timeout=15):
    deadline = time.time() + timeout
    while True:
        img = v.shot(tmp_path, "play.png")
        box = box_of(img, colour)
        if box or time.time() > deadline:
            return img, box


# Frames 1 and 4 200x100, frame 2 80x40, frame 3 300x150 (larger than any before: the window grows).
SIZES = {1: (200, 100), 2: (80, 40), 3: (300, 150), 4: (200, 100)}


@pytest.fixture
def mixed(tmp_path):
    for f, (w, h) in SIZES.items():
        flat(tmp_path / f"mix.{f}.iff", w, h, frame_colour(f))
    return tmp_path


@pytest.mark.parametrize("options", [[], ["-k", "0"]], ids=["cache", "no cache"])
@pytest.mark.parametrize("ahead", ["1", "0"])
def test_frames_of_other_sizes_are_shown_whole_and_centred(xdisplay, mixed, tmp_path, options, ahead):
    v = Viewer(xdisplay, mixed, *options, "-n", "1", "4", "1", "mix.@.iff", env={"PIXVUE_DECODE_AHEAD": ahead})
    img, first = wait_box(v, tmp_path, frame_colour(1))
    assert first and (first[2] - first[0], first[3] - first[1]) == SIZES[1], first
    area = centre(first)
    # Right through the frames and round again: each at its own size, centred where the first was, the
    # rest of the window background; after the larger frame the window is centred on it instead.
    for step, f in enumerate([2, 3, 4, 1, 2, 3], 1):
        v.keys("Right")
        img, box = wait_box(v, tmp_path, frame_colour(f))
        img.save(tmp_path / f"mixed_{step}_{f}.png")
        assert box, f"frame {f} not drawn (step {step})"
        assert (box[2] - box[0], box[3] - box[1]) == SIZES[f], (f, box)
        if f == 3:
            area = centre(box)
        assert abs(centre(box)[0] - area[0]) <= 1 and abs(centre(box)[1] - area[1]) <= 1, (f, box, area)
        if SIZES[f][0] < 300 and step > 2:
            assert img.getpixel((box[0] - 3, box[1] + 3)) == BACKGROUND, f
        # The title tells the frame on screen and its own size.
        title = f"PixVue: mix.{f}.iff - {SIZES[f][0]}x{SIZES[f][1]} - 1:1"
        assert v.title(title) == title
    status, err = v.close()
    assert status == 0, err


@pytest.fixture
def ten(tmp_path):
    for f in range(1, 11):
        flat(tmp_path / f"seq.{f}.iff", 40, 30, frame_colour(f))
    return tmp_path


def frames_shown(err):
    """The viewer's own record of the frames it put on screen: (frame, ms after the first change)."""
    line = next((l for l in err.splitlines() if l.startswith("pixvue frames shown:")), None)
    assert line is not None, err
    return [tuple(map(int, item.split("@"))) for item in line.split(":", 1)[1].split()]


RATE = 8  # 125 ms a frame

# Keys pressed, frames shown in order (arrow steps first, then the play), and how many of them are arrow steps.
PLAY_ORDERS = [
    ("forward", "1 4 1", ["period"], [2, 3, 4, 1, 2, 3, 4, 1], 0),
    ("backward reaches the in point", "1 4 1", ["comma"], [4, 3, 2, 1, 4, 3, 2, 1], 0),
    ("swing step 3", "1 10 1", ["3", "s", "period"], [4, 7, 10, 7, 4, 1, 4, 7, 10], 0),
    # Backward from the in point with swing turns at once.
    ("backward swing", "1 4 1", ["s", "comma"], [2, 3, 4, 3, 2, 1, 2, 3, 4, 3], 0),
    ("backward step 3", "1 10 1", ["3", "comma"], [10, 7, 4, 1, 10, 7, 4], 0),
    ("in and out points", "1 10 1", ["Right", "Right", "shift+comma", "Right", "Right", "Right", "shift+period",
                                     "period"], [2, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4], 5),
    ("in and out points backward", "1 10 1", ["Right", "Right", "shift+comma", "Right", "Right", "Right",
                                              "shift+period", "comma"], [2, 3, 4, 5, 6, 5, 4, 3, 6, 5, 4, 3], 5),
]


@pytest.mark.parametrize("name,rng,keys,expected,arrows", PLAY_ORDERS, ids=[c[0] for c in PLAY_ORDERS])
def test_play_orders(xdisplay, ten, tmp_path, name, rng, keys, expected, arrows):
    # The loop ends by itself once the first frame and the expected changes have been shown.
    v = Viewer(xdisplay, ten, "-r", str(RATE), "-n", *rng.split(), "seq.@.iff",
               env={"PIXVUE_STATS": str(len(expected) + 1)})
    # One key at a time: arrow presses queued during a frame change are dropped, as they should be, so each
    # arrow waits for its frame on the screen.
    arrow_frames = iter(expected[:arrows])
    for key in keys:
        v.keys(key, settle=0.3 if key != keys[-1] else 0)
        if key == "Right":
            wait_box(v, tmp_path, frame_colour(next(arrow_frames)))
    status, err = v.finish()
    assert status == 0, err
    shown = frames_shown(err)
    assert [f for f, _ in shown] == expected, err
    # Each frame of the play stays on screen for (about) its share of a second: none flashes past. (Builds
    # too slow to keep the rate, such as the thread-checking one, check the order only.)
    if os.environ.get("FL_SLOW_BUILD"):
        return
    played = shown[arrows:]
    for (f, at), (_, next_at) in zip(played, played[1:]):
        assert next_at - at >= 1000 / RATE * 0.4, (f, played)


# Names as trasko writes them, played through: (what, name trasko writes, the viewer's words, files that
# must not be read). The viewer's own reading of a name wins where its files exist.
TRASKO_NAMES = [
    ("mark in a folder", "take #2/hd.#.iff", ["-n", "1", "3", "1", "take #2/hd.#.iff"], []),
    ("period after a folder with a mark", "take #2/hd.#.iff", ["take #2/hd."], []),
    ("run of @ padded", "seq_@@@.iff", ["-n", "1", "3", "1", "seq_@@@.iff"], []),
    ("printf width", "seq_%03d.iff", ["-n", "1", "3", "1", "seq_%03d.iff"], []),
    ("run of @ where unpadded files exist", "p_@.iff", ["-n", "1", "3", "1", "p_@@@.iff"],
     ["p_001.iff", "p_002.iff", "p_003.iff"]),
]


@pytest.mark.parametrize("what,written,words,decoys", TRASKO_NAMES, ids=[c[0] for c in TRASKO_NAMES])
def test_names_trasko_writes_play(xdisplay, tmp_path, what, written, words, decoys):
    (tmp_path / "take #2").mkdir()
    for f in (1, 2, 3):
        flat(tmp_path / f"src.{f}.iff", 40, 30, frame_colour(f))
    r = subprocess.run([str(BIN / "trasko"), "-n", "1", "3", "1", "src.@.iff", written], cwd=tmp_path,
                       capture_output=True)
    assert r.returncode == 0, r.stderr
    for d in decoys:
        (tmp_path / d).write_bytes(b"")
    v = Viewer(xdisplay, tmp_path, "-r", str(RATE), *words, env={"PIXVUE_STATS": "3"})
    assert v.title().startswith("PixVue: ")
    v.keys("period", settle=0)
    status, err = v.finish()
    assert status == 0, err
    assert [f for f, _ in frames_shown(err)] == [2, 3], err


def test_play_once_stops_at_the_out_point(xdisplay, ten, tmp_path):
    v = Viewer(xdisplay, ten, "-r", str(RATE), "-n", "1", "4", "1", "seq.@.iff", env={"PIXVUE_STATS": "100"})
    v.keys("Right", "alt+period", settle=2.0)
    # Stopped at 4: the picture stays on the last frame.
    img = v.shot(tmp_path, "once.png")
    assert box_of(img, frame_colour(4)), "frame 4 not on screen"
    status, err = v.close()
    assert status == 0, err
    # From frame 2 back to the in point, then once through to the out point.
    assert [f for f, _ in frames_shown(err)] == [2, 1, 2, 3, 4], err


def test_messages_lie_over_the_picture(xdisplay, tmp_path):
    # 100x50, no alpha and no Z: A and Z have nothing to show.
    trasko_native.write(tmp_path / "opaque.iff", 100, 50, [[(200, 60, 10, 255)] * 100 for _ in range(50)],
                        alpha=False)
    v = Viewer(xdisplay, tmp_path, "opaque.iff")
    left, top = (1280 - 100) // 2, (1024 - 50) // 2
    v.wait_for(tmp_path, (left + 50, top + 10), (200, 60, 10))
    for key, text in [("a", "No mask"), ("z", "No Z buffer")]:
        v.keys(key)
        img = v.shot(tmp_path, f"message_{key}.png")
        # The bar: black across the bottom 20 rows of the picture, with white text; the rest is the picture.
        assert img.getpixel((left + 50, top + 10)) == (200, 60, 10), text
        assert img.getpixel((left + 98, top + 49)) == (0, 0, 0), text
        bar = img.crop((left, top + 30, left + 100, top + 50))
        assert (255, 255, 255) in [c for _, c in bar.getcolors(10000)], text
    v.keys("c")
    # F12 held outlines the tiles (two: columns 0..63 and 64..99) in white over the picture, which stays
    # visible inside them; released, the picture is whole again.
    xdotool(xdisplay, "keydown", "F12")
    img = v.wait_for(tmp_path, (left + 63, top + 10), (255, 255, 255))
    xdotool(xdisplay, "keyup", "F12")
    img.save(tmp_path / "tiles.png")
    assert [img.getpixel((left + x, top + 10)) for x in (0, 63, 64)] == [(255, 255, 255)] * 3
    assert img.getpixel((left + 99, top + 10)) == (255, 255, 255)
    assert img.getpixel((left + 50, top + 49)) == (255, 255, 255)  # the bottom edge of both tiles
    assert img.getpixel((left + 30, top + 10)) == (200, 60, 10)
    assert img.getpixel((left + 80, top + 20)) == (200, 60, 10)
    img = v.wait_for(tmp_path, (left + 63, top + 10), (200, 60, 10))
    assert img.getpixel((left + 50, top + 45)) == (200, 60, 10)
    # Writing shows its message and gives the picture back.
    v.keys("w", settle=1.5)
    img = v.shot(tmp_path, "written.png")
    assert img.getpixel((left + 50, top + 45)) == (200, 60, 10)
    status, err = v.close()
    assert status == 0, err


def test_a_long_message_takes_the_window_width_and_wraps(xdisplay, tmp_path):
    # A frame that fails to read leaves its report in the message bar: wider than the 40-pixel picture and,
    # with a long name, than the window.
    name = "a_rather_long_name_for_a_broken_frame_that_cannot_be_read_at_all_"
    flat(tmp_path / f"{name}.1.iff", 40, 30, frame_colour(1))
    (tmp_path / f"{name}.2.iff").write_bytes((tmp_path / f"{name}.1.iff").read_bytes()[:300])
    v = Viewer(xdisplay, tmp_path, "-n", "1", "2", "1", f"{name}.@.iff")
    left, top = (1280 - 40) // 2, (1024 - 30) // 2
    v.wait_for(tmp_path, (left + 20, top + 15), frame_colour(1))
    v.keys("Right", settle=1.5)
    img = v.shot(tmp_path, "long_message.png")
    geometry = xdotool(xdisplay, "getwindowgeometry", v.window)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    # White text on black rows from the window's left edge to its right edge, in more than one line.
    rows = [py for py in range(y, y + h)
            if img.getpixel((x + 2, py)) == (0, 0, 0) and img.getpixel((x + w - 3, py)) == (0, 0, 0)]
    assert len(rows) > 20, (geometry, len(rows))
    text_rows = [py for py in rows if any(img.getpixel((px, py)) == (255, 255, 255) for px in range(x, x + w))]
    text_x = [px for py in text_rows for px in range(x, x + w) if img.getpixel((px, py)) == (255, 255, 255)]
    assert max(text_x) > left + 60 and min(text_x) < left - 60, (geometry, min(text_x), max(text_x))
    assert max(text_rows) - min(text_rows) > 14, text_rows
    status, err = v.close()
    assert "(11) file incomplete" in err or "(12) partial IO" in err, err


def click_middle(display, x, y):
    xdotool(display, "mousemove", x, y)
    time.sleep(0.2)
    xdotool(display, "click", "2")
    time.sleep(0.4)


def test_read_out_and_tracking_in_image_pixels(xdisplay, tmp_path):
    # 200x100 frames shown shrunk by 2: the read-out counts pixels of the files, rows from the bottom and
    # (in brackets) from the top.
    for f in (1, 2):
        flat(tmp_path / f"big.{f}.iff", 200, 100, frame_colour(f))
    v = Viewer(xdisplay, tmp_path, "-s", "2", "-n", "1", "2", "1", "big.@.iff")
    left, top = (1280 - 100) // 2, (1024 - 50) // 2
    v.wait_for(tmp_path, (left + 50, top + 25), frame_colour(1))
    click_middle(xdisplay, left, top)
    click_middle(xdisplay, left + 99, top + 49)
    # Tracking: the point clicked is marked at once with a red cross-hair over the picture, and only there:
    # not over the margins, the status line or the menu bar.
    v.keys("F5")
    click_middle(xdisplay, left + 30, top + 20)
    img = v.wait_for(tmp_path, (left + 30, top + 5), (255, 0, 0))
    img.save(tmp_path / "tracking.png")
    assert img.getpixel((left + 30, top + 5)) == (255, 0, 0)
    assert img.getpixel((left + 5, top + 20)) == (255, 0, 0)
    assert img.getpixel((left + 60, top + 40)) == frame_colour(1)[:3]
    assert img.getpixel((left + 30, top - 5)) == BACKGROUND
    assert img.getpixel((left - 5, top + 20)) == BACKGROUND
    # 61 rows of margin above the picture, the top 16 of them the status band; the menu bar above them.
    assert (255, 0, 0) not in [img.getpixel((left + 30, py)) for py in range(top - 61 - 20, top - 62)]
    v.keys("Right")
    v.keys("Left")
    img = v.wait_for(tmp_path, (left + 30, top + 5), (255, 0, 0))
    assert img.getpixel((left + 30, top - 5)) == BACKGROUND
    status, err = v.close()
    assert status == 0, err
    lines = [l for l in err.splitlines() if re.match(r"^\d{4}: ", l)]
    assert lines[:3] == ["0001: 0.00 98.00  (0.00 1.00)", "0001: 198.00 0.00  (198.00 99.00)",
                         "0001: 60.00 58.00  (60.00 41.00)"], err


def test_a_window_taller_than_the_screen_keeps_its_menu_bar_on_it(xdisplay, tmp_path):
    # With -F a 1600x1200 sequence is shown 1200x960 in a window that, with its margins and menu bar, is
    # as tall as the screen.
    Image.new("RGB", (1600, 1200), (30, 90, 200)).save(tmp_path / "tall.png")
    for f in (1, 2):
        subprocess.run([str(BIN / "trasko"), str(tmp_path / "tall.png"), str(tmp_path / f"tall.{f}.iff")],
                       check=True, capture_output=True)
    v = Viewer(xdisplay, tmp_path, "-F", "-n", "1", "2", "1", "tall.@.iff")
    geometry = xdotool(xdisplay, "getwindowgeometry", v.window)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    assert x >= 0 and y >= 0 and x + w <= 1280, geometry
    img = v.wait_for(tmp_path, (640, 512), (30, 90, 200))
    img.save(tmp_path / "tall_window.png")
    # The menu bar's light band at the top of the window, then the picture.
    assert sum(img.getpixel((x + 40, y + r))[0] > 200 for r in range(0, 20)) >= 5, geometry
    status, err = v.close()
    assert status == 0, err


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="address space limits do not apply under ASan")
@pytest.mark.parametrize("end,refused", [("100000000", False), ("2000000000", True)])
def test_huge_ranges_take_no_memory_until_frames_are_shown(xdisplay, ten, end, refused):
    # Under a 1.5 GB address-space limit: a table of every frame of the range would not fit.
    proc = subprocess.run(["prlimit", "--as=1500000000", str(BIN / "pixvue"), "-n", "1", end, "1", "seq.@.iff"],
                          cwd=ten, capture_output=True, timeout=60,
                          env={"DISPLAY": xdisplay, "PATH": "/usr/bin:/bin", "PIXVUE_STATS": "1"})
    err = proc.stderr.decode()
    assert proc.returncode in (0, 1), err
    assert "bad_alloc" not in err
    if refused:
        assert f"seq.@.iff : frames 1 to {end} cannot be played (frame numbers reach to 999999999)" in err
    else:
        assert "pixvue stats:" in err, err


def corrupt_frame(path, width, height):
    """A frame whose one tile claims run-length coding and holds runs that promise more than follows."""
    chunk = trasko_native._chunk
    tbhd = struct.pack(">IIHHIHHIII", width, height, 1, 1, 3, 0, 1, 1, 0, 0)
    tile = struct.pack(">HHHH", 0, 0, width - 1, height - 1) + b"\x7f" * 16
    body = b"CIMG" + chunk(b"FVER", struct.pack(">I", 0x00010001)) + chunk(b"TBHD", tbhd)
    body += chunk(b"FOR4", b"TBMP" + chunk(b"RGBA", tile))
    path.write_bytes(chunk(b"FOR4", body))


@pytest.mark.parametrize("ahead", ["1", "0"])
def test_a_corrupt_frame_among_frames_decoded_ahead(xdisplay, ten, tmp_path, ahead):
    # Played twice round: the corrupt frame 5 is never shown (the frame before it stays), the others are, and
    # the threads that decode ahead meet it side by side with the main thread (a race shows under TSan).
    corrupt_frame(ten / "seq.5.iff", 40, 30)
    v = Viewer(xdisplay, ten, "-r", "25", "-n", "1", "10", "1", "seq.@.iff",
               env={"PIXVUE_STATS": "19", "PIXVUE_DECODE_AHEAD": ahead})
    v.keys("period", settle=0)
    status, err = v.finish()
    # The frame that failed is told once, however often play passes it, and the run ends with status 1.
    assert status == 1, err
    assert err.count("seq.5.iff : (28) compression error") == 1, err
    assert "ThreadSanitizer" not in err, err
    assert [f for f, _ in frames_shown(err)] == [2, 3, 4, 6, 7, 8, 9, 10, 1, 2, 3, 4, 6, 7, 8, 9, 10, 1], err
