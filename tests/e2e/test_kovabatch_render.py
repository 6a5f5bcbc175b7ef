"""kovabatch -render end to end: a scene renders to image sequences that Pillow and libtiff read, named and
chosen as the render flags say."""
import os
import re
import shutil
import subprocess

import pytest
from PIL import Image

from conftest import run

SCENE = "kovabatch_render_scene.ksl"


@pytest.fixture
def work(tmp_path, fixtures):
    """A working directory holding the scene and an empty "out" directory; HOME points inside it."""
    shutil.copy(fixtures / SCENE, tmp_path / "scene.ksl")
    (tmp_path / "out").mkdir()
    (tmp_path / "home").mkdir()
    return tmp_path


def render(work, *flags, scene="scene.ksl"):
    return run("kovabatch", "-render", *flags, scene, cwd=work, env={"HOME": str(work / "home")}, timeout=300)


def names(directory):
    return sorted(p for p in os.listdir(directory) if not p.startswith("."))


def test_three_frames_as_targa(work):
    r = render(work, "-s", "1", "-e", "3", "-x", "64", "-y", "48", "-of", "tga", "-rd", "out")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["scene.0001.tga", "scene.0002.tga", "scene.0003.tga"]
    out = r.stdout.decode()
    for n in (1, 2, 3):
        assert f"frame {n} camera persp -> {work}/out/scene.000{n}.tga, " in out
    assert "Render done: 3 written, 0 kept, 0 failed, " in out
    first = Image.open(work / "out" / "scene.0001.tga")
    assert first.size == (64, 48)
    assert first.mode == "RGBA"
    red, green, blue, alpha = first.getpixel((32, 17))  # the ball's centre, lit from the front
    assert alpha == 255 and red > 100 and green < 10 and blue < 10
    assert first.getpixel((0, 0))[3] == 0  # sky: nothing there
    assert first.getpixel((0, 47))[3] == 255  # the ground
    # The ball moves right: frame 3 has it one pixel further on at least.
    third = Image.open(work / "out" / "scene.0003.tga")
    assert third.getpixel((32, 17)) != first.getpixel((32, 17)) or third.getpixel((40, 17)) != first.getpixel((40, 17))


@pytest.mark.parametrize("flags, expected", [
    (["-im", "shot"], ["shot.0001.tga", "shot.0002.tga"]),
    (["-p", "shot", "-me", "on"], ["shot.scene.0001.tga", "shot.scene.0002.tga"]),
    (["-mf", "off"], ["scene.0001", "scene.0002"]),
    (["-pad", "2"], ["scene.01.tga", "scene.02.tga"]),
    (["-pad", "0", "-se", "10", "-be", "5"], ["scene.10.tga", "scene.15.tga"]),
    (["-b", "0.5", "-e", "1.5", "-pad", "1"], ["scene.1.5.tga", "scene.1.tga"]),
])
def test_naming_flags(work, flags, expected):
    r = render(work, "-s", "1", "-e", "2", "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", *flags)
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == expected


def test_cameras_on_the_command_line_are_the_only_ones(work):
    r = render(work, "-x", "8", "-y", "6", "-of", "bmp", "-rd", "out", "-cam", "side")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["scene.0001.bmp"]
    assert "camera side -> " in r.stdout.decode()
    r = render(work, "-x", "8", "-y", "6", "-of", "bmp", "-rd", "out", "-cam", "side", "-cam", "persp", "-ar", "2")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["scene.0001.bmp", "scene_persp.0001.bmp", "scene_side.0001.bmp"]


@pytest.mark.parametrize("flags, message", [
    (["-cam", "nobody"], b'Camera "nobody" does not exist\n'),
    (["-rl", "ghost"], b'RenderLayer "ghost" does not exist\n'),
    (["-l", "ghost"], b'DisplayLayer "ghost" does not exist\n'),
    (["-of", "eps"], b"Cannot render to the output format eps (code 9)"),
    (["-of", "avi"], b"Cannot render to the output format avi (code 23)"),
])
def test_what_cannot_render_fails_before_any_frame(work, flags, message):
    r = render(work, "-s", "1", "-e", "3", "-x", "8", "-y", "6", "-rd", "out", *flags)
    assert message in r.stderr
    assert r.returncode != 0
    assert os.listdir(work / "out") == []


def test_display_layer_renders_only_its_members(work):
    r = render(work, "-x", "64", "-y", "48", "-of", "tga", "-rd", "out", "-l", "back")
    assert r.returncode == 0, r.stderr
    picture = Image.open(work / "out" / "scene.0001.tga")
    assert picture.getpixel((32, 17))[:3] == picture.getpixel((15, 17))[:3]  # the crate behind, no ball
    assert picture.getpixel((32, 17))[3] == 255
    assert picture.getpixel((32, 47))[3] == 0  # no ground either


def test_render_layers_separately_and_in_subdirectories(work):
    r = render(work, "-x", "16", "-y", "12", "-of", "tga", "-rd", "out", "-rl", "on")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["scene_bg.0001.tga", "scene_fg.0001.tga"]
    shutil.rmtree(work / "out")
    (work / "out").mkdir()
    r = render(work, "-x", "16", "-y", "12", "-of", "tga", "-rd", "out", "-rl", "fg", "-rs", "on")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["fg"]
    assert names(work / "out" / "fg") == ["scene.0001.tga"]
    fg = Image.open(work / "out" / "fg" / "scene.0001.tga")
    assert fg.getpixel((0, 11))[3] == 0  # the ground is in the other layer


def test_region_and_sixteen_bit_tiff(work):
    r = render(work, "-x", "32", "-y", "24", "-of", "tiff16", "-rd", "out", "-xl", "16", "-xr", "31")
    assert r.returncode == 0, r.stderr
    path = work / "out" / "scene.0001.tif"
    info = subprocess.run(["tiffinfo", str(path)], capture_output=True, text=True).stdout
    assert "Bits/Sample: 16" in info
    assert "Image Width: 32 Image Length: 24" in info
    r = render(work, "-x", "32", "-y", "24", "-of", "tga", "-rd", "out", "-xl", "16", "-xr", "31")
    picture = Image.open(work / "out" / "scene.0001.tga")
    assert picture.getpixel((10, 23))[3] == 0  # left of the region: left empty
    assert picture.getpixel((20, 23))[3] == 255


def test_keep_existing_images_and_continue_past_a_failed_frame(work):
    (work / "out" / "scene.0002.tga").mkdir()  # a directory where frame 2 should go: it cannot be written
    r = render(work, "-s", "1", "-e", "3", "-x", "8", "-y", "6", "-of", "tga", "-rd", "out")
    assert r.returncode == 1
    assert b"frame 2 camera persp -> " in r.stderr and b"failed" in r.stderr
    assert names(work / "out") == ["scene.0001.tga", "scene.0002.tga"]  # frame 3 never started
    r = render(work, "-s", "1", "-e", "3", "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", "-cont")
    assert r.returncode == 1
    assert names(work / "out") == ["scene.0001.tga", "scene.0002.tga", "scene.0003.tga"]
    before = (work / "out" / "scene.0001.tga").stat().st_mtime_ns
    r = render(work, "-s", "1", "-e", "1", "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", "-rep")
    assert r.returncode == 0, r.stderr
    assert b"scene.0001.tga, kept\n" in r.stdout
    assert (work / "out" / "scene.0001.tga").stat().st_mtime_ns == before


def test_missing_texture_warns_or_aborts(work):
    with open(work / "scene.ksl", "a") as f:
        f.write('material -name red -texture "no_such_picture.iff";\n')
    r = render(work, "-x", "8", "-y", "6", "-of", "tga", "-rd", "out")
    assert r.returncode == 0, r.stderr
    assert b"Warning: texture no_such_picture.iff" in r.stderr
    os.remove(work / "out" / "scene.0001.tga")
    r = render(work, "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", "-amt")
    assert r.returncode == 1
    assert b"missing texture" in r.stderr
    assert os.listdir(work / "out") == []


def test_native_images_and_every_converter_format(work):
    r = render(work, "-x", "16", "-y", "12", "-rd", "out")  # the scene's own format: native
    assert r.returncode == 0, r.stderr
    data = (work / "out" / "scene.0001.iff").read_bytes()
    assert data[:4] == b"FOR4" and data[8:12] == b"CIMG" and b"ZBUF" in data
    for word, extension, reader_format in [("gif", "gif", "GIF"), ("jpg", "jpg", "JPEG"), ("bmp", "bmp", "BMP"),
                                           ("tif", "tif", "TIFF"), ("rgb", "rgb", "SGI"), ("qrg16", "rgb", "SGI")]:
        r = render(work, "-x", "16", "-y", "12", "-of", word, "-rd", "out", "-im", word)
        assert r.returncode == 0, (word, r.stderr)
        picture = Image.open(work / "out" / f"{word}.0001.{extension}")
        assert picture.format == reader_format and picture.size == (16, 12), word


def test_images_get_ordinary_permissions(work):
    r = render(work, "-x", "8", "-y", "6", "-of", "tga", "-rd", "out")
    assert r.returncode == 0, r.stderr
    mask = os.umask(0)
    os.umask(mask)
    assert (work / "out" / "scene.0001.tga").stat().st_mode & 0o777 == 0o666 & ~mask


def test_gamma_motion_blur_and_device_aspect_change_the_picture(work):
    def picture(frame, *flags):
        shutil.rmtree(work / "out")
        (work / "out").mkdir()
        r = render(work, "-s", frame, "-e", frame, "-x", "64", "-y", "48", "-of", "tga", "-rd", "out", *flags)
        assert r.returncode == 0, r.stderr
        return Image.open(work / "out" / f"scene.000{frame}.tga")

    plain = picture(1)
    assert picture(1, "-g", "2.2").getpixel((10, 40))[0] > plain.getpixel((10, 40))[0]  # the dim ground lifts

    # The ball moves one unit a frame: with the shutter open its edges are only partly covered.
    def partial(img):
        return sum(1 for x in range(64) for y in range(48) if 0 < img.getpixel((x, y))[3] < 255)
    blurred = picture(2, "-mb", "on", "-sa", "360", "-ss", "16", "-ar", "2", "-ifg", "false")
    assert partial(blurred) > partial(picture(2)) + 20

    # A wider display aspect on the same pixels makes each pixel wider than tall: the ball keeps its width
    # and grows in height.
    def ball_height(img):
        return sum(1 for y in range(48) if img.getpixel((32, y))[0] > 150 and img.getpixel((32, y))[1] < 50)
    assert ball_height(picture(1, "-ard", "2")) > ball_height(plain) + 4


def test_scene_written_back_renders_the_same_and_lists_its_texture(work, fixtures):
    shutil.copy(fixtures / "kovabatch_render_texture.ppm", work / "wall.ppm")
    with open(work / "scene.ksl", "a") as f:
        f.write('material -name grey -texture "wall.ppm";\n')
    env = {"HOME": str(work / "home")}
    r = run("kovabatch", "-batch", "-file", "scene.ksl", "-command", 'file -f -ea -type kovaUbr "again.ksl"',
            cwd=work, env=env)
    assert r.returncode == 0, r.stderr
    r = run("kovabatch", "-archive", "again.ksl", cwd=work, env=env)
    assert b"wall.ppm\n" in r.stdout
    for scene in ("scene.ksl", "again.ksl"):
        r = render(work, "-s", "4", "-e", "4", "-x", "32", "-y", "24", "-of", "tga", "-rd", "out", "-im", "x" + scene,
                   scene=scene)
        assert r.returncode == 0, r.stderr
    first = Image.open(work / "out" / "xscene.ksl.0004.tga")
    again = Image.open(work / "out" / "xagain.ksl.0004.tga")
    assert list(first.getdata()) == list(again.getdata())
    assert len(set(first.getdata())) > 10  # the wall's texture shows


def leftovers(work):
    """Every file under the working directory but the scene and HOME's."""
    found = []
    for root, dirs, files in os.walk(work):
        dirs[:] = [d for d in dirs if d != "home"]
        found += [os.path.relpath(os.path.join(root, f), work) for f in files if f != "scene.ksl"]
    return sorted(found)


@pytest.mark.parametrize("flags, scene_line, expected", [
    (["-im", "../../x"], "", b'The image name "../../x.0001.tga" leads outside the render directory'),
    (["-im", "/tmp/kovabatch_escape"], "", b'The image name "/tmp/kovabatch_escape.0001.tga" leads outside'),
    ([], 'renderGlobals -imageName "../escape";', b'The image name "../escape.0001.tga" leads outside'),
    (["-im", "sub/../../x"], "", b'The image name "sub/../../x.0001.tga" leads outside'),
    (["-im", "./inside"], "", "out/inside.0001.tga"),
    ([], 'renderGlobals -imageName "./kept";', "out/kept.0001.tga"),
])
def test_image_names_stay_inside_the_render_directory(work, flags, scene_line, expected):
    with open(work / "scene.ksl", "a") as f:
        f.write(scene_line + "\n")
    r = render(work, "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", *flags)
    if isinstance(expected, bytes):
        assert r.returncode == 1
        assert expected in r.stderr
        assert leftovers(work) == []
        assert not os.path.exists("/tmp/kovabatch_escape.0001.tga")
    else:
        assert r.returncode == 0, r.stderr
        assert leftovers(work) == [expected]


@pytest.mark.parametrize("flags, expected", [
    # The whole frame at 20 bytes a pixel does not fit under the limit.
    (["-x", "2000", "-y", "2000", "-mm", "10"],
     b"The render needs 80 MB (geometry and textures 0.0 MB, frame buffers 80 MB), more than the 10 MB that -mm "
     b"allows; nothing was rendered.\n"),
    # Only the region's pixels are held: a one-pixel region of a large frame fits in little.
    (["-x", "4096", "-y", "4096", "-xl", "0", "-xr", "0", "-yl", "0", "-yh", "0", "-mm", "10"], None),
    # The usual bands of samples do not fit, narrower ones do: the render goes on with less.
    (["-x", "100", "-y", "100", "-ss", "64", "-n", "2", "-mm", "2"], None),
])
def test_frames_are_refused_or_fitted_to_the_memory_they_may_take(work, flags, expected):
    r = render(work, "-rd", "out", *flags)
    if expected:
        assert r.returncode == 1
        assert expected in r.stderr
        assert names(work / "out") == []
    else:
        assert r.returncode == 0, r.stderr
        assert names(work / "out") == ["scene.0001.iff"]


def test_a_camera_named_twice_renders_once(work):
    r = render(work, "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", "-cam", "persp", "-cam", "persp", "-ar", "2")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["scene.0001.tga"]
    assert r.stdout.count(b"camera persp -> ") == 1


@pytest.mark.parametrize("flags, warning, status", [
    (["-s", "abc", "-e", "0"], b'Warning: the word "abc" after "-s" is not a number; 0 is used.\n', 0),
    (["-x", "abc"], b'Warning: the word "abc" after "-x" is not a whole number; 0 is used.\n', 1),
    (["-y", "2.5"], b'Warning: the word "2.5" after "-y" is not a whole number; 2 is used.\n', 0),
    (["-g", "1e0"], None, 0),
])
def test_number_words_say_which_flag_was_not_given_a_number(work, flags, warning, status):
    r = render(work, "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", *flags)
    assert r.returncode == status, r.stderr
    if warning:
        assert warning in r.stderr
    else:
        assert b"Warning" not in r.stderr


@pytest.mark.parametrize("kind", ["device", "fifo", "directory"])
def test_a_texture_that_is_not_a_file_is_refused_by_name(work, kind):
    name = {"device": "/dev/zero", "fifo": str(work / "pipe"), "directory": str(work / "out")}[kind]
    if kind == "fifo":
        os.mkfifo(name)
    with open(work / "scene.ksl", "a") as f:
        f.write(f'material -name red -texture "{name}";\n')
    r = run("kovabatch", "-render", "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", "scene.ksl", cwd=work,
            env={"HOME": str(work / "home")}, timeout=20)
    assert r.returncode == 0, r.stderr
    assert f"Warning: texture {name}: not a regular file".encode() in r.stderr
    r = run("kovabatch", "-render", "-x", "8", "-y", "6", "-of", "tga", "-rd", "out", "-amt", "scene.ksl",
            cwd=work, env={"HOME": str(work / "home")}, timeout=20)
    assert r.returncode == 1
    assert f"missing texture: {name}: not a regular file".encode() in r.stderr


def exr_pixels(path):
    """Channel names, their formats and the pixels ({(x, y): values}, rows from the top) of an EXR file, read
    by OpenImageIO's oiiotool."""
    info = subprocess.run(["oiiotool", "--info", "-v", str(path)], capture_output=True, text=True, check=True).stdout
    listed = re.search(r"channel list: (.*)", info).group(1)
    channels = re.findall(r"(\w+) \((\w+)\)", listed)
    dump = subprocess.run(["oiiotool", "--dumpdata", str(path)], capture_output=True, text=True, check=True).stdout
    pixels = {(int(x), int(y)): [float(v) for v in values.split()]
              for x, y, values in re.findall(r"Pixel \((\d+), (\d+)\): (.*)", dump)}
    return [c for c, _ in channels], [f for _, f in channels], pixels


def test_exr_keeps_the_render_range_with_alpha_and_depth(work):
    # A light five times over full white: the lit ball goes far past 1.
    with open(work / "scene.ksl", "a") as f:
        f.write("directionalLight -name sun -intensity 5;\n")
    r = render(work, "-x", "64", "-y", "48", "-of", "exr", "-rd", "out")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["scene.0001.exr"]
    channels, formats, pixels = exr_pixels(work / "out" / "scene.0001.exr")
    assert len(pixels) == 48 * 64 and len(pixels[(0, 0)]) == 5
    order = {name: k for k, name in enumerate(channels)}
    assert sorted(order) == ["A", "B", "G", "R", "Z"]
    assert formats[order["R"]] == "half" and formats[order["Z"]] == "float"
    ball = pixels[(32, 17)]
    assert ball[order["R"]] > 2 and ball[order["A"]] == 1
    assert 6 < ball[order["Z"]] < 8  # the ball's front, 7 units before the camera
    sky = pixels[(0, 0)]
    assert sky[order["A"]] == 0 and sky[order["Z"]] == 0
    # The same frame in an integer format clips at full white.
    r = render(work, "-x", "64", "-y", "48", "-of", "png", "-rd", "out")
    assert r.returncode == 0, r.stderr
    png = Image.open(work / "out" / "scene.0001.png")
    assert png.format == "PNG" and png.getpixel((32, 17))[0] == 255


def test_scene_format_words_include_exr_and_png(work):
    with open(work / "scene.ksl", "a") as f:
        f.write("renderGlobals -format exr;\n")
    r = render(work, "-x", "8", "-y", "6", "-rd", "out")
    assert r.returncode == 0, r.stderr
    assert names(work / "out") == ["scene.0001.exr"]
    r = render(work, "-x", "8", "-y", "6", "-rd", "out", "-of", "bogus")
    assert b"                   exr png\n" in r.stderr
