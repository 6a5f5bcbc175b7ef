"""kovabatch renders meshes read from PLY files: every encoding the same picture, errors named, the mesh
written back into a saved scene as the file it came from."""
import os
import struct

import pytest
from PIL import Image

from conftest import run

CORNERS = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
QUADS = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (2, 3, 7, 6), (1, 2, 6, 5), (0, 4, 7, 3)]


def write_cube(path, encoding):
    header = (f"ply\nformat {encoding} 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
              "property float z\nelement face 6\nproperty list uchar int vertex_indices\nend_header\n").encode()
    if encoding == "ascii":
        body = "".join("%g %g %g\n" % c for c in CORNERS) + "".join("4 %d %d %d %d\n" % q for q in QUADS)
        data = header + body.encode()
    else:
        order = "<" if encoding == "binary_little_endian" else ">"
        data = header + b"".join(struct.pack(order + "3f", *c) for c in CORNERS) + \
            b"".join(struct.pack(order + "B4i", 4, *q) for q in QUADS)
    path.write_bytes(data)


SCENE = """camera -name persp -position 3 2.5 4 -aim 0 0 0 -fov 40;
material -name blue -color 0.2 0.4 1 -specular 0.2;
importPly -file "{ply}" -name cube -material blue -position -1 -1 -1 -scale 2;
directionalLight -name sun -direction -0.3 -1 -0.5;
"""


def render(tmp_path, scene, *flags):
    (tmp_path / "home").mkdir(exist_ok=True)
    (tmp_path / "scene.ksl").write_text(scene)
    return run("kovabatch", "-render", "-x", "48", "-y", "36", "-of", "tga", *flags, "scene.ksl", cwd=tmp_path,
               env={"HOME": str(tmp_path / "home")})


def test_a_cube_in_every_encoding_gives_the_same_picture(tmp_path):
    pictures = {}
    for encoding in ("ascii", "binary_little_endian", "binary_big_endian"):
        write_cube(tmp_path / f"{encoding}.ply", encoding)
        r = render(tmp_path, SCENE.format(ply=f"{encoding}.ply"), "-im", encoding)
        assert r.returncode == 0, r.stderr
        pictures[encoding] = list(Image.open(tmp_path / f"{encoding}.0001.tga").getdata())
    assert pictures["ascii"] == pictures["binary_little_endian"] == pictures["binary_big_endian"]
    cube = pictures["ascii"]
    assert cube[18 * 48 + 24][3] == 255 and cube[0][3] == 0  # the cube in the middle, nothing in the corner
    # Three faces turn three ways to the light: three shades of blue (flat, across the cube's creases).
    shades = {p[:3] for p in cube if p[3] == 255 and p[2] > 0}
    assert len(shades) >= 3


@pytest.mark.parametrize("line, message", [
    ('importPly -file "nosuch.ply" -name m;', b"nosuch.ply: No such file or directory"),
    ('importPly -file "bad.ply" -name m;', b"bad.ply: not a PLY file"),
    ('importPly -file "/dev/zero" -name m;', b"/dev/zero: not a regular file"),
    ('importPly -name m;', b"expected -file NAME and -name MESH"),
    ('importPly -file "cube.ply" -name m -scale 0;', b'flag "-scale" takes a number other than 0'),
])
def test_import_errors_name_the_file_and_the_reason(tmp_path, line, message):
    (tmp_path / "bad.ply").write_bytes(b"solid nothing\n")
    write_cube(tmp_path / "cube.ply", "ascii")
    r = render(tmp_path, "camera -name persp;\n" + line + "\n")
    assert message in r.stderr
    assert r.returncode != 0
    assert not [n for n in os.listdir(tmp_path) if n.endswith(".tga")]


def test_a_saved_scene_keeps_the_mesh_as_its_file(tmp_path):
    write_cube(tmp_path / "cube.ply", "binary_big_endian")
    (tmp_path / "scene.ksl").write_text(SCENE.format(ply="cube.ply"))
    (tmp_path / "home").mkdir()
    r = run("kovabatch", "-batch", "-file", "scene.ksl", "-command", 'file -f -ea -type kovaUbr "again.ksl"',
            cwd=tmp_path, env={"HOME": str(tmp_path / "home")})
    assert r.returncode == 0, r.stderr
    saved = (tmp_path / "again.ksl").read_text()
    assert 'importPly -file "cube.ply" -name "cube" -scale 2;' in saved
    assert "-vertices" not in saved
    r = run("kovabatch", "-archive", "again.ksl", cwd=tmp_path, env={"HOME": str(tmp_path / "home")})
    assert b"cube.ply\n" in r.stdout
