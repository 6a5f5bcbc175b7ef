"""The viewer window under a private X server: picture placement with margins, label and status lines,
frame stepping with the arrow keys, playback, reloading, and the window title formats."""
import os
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest
from PIL import Image

from conftest import BIN, FIXTURES, screenshot, xdotool

sys.path.insert(0, str(FIXTURES))
import trasko_native  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 1024


def frame_colour(f):
    return (f * 20, 255 - f * 20, 40, 255)


@pytest.fixture
def pictures(tmp_path):
    """A 100x50 picture (red left half, blue right half, green bottom row) and a 10-frame 40x30 sequence
    whose frames are flat colours that tell them apart."""
    w, h = 100, 50
    rows = [[(0, 255, 0, 255) if y == 0 else ((255, 0, 0, 255) if x < 50 else (0, 0, 255, 255)) for x in range(w)]
            for y in range(h)]
    trasko_native.write(tmp_path / "img.iff", w, h, rows)
    for f in range(1, 11):
        trasko_native.write(tmp_path / f"seq.{f}.iff", 40, 30, [[frame_colour(f)] * 40 for _ in range(30)])
    return tmp_path


class Viewer:
    def __init__(self, display, cwd, *args, env=None):
        full_env = dict(os.environ, DISPLAY=display)
        full_env.update(env or {})
        self.display = display
        self.proc = subprocess.Popen([str(BIN / "pixvue"), *args], cwd=cwd, env=full_env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = None
        deadline = time.time() + 30
        while time.time() < deadline and self.proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^PixVue: "], capture_output=True,
                                   env={"DISPLAY": display}).stdout.split()
            if found:
                self.window = found[-1].decode()
                break
            time.sleep(0.1)
        assert self.window, "no viewer window: " + self.finish()[1]
        xdotool(display, "windowfocus", "--sync", self.window)
        time.sleep(0.5)

    def title(self, expected=None, timeout=15):
        """The window title; with `expected`, once it shows that (or the last one read after the timeout)."""
        deadline = time.time() + timeout
        while True:
            t = xdotool(self.display, "getwindowname", self.window).strip()
            if expected is None or t == expected or time.time() > deadline:
                return t
            time.sleep(0.2)

    def keys(self, *names, settle=0.6):
        xdotool(self.display, "key", "--delay", "60", *names)
        time.sleep(settle)

    def shot(self, tmp_path, name):
        return Image.open(screenshot(self.display, tmp_path / name)).convert("RGB")

    def wait_for(self, tmp_path, xy, colour, timeout=15):
        """The screen once the pixel at xy shows the colour (slow builds draw late), else the last shot."""
        deadline = time.time() + timeout
        while True:
            img = self.shot(tmp_path, "wait.png")
            if img.getpixel(xy) == tuple(colour[:3]) or time.time() > deadline:
                return img
            time.sleep(0.2)

    def close(self):
        # Alt+F4 closes the window as the system menu would (there is no window manager here).
        xdotool(self.display, "key", "alt+F4")
        return self.finish()

    def finish(self):
        try:
            out, err = self.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return self.proc.returncode, err.decode(errors="replace")


def red_pixels(img, box):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if img.getpixel((x, y)) == (255, 0, 0))


def test_single_image_at_magnification_2_with_margins_and_title(xdisplay, pictures, tmp_path):
    v = Viewer(xdisplay, pictures, "-m", "2", "img.iff")
    assert v.title("PixVue: img.iff - 100x50 - 2:1") == "PixVue: img.iff - 100x50 - 2:1"
    # 200x100 image pixels centred on the screen; no x margin (200 >= 192), y margin 72 - 50 = 22.
    left, top = (SCREEN_W - 200) // 2, (SCREEN_H - 100) // 2
    img = v.wait_for(tmp_path, (left, top), (255, 0, 0))
    assert img.getpixel((left, top)) == (255, 0, 0)
    assert img.getpixel((left + 99, top + 50)) == (255, 0, 0)
    assert img.getpixel((left + 100, top + 50)) == (0, 0, 255)
    assert img.getpixel((left + 199, top)) == (0, 0, 255)
    # The bottom image row, two screen rows high at magnification 2.
    assert img.getpixel((left + 10, top + 98)) == (0, 255, 0)
    assert img.getpixel((left + 10, top + 99)) == (0, 255, 0)
    # Margins in the dark grey background, and nothing outside the window.
    assert img.getpixel((left, top - 1)) == (32, 32, 32)
    assert img.getpixel((left, top - 22)) == (32, 32, 32)
    assert img.getpixel((left, top + 100 + 21)) == (32, 32, 32)
    assert img.getpixel((left, top + 100 + 22)) == (0, 0, 0)  # below the window (a menu bar may sit above)
    assert img.getpixel((left - 1, top)) == (0, 0, 0)
    assert img.getpixel((left + 200, top)) == (0, 0, 0)
    # U reloads the image: the title counts it.
    v.keys("u")
    assert v.title("PixVue: img.iff (2) - 100x50 - 2:1") == "PixVue: img.iff (2) - 100x50 - 2:1"
    v.keys("u")
    assert v.title("PixVue: img.iff (3) - 100x50 - 2:1") == "PixVue: img.iff (3) - 100x50 - 2:1"
    status, err = v.close()
    assert status == 0, err


def sequence_geometry():
    # 40x30 at magnification 1: margins 115 - 20 = 95 and 86 - 15 = 71; the image centred on the screen.
    left, top = (SCREEN_W - 40) // 2, (SCREEN_H - 30) // 2
    return left, top, left - 95, top - 71


@pytest.mark.parametrize("decode_ahead", ["1", "0"])
def test_sequence_steps_with_arrows_and_ctrl_arrows(xdisplay, pictures, tmp_path, decode_ahead):
    v = Viewer(xdisplay, pictures, "-n", "1", "10", "1", "seq.@.iff", env={"PIXVUE_DECODE_AHEAD": decode_ahead})
    assert v.title("PixVue: seq.1.iff - 40x30 - 1:1") == "PixVue: seq.1.iff - 40x30 - 1:1"
    left, top, wleft, wtop = sequence_geometry()

    def shown(expected):
        img = v.wait_for(tmp_path, (left + 20, top + 15), expected)
        return img, img.getpixel((left + 20, top + 15))

    img, colour = shown(frame_colour(1))
    assert colour == frame_colour(1)[:3]
    # The status line is drawn in red in the band below the top edge, centred in the 230-pixel window.
    assert red_pixels(img, (wleft, wtop, wleft + 230, wtop + 16)) > 40
    assert img.getpixel((left + 20, wtop + 20)) == (32, 32, 32)
    # Arrow presses queued during a frame change are dropped, so each one gets its time.
    v.keys("Right")
    v.keys("Right")
    assert shown(frame_colour(3))[1] == frame_colour(3)[:3]
    v.keys("Left")
    assert shown(frame_colour(2))[1] == frame_colour(2)[:3]
    v.keys("ctrl+Right")
    assert shown(frame_colour(10))[1] == frame_colour(10)[:3]
    v.keys("Right")  # past the end wraps to the start
    assert shown(frame_colour(1))[1] == frame_colour(1)[:3]
    v.keys("ctrl+Left")
    v.keys("Left")  # before the start wraps to the end
    assert shown(frame_colour(10))[1] == frame_colour(10)[:3]
    # The keypad arrows scroll; they do not step.
    v.keys("KP_Left", "KP_Right")
    assert shown(frame_colour(10))[1] == frame_colour(10)[:3]
    status, err = v.close()
    assert status == 0, err


def test_playback_runs_and_reports_statistics(xdisplay, pictures, tmp_path):
    v = Viewer(xdisplay, pictures, "-r", "50", "-n", "1", "10", "1", "seq.@.iff", env={"PIXVUE_STATS": "0"})
    left, top, _, _ = sequence_geometry()
    v.wait_for(tmp_path, (left + 20, top + 15), frame_colour(1))
    v.keys("period", settle=1.0)
    seen = set()
    for i in range(6):
        # Uneven pauses, so that shots taken at a multiple of the loop's period cannot all see one frame.
        time.sleep(0.03 * (i + 1))
        seen.add(v.shot(tmp_path, f"play{i}.png").getpixel((left + 20, top + 15)))
    assert len(seen) >= 3, seen
    v.keys("space")  # pause: the picture stays
    a = v.shot(tmp_path, "paused_a.png").getpixel((left + 20, top + 15))
    time.sleep(0.5)
    assert v.shot(tmp_path, "paused_b.png").getpixel((left + 20, top + 15)) == a
    status, err = v.close()
    assert status == 0, err
    stats = [line for line in err.splitlines() if line.startswith("pixvue stats:")]
    assert len(stats) == 1, err
    assert "40x30 drawn at 1:1" in stats[0]
    assert " from cache" in stats[0]


def test_scrubbing_with_the_left_button(xdisplay, pictures, tmp_path):
    v = Viewer(xdisplay, pictures, "-n", "1", "10", "1", "seq.@.iff")
    left, top, _, _ = sequence_geometry()
    v.wait_for(tmp_path, (left + 20, top + 15), frame_colour(1))
    # 20 pixels per frame: (40 + 2 * 95 - 8) / 9 frames is more than 20.
    xdotool(xdisplay, "mousemove", left, top + 10)
    time.sleep(0.2)
    xdotool(xdisplay, "mousedown", "1")
    xdotool(xdisplay, "mousemove", left + 45, top + 10)
    assert v.wait_for(tmp_path, (left + 20, top + 15), frame_colour(3)).getpixel((left + 20, top + 15)) == \
        frame_colour(3)[:3]
    xdotool(xdisplay, "mousemove", left - 200, top + 10)  # stops at the in point
    time.sleep(0.6)
    xdotool(xdisplay, "mouseup", "1")
    assert v.wait_for(tmp_path, (left + 20, top + 15), frame_colour(1)).getpixel((left + 20, top + 15)) == \
        frame_colour(1)[:3]
    status, err = v.close()
    assert status == 0, err


def test_title_numbers_the_forms_of_a_file_with_several_images(xdisplay, pictures, tmp_path):
    one = (pictures / "seq.2.iff").read_bytes()
    two = (pictures / "seq.7.iff").read_bytes()
    body = b"CIMG" + one + two
    (pictures / "two.iff").write_bytes(b"CAT4" + len(body).to_bytes(4, "big") + body)
    v = Viewer(xdisplay, pictures, "two.iff")
    assert v.title("PixVue: two.iff - 40x30 - 1:1") == "PixVue: two.iff - 40x30 - 1:1"
    # Closing the first image's window goes on with the second form.
    xdotool(xdisplay, "key", "alt+F4")
    time.sleep(1.0)
    second = Viewer.__new__(Viewer)
    second.display, second.proc = xdisplay, v.proc
    deadline = time.time() + 20
    second.window = None
    while time.time() < deadline and not second.window:
        found = [w.decode() for w in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^PixVue: "],
                                                    capture_output=True, env={"DISPLAY": xdisplay}).stdout.split()]
        found = [w for w in found if w != v.window]
        second.window = found[-1] if found else None
        time.sleep(0.1)
    assert second.window
    assert second.title("PixVue: two.iff:2 - 40x30 - 1:1") == "PixVue: two.iff:2 - 40x30 - 1:1"
    status, err = second.close()
    assert status == 0, err


def test_zoom_keys_keep_the_centre(xdisplay, pictures, tmp_path):
    v = Viewer(xdisplay, pictures, "img.iff")
    # 100x50 at magnification 1: margins 96 - 50 = 46 and 72 - 25 = 47.
    left, top = (SCREEN_W - 100) // 2, (SCREEN_H - 50) // 2
    v.wait_for(tmp_path, (left, top), (255, 0, 0))
    v.keys("KP_Decimal")
    # Magnification 2 in the same window: image columns 25..74 fill the 100 pixels, red and blue meet mid-way.
    img = v.wait_for(tmp_path, (left + 51, top + 10), (0, 0, 255))
    assert img.getpixel((left, top + 10)) == (255, 0, 0)
    assert img.getpixel((left + 49, top + 10)) == (255, 0, 0)
    assert img.getpixel((left + 51, top + 10)) == (0, 0, 255)
    assert img.getpixel((left + 99, top + 10)) == (0, 0, 255)
    assert img.getpixel((left + 100, top + 10)) == (32, 32, 32)
    assert v.title("PixVue: img.iff - 100x50 - 2:1") == "PixVue: img.iff - 100x50 - 2:1"
    v.keys("KP_Insert")  # keypad 0: back to 1, never below the starting magnification
    v.keys("KP_Insert")
    img = v.wait_for(tmp_path, (left + 99, top + 10), (0, 0, 255))
    assert img.getpixel((left + 49, top + 10)) == (255, 0, 0)
    assert img.getpixel((left + 50, top + 10)) == (0, 0, 255)
    assert img.getpixel((left + 10, top + 49)) == (0, 255, 0)
    assert v.title("PixVue: img.iff - 100x50 - 1:1") == "PixVue: img.iff - 100x50 - 1:1"
    status, err = v.close()
    assert status == 0, err


@pytest.mark.parametrize("size", [(400, 300), (1500, 1100), (160, 140)])
def test_a_window_resized_from_outside_keeps_the_picture_centred_and_the_status_line_in(
        xdisplay, pictures, tmp_path, size):
    # As a tiling window manager would: the window is moved and given a size it did not ask for.
    v = Viewer(xdisplay, pictures, "-n", "1", "10", "1", "seq.@.iff")
    left, top, _, _ = sequence_geometry()
    v.wait_for(tmp_path, (left + 20, top + 15), frame_colour(1))
    xdotool(xdisplay, "windowmove", v.window, "10", "10")
    xdotool(xdisplay, "windowsize", v.window, *map(str, size))
    time.sleep(1.0)
    v.keys("Right")
    geometry = xdotool(xdisplay, "getwindowgeometry", v.window)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    assert (w, h) == size, geometry
    img = v.shot(tmp_path, f"resized_{size[0]}.png")
    # The whole 40x30 frame 2, centred across the window and, below the menu bar, down it.
    found = [(px, py) for py in range(y, min(SCREEN_H, y + h)) for px in range(x, min(SCREEN_W, x + w))
             if img.getpixel((px, py)) == frame_colour(2)[:3]]
    assert len(found) == 40 * 30, (geometry, len(found))
    cx = (min(p[0] for p in found) + max(p[0] for p in found) + 1) / 2
    cy = (min(p[1] for p in found) + max(p[1] for p in found) + 1) / 2
    assert abs(cx - (x + w / 2)) <= 1, (geometry, cx)
    assert y + h / 2 <= cy <= y + h / 2 + 20, (geometry, cy)
    # The status line: red text in the window's top rows, under the menu bar.
    top_band = img.crop((x, y, min(SCREEN_W, x + w), y + 60))
    assert sum(1 for c in top_band.getdata() if c == (255, 0, 0)) > 40, geometry
    status, err = v.close()
    assert status == 0, err


def test_start_up_gamma_shows_from_the_first_frame_and_a_step_there_and_back_changes_nothing(xdisplay, tmp_path):
    trasko_native.write(tmp_path / "grey.iff", 200, 100, [[(128, 128, 128, 255)] * 200 for _ in range(100)])
    v = Viewer(xdisplay, tmp_path, "-g", "2.2", "grey.iff")
    centre = (SCREEN_W // 2, SCREEN_H // 2)
    dark = round((128 / 255) ** 2.2 * 255)  # 56: the table of gamma 2.2
    assert v.wait_for(tmp_path, centre, (dark,) * 3).getpixel(centre) == (dark,) * 3
    v.keys("bracketright", "bracketleft", settle=1.5)
    assert v.shot(tmp_path, "after.png").getpixel(centre) == (dark,) * 3
    status, err = v.close()
    assert status == 0, err
