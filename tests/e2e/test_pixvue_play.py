"""Playing sequences in the viewer window as users meet them: frames of other sizes, the orders of frames that
play directions, swing, play once, steps and in/out points give, and messages drawn over the picture."""
import re

import pytest
from PIL import ImageChops

from conftest import xdotool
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
    import time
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
    status, err = v.close()
    assert status == 0, err
