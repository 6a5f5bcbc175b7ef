"""Every program opens the file a name names, as typed: names holding ':' (a folder like take_12:30, a
prefix like srv: that is no installed driver), '@', spaces and quotes, relative and absolute, through trasko,
pelk, pixvue -c, Weftor with three names and a kovabatch render whose texture has such a name. Nothing is read
or written under a shortened name."""
import os
import subprocess
import sys

import pytest
from PIL import Image

from conftest import BIN, FIXTURES, run

sys.path.insert(0, str(FIXTURES))
import trasko_native  # noqa: E402

NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}

# Each name as a folder part and a file part; the colon ones once opened only what followed the colon.
NAMES = [
    ("take_12:30", "odd"),
    ("", "srv:out"),
    ("", "user@host:shot"),
    ("", "mail@home"),
    ("two words", "with space"),
    ("", "it's \"quoted\""),
]
IDS = ["colon-folder", "host-prefix", "user-at-host", "at-sign", "spaces", "quotes"]


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)


def place(tmp_path, folder, stem, extension, absolute):
    """The name as the user types it (relative to tmp_path or absolute) and its path."""
    rel = os.path.join(folder, stem + extension) if folder else stem + extension
    if folder:
        (tmp_path / folder).mkdir(exist_ok=True)
    return (str(tmp_path / rel) if absolute else rel), tmp_path / rel


def picture(width=5, height=3):
    im = Image.new("RGB", (width, height))
    im.putdata([(40 * x, 80 * y, 200) for y in range(height) for x in range(width)])
    return im


@pytest.mark.parametrize("absolute", [False, True], ids=["relative", "absolute"])
@pytest.mark.parametrize("folder, stem", NAMES, ids=IDS)
def test_trasko_and_pelk_read_and_write_the_named_files(tmp_path, folder, stem, absolute):
    src_name, src = place(tmp_path, folder, stem + "_in", ".ppm", absolute)
    dst_name, dst = place(tmp_path, folder, stem + "_out", ".tga", absolute)
    picture().save(src)
    before = files_under(tmp_path)
    r = run("trasko", src_name, dst_name, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert files_under(tmp_path) == sorted(before + [os.path.relpath(dst, tmp_path)])
    assert list(Image.open(dst).convert("RGB").getdata()) == list(picture().getdata())

    r = run("pelk", "-s", src_name, "stdout", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    r = run("trasko", "-t", "ppm", tmp_path / "native.ppm", stdin=r.stdout)
    assert r.returncode == 0, r.stderr
    assert list(Image.open(tmp_path / "native.ppm").getdata()) == list(picture().getdata())


@pytest.mark.parametrize("folder, stem", NAMES, ids=IDS)
def test_pixvue_analyses_the_named_file(tmp_path, folder, stem):
    name, path = place(tmp_path, folder, stem, ".iff", False)
    trasko_native.write(path, 4, 2, trasko_native.pattern(4, 2, 1))
    r = run("pixvue", "-v", "-c", name, cwd=tmp_path, env=NO_DISPLAY)
    assert r.returncode == 0, r.stderr
    assert r.stderr.decode().endswith("1 file(s) checked, 0 error(s)\n"), r.stderr
    assert b"File : " in r.stdout


@pytest.mark.parametrize("folder, stem", NAMES, ids=IDS)
def test_weftor_assembles_the_named_fields_without_a_display(tmp_path, folder, stem):
    base = os.path.join(folder, stem) if folder else stem
    if folder:
        (tmp_path / folder).mkdir()
    for f in (1, 2):
        for which, seed in (("odd", 10), ("even", 20)):
            trasko_native.write(tmp_path / f"{base} {which}.{f:04d}.iff", 6, 2,
                                trasko_native.pattern(6, 2, seed + f), alpha=False)
    before = files_under(tmp_path)
    env = dict(os.environ, **NO_DISPLAY)
    r = subprocess.run([str(BIN / "Weftor"), f"{base} odd.0001.iff", f"{base} even.0001.iff",
                        str(tmp_path / f"{base} frame.0001.iff")], capture_output=True, env=env, cwd=tmp_path,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    made = sorted(set(files_under(tmp_path)) - set(before))
    assert made == sorted(os.path.relpath(tmp_path / f"{base} frame.{f:04d}.iff", tmp_path) for f in (1, 2))
    width, height, _, _ = trasko_native.read(tmp_path / f"{base} frame.0002.iff")
    assert (width, height) == (6, 4)


@pytest.mark.parametrize("folder, stem", [n for n in NAMES if '"' not in n[1]],
                         ids=[i for i, n in zip(IDS, NAMES) if '"' not in n[1]])
def test_kovabatch_renders_with_a_texture_of_that_name(tmp_path, folder, stem):
    name, path = place(tmp_path, folder, stem, ".ppm", True)
    Image.new("RGB", (4, 4), (0, 255, 0)).save(path)
    (tmp_path / "home").mkdir()
    (tmp_path / "out").mkdir()
    (tmp_path / "scene.ksl").write_text(
        "camera -name persp -position 0 3 6 -aim 0 0 0 -fov 50;\n"
        f'material -name floor -color 1 1 1 -texture "{name}" -specular 0;\n'
        "plane -name ground -material floor;\n"
        "directionalLight -name sun -direction 0 -1 -0.2;\n")
    r = run("kovabatch", "-render", "-x", "16", "-y", "12", "-of", "tga", "-rd", "out", "scene.ksl", cwd=tmp_path,
            env={"HOME": str(tmp_path / "home")}, timeout=300)
    assert r.returncode == 0, r.stderr
    assert b"Warning: texture" not in r.stderr, r.stderr
    red, green, blue, _ = Image.open(tmp_path / "out" / "scene.0001.tga").getpixel((8, 11))
    assert green > 100 and red < 20 and blue < 20
