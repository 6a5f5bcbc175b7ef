"""Movies in the viewer: a movie plays as its own frames at its own rate, with the keys of any animation
(forward, backward, swing, steps), each frame on screen the one ffmpeg decodes; a movie that cannot be read
is told and the run fails."""
import shutil
import subprocess
import time

import pytest

from conftest import BIN
from test_pixvue_play import frames_shown
from test_pixvue_window import Viewer, frame_colour, trasko_native

pytestmark = pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="ffmpeg is not installed")


@pytest.fixture
def movie(tmp_path):
    """Eight frames of flat colours (ProRes keeps them to a code value or two), written by trasko at 8 fps."""
    for f in range(1, 9):
        trasko_native.write(tmp_path / f"seq.{f}.iff", 48, 32, [[frame_colour(f)] * 48 for _ in range(32)])
    r = subprocess.run([str(BIN / "trasko"), "-n", "1", "8", "1", "-fps", "8", "seq.@.iff", "m.mov"], cwd=tmp_path,
                       capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return tmp_path


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


# Keys, frames shown in order.
MOVIE_ORDERS = [
    ("forward", ["period"], [2, 3, 4, 5, 6, 7, 8, 1, 2]),
    ("backward", ["comma"], [8, 7, 6, 5, 4, 3, 2, 1, 8]),
    ("swing", ["s", "period"], [2, 3, 4, 5, 6, 7, 8, 7, 6, 5]),
]


@pytest.mark.parametrize("name,keys,expected", MOVIE_ORDERS, ids=[c[0] for c in MOVIE_ORDERS])
def test_a_movie_plays_its_frames_at_its_own_rate(xdisplay, movie, name, keys, expected):
    v = Viewer(xdisplay, movie, "m.mov", env={"PIXVUE_STATS": str(len(expected) + 1)})
    assert v.title().startswith("PixVue: m.mov")
    for key in keys:
        v.keys(key, settle=0.3 if key != keys[-1] else 0)
    status, err = v.finish()
    assert status == 0, err
    shown = frames_shown(err)
    assert [f for f, _ in shown] == expected, err
    # 8 frames a second, the movie's own rate (the viewer's default is 25).
    total = shown[-1][1] - shown[0][1]
    assert total >= (len(shown) - 1) * 125 * 0.8, shown


def test_each_frame_on_screen_is_the_movies_own(xdisplay, movie, tmp_path):
    v = Viewer(xdisplay, movie, "m.mov")
    # Stepping back decodes from the key frame before: the frame is still the movie's own.
    for key, f in [(None, 1), ("Right", 2), ("Right", 3), ("Left", 2)]:
        if key:
            v.keys(key, settle=0.3)
        # ProRes gives a flat colour back within a code value or two: the centre of the screen shows it.
        deadline = time.time() + 15
        while True:
            img = v.shot(tmp_path, "movie.png")
            pixel = img.getpixel((img.size[0] // 2, img.size[1] // 2))
            if near(pixel, frame_colour(f)) or time.time() > deadline:
                break
        assert near(pixel, frame_colour(f)), (f, pixel)
    status, err = v.close()
    assert status == 0, err


def test_a_movie_that_cannot_be_read_is_told(xdisplay, tmp_path):
    (tmp_path / "bad.mp4").write_bytes(b"no movie here\n" * 64)
    r = subprocess.run([str(BIN / "pixvue"), "bad.mp4"], cwd=tmp_path, capture_output=True, timeout=60,
                       env={"DISPLAY": xdisplay, "PATH": "/usr/bin:/bin"})
    assert r.returncode == 1
    assert "bad.mp4 : cannot be" in r.stderr.decode()
