"""kovabatch -render with filtered textures and a sky: the background colour on empty pixels, an environment
picture seen directly and in a mirror, what a missing picture does, and a far checkered floor that filtering
turns grey where point sampling shimmers."""
import statistics

import pytest
from PIL import Image

from conftest import run

RED, BLUE = (255, 0, 0), (0, 0, 255)


def write_ppm(path, width, height, colour_at):
    pixels = bytes(v for y in range(height) for x in range(width) for v in colour_at(x, y))
    path.write_bytes(b"P6\n%d %d\n255\n" % (width, height) + pixels)


@pytest.fixture
def work(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "home").mkdir()
    # Upper half red, lower half blue: which hemisphere a ray saw.
    write_ppm(tmp_path / "halves.ppm", 16, 8, lambda x, y: RED if y < 4 else BLUE)
    # Single-pixel checks: the hardest texture to sample.
    write_ppm(tmp_path / "checks.ppm", 64, 64, lambda x, y: (255,) * 3 if (x + y) % 2 else (0,) * 3)
    return tmp_path


def render(work, scene_text, *flags, size=(32, 24)):
    (work / "scene.ksl").write_text(scene_text)
    r = run("kovabatch", "-render", "-x", str(size[0]), "-y", str(size[1]), "-of", "tga", "-rd", "out", *flags,
            "scene.ksl", cwd=work, env={"HOME": str(work / "home")}, timeout=300)
    picture = work / "out" / "scene.0001.tga"
    return r, (Image.open(picture).convert("RGBA") if picture.exists() else None)


BALL = "sphere -name ball -radius 1;\npointLight -position 0 0 10;\ncamera -name persp -position 0 0 10 -aim 0 0 0 -fov 20;\n"
# A perfect mirror as the floor, the camera level with the horizon in the middle of the picture.
MIRROR = ("material -name mirror -color 1 1 1 -diffuse 0 -specular 0 -ambient 0 -reflectivity 1;\n"
          "plane -name floor -material mirror;\n")
LOOK_AHEAD = "camera -name persp -position 0 1 0 -aim 0 1 -10 -fov 90;\n"


@pytest.mark.parametrize("globals_words, corner", [
    ("", (0, 0, 0, 0)),  # black and clear, as without a sky
    ("renderGlobals -background 0.2 0.4 0.6;", (51, 102, 153, 0)),
])
def test_background_colour_fills_empty_pixels_and_alpha_stays_coverage(work, globals_words, corner):
    r, picture = render(work, BALL + globals_words)
    assert r.returncode == 0, r.stderr
    assert picture.getpixel((0, 0)) == corner
    assert picture.getpixel((16, 12))[3] == 255


@pytest.mark.parametrize("scene, pixel, colour, alpha", [
    (LOOK_AHEAD, (16, 2), RED, 0),           # straight at the upper sky
    (LOOK_AHEAD, (16, 21), BLUE, 0),         # down into the lower sky: no floor
    (MIRROR + LOOK_AHEAD, (16, 2), RED, 0),
    (MIRROR + LOOK_AHEAD, (16, 21), RED, 255),  # the floor mirrors the upper sky, and covers the pixel
])
def test_environment_seen_directly_and_in_a_mirror(work, scene, pixel, colour, alpha):
    r, picture = render(work, 'renderGlobals -environment "halves.ppm" -background 0 1 0;\n' + scene)
    assert r.returncode == 0, r.stderr
    assert picture.getpixel(pixel) == colour + (alpha,)


@pytest.mark.parametrize("flags, status, message", [
    ((), 0, "Warning: environment "),
    (("-amt",), 1, "failed: missing texture: "),
])
def test_missing_environment_picture(work, flags, status, message):
    r, picture = render(work, 'renderGlobals -environment "nowhere.ppm" -background 0 1 0;\n' + LOOK_AHEAD, *flags)
    assert r.returncode == status
    assert message in r.stderr.decode()
    assert "nowhere.ppm" in r.stderr.decode()
    if status == 0:
        assert picture.getpixel((16, 2)) == (0, 255, 0, 0)  # the background colour instead
    else:
        assert picture is None


def far_floor_spread(work, filter_word):
    scene = ("material -name floor -color 1 1 1 -diffuse 0 -specular 0 -ambient 1 -texture \"checks.ppm\";\n"
             "plane -name ground -material floor -uvScale 4;\n"
             "camera -name persp -position 0 1 0 -aim 0 0 -10 -fov 60;\n"
             f"renderGlobals -textureFilter {filter_word};\n")
    r, picture = render(work, scene, size=(64, 48))
    assert r.returncode == 0, r.stderr
    # The rows just below the horizon, where each pixel spans many checks.
    grey = [picture.getpixel((x, y))[0] for y in range(24, 30) for x in range(64)]
    return statistics.mean(grey), statistics.pstdev(grey)


def test_far_checks_filter_to_grey_where_point_sampling_shimmers(work):
    filtered_mean, filtered_spread = far_floor_spread(work, "on")
    point_mean, point_spread = far_floor_spread(work, "off")
    assert abs(filtered_mean - 127.5) < 10
    assert filtered_spread < 10
    assert point_spread > 3 * filtered_spread
