"""Lookups, views and tools in the viewer window: a key per view family checked on screen, the control-value
print-outs, the read-out of the middle button, and a View menu command."""
import os
import subprocess
import sys
import time

import pytest

from PIL import Image

from conftest import BIN, FIXTURES, screenshot, xdotool
from test_pixvue_window import Viewer

sys.path.insert(0, str(FIXTURES))
import pixvue_containers as pc  # noqa: E402
import trasko_native  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 1024
LEFT, TOP = (SCREEN_W - 100) // 2, (SCREEN_H - 50) // 2


@pytest.fixture
def picture(tmp_path):
    rows = [[(200, 100, 40, 255) if x < 50 else (0, 0, 255, 255) for x in range(100)] for y in range(50)]
    trasko_native.write(tmp_path / "img.iff", 100, 50, rows)
    return tmp_path


@pytest.mark.parametrize("keys,left,right", [
    (["r"], (200, 200, 200), (0, 0, 0)),
    (["b"], (40, 40, 40), (255, 255, 255)),
    (["l"], ((200 + 200 + 40) // 4,) * 3, (63, 63, 63)),
    (["x"], (55, 155, 215), (255, 255, 0)),              # negate all channels
    (["F3", "x"], (200, 100, 215), (0, 0, 0)),           # F3 selects blue: only it is negated
    (["n"], (99, 99, 99), (99, 99, 99)),                 # flat areas of a bump view
    (["shift+x", "a"], (0, 0, 0), (0, 0, 0)),            # reverse matte on an opaque mask
    (["r", "c"], (200, 100, 40), (0, 0, 255)),
])
def test_view_and_lookup_keys_on_screen(xdisplay, picture, tmp_path, keys, left, right):
    v = Viewer(xdisplay, picture, "img.iff")
    v.wait_for(tmp_path, (LEFT + 10, TOP + 10), (200, 100, 40))
    v.keys(*keys)
    img = v.wait_for(tmp_path, (LEFT + 10, TOP + 10), left)
    assert img.getpixel((LEFT + 10, TOP + 10)) == left
    assert img.getpixel((LEFT + 90, TOP + 10)) == right
    status, err = v.close()
    assert status == 0, err


def test_z_and_shift_z_each_show_their_own_view_of_the_same_depths(xdisplay, tmp_path):
    # Depth 10 on the left, 20 on the right. Linear: the nearest 255, the farthest about 55; logarithmic:
    # 255 and 0. Whichever key comes first, the other still shows its own view.
    rows = [[(200, 100, 40, 255)] * 100 for _ in range(50)]
    depths = [[10.0 if x < 50 else 20.0 for x in range(100)] for _ in range(50)]
    (tmp_path / "deep.iff").write_bytes(pc.image(100, 50, [pc.raw_tile(0, 0, 99, 49, rows, flags=3),
                                                          pc.z_tile(0, 0, 99, 49, depths)], flags=7))
    v = Viewer(xdisplay, tmp_path, "deep.iff")
    v.wait_for(tmp_path, (LEFT + 10, TOP + 10), (200, 100, 40))
    for key, far in [("z", 55), ("shift+z", 0), ("z", 55), ("ctrl+z", 0)]:
        v.keys(key)
        img = v.wait_for(tmp_path, (LEFT + 90, TOP + 10), (far,) * 3)
        grey = img.getpixel((LEFT + 90, TOP + 10))
        assert img.getpixel((LEFT + 10, TOP + 10)) == (255, 255, 255), key
        assert grey[0] == grey[1] == grey[2] and abs(grey[0] - far) <= 1, (key, grey)
    status, err = v.close()
    assert status == 0, err
    assert err.count("Z range: [10 , 20]\n") == 4, err


def test_p_prints_control_values_and_shift_p_min_max(xdisplay, picture, tmp_path):
    v = Viewer(xdisplay, picture, "img.iff")
    v.keys("equal", "F1", "alt+bracketleft", "p", "shift+p")
    xdotool(xdisplay, "key", "alt+F4")
    out = v.proc.communicate(timeout=20)[0].decode()
    assert "\tLum    : 1.01 1.01 1.01\n" in out
    assert "\tGamma  : 0.50 1.00 1.00\n" in out
    assert "\tNegate : off off off\n" in out
    assert "\tBump   : 0.1000\n\tColor  : 0.00%\n" in out
    # Red through gain 1.01 and gamma 0.5: 200 gives 228.
    assert "\nMin:   0   0  40    Max: 228 101 255\n" in out


def test_middle_button_reads_out_image_coordinates(xdisplay, picture, tmp_path):
    v = Viewer(xdisplay, picture, "img.iff")
    xdotool(xdisplay, "mousemove", str(LEFT + 20), str(TOP + 9))
    xdotool(xdisplay, "click", "2")
    status, err = v.close()
    # Row 9 from the top of the 50-row picture: row 40 counted from the bottom, 9 from the top.
    assert "0001: 20.00 40.00  (20.00 9.00)\n" in err


def test_view_menu_command_shows_the_red_channel(xdisplay, picture, tmp_path):
    v = Viewer(xdisplay, picture, "img.iff")
    geo = xdotool(xdisplay, "getwindowgeometry", v.window)
    x, y = (int(n) for n in geo.split("Position: ")[1].split()[0].split(","))
    xdotool(xdisplay, "mousemove", str(x + 62), str(y + 12), "click", "1")
    time.sleep(1)
    xdotool(xdisplay, "mousemove", str(x + 80), str(y + 37), "click", "1")  # the first item: Red Channel
    img = v.wait_for(tmp_path, (LEFT + 10, TOP + 10), (200, 200, 200))
    assert img.getpixel((LEFT + 10, TOP + 10)) == (200, 200, 200)
    status, err = v.close()
    assert status == 0, err


def test_entropy_analyser_window_and_escape(xdisplay, picture, tmp_path):
    proc = subprocess.Popen([str(BIN / "pixvue"), "-e", "img.iff"], cwd=picture, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=dict(os.environ, DISPLAY=xdisplay, GSETTINGS_BACKEND="memory"))
    wid = None
    for _ in range(100):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Entropy analyzer : img.iff$"],
                               capture_output=True, env={"DISPLAY": xdisplay}).stdout.split()
        if found:
            wid = found[-1].decode()
            break
        time.sleep(0.2)
    assert wid, proc.communicate(timeout=5)
    time.sleep(1)
    img = Image.open(screenshot(xdisplay, tmp_path / "entropy.png")).convert("RGB")
    # 532 x 320 centred: the raw tiles hold only the bytes 0 and 255, the largest count's bar is 300 high.
    left, bottom = (1280 - 532) // 2, (1024 - 320) // 2 + 319
    assert img.getpixel((left + 10, bottom - 10)) == (255, 255, 255)
    assert img.getpixel((left + 10 + 2 * 255, bottom - 200)) == (255, 255, 255)
    assert img.getpixel((left + 10 + 2 * 128, bottom - 100)) == (32, 32, 32)
    xdotool(xdisplay, "windowfocus", "--sync", wid)
    xdotool(xdisplay, "key", "Escape")
    assert proc.wait(timeout=20) == 0


def test_help_menu_opens_one_help_box_at_a_time(xdisplay, picture, tmp_path):
    v = Viewer(xdisplay, picture, "img.iff", env={"GSETTINGS_BACKEND": "memory"})
    geo = xdotool(xdisplay, "getwindowgeometry", v.window)
    x, y = (int(n) for n in geo.split("Position: ")[1].split()[0].split(","))

    def help_boxes():
        return xdotool(xdisplay, "search", "--onlyvisible", "--name", "^Pixvue Help$").split()

    for _ in range(2):
        xdotool(xdisplay, "mousemove", str(x + 110), str(y + 12), "click", "1")
        time.sleep(1)
        xdotool(xdisplay, "mousemove", str(x + 130), str(y + 37), "click", "1")  # Manipulations...
        time.sleep(1.5)
        assert len(help_boxes()) == 1
    status, err = v.close()
    assert status == 0, err
