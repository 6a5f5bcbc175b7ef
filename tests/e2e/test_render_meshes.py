"""kovabatch renders real meshes right or says why not: frames that could not be made are never written as
made (memory), meshes and scenes that cannot show are named (geometry), surfaces shade as they should
(shading), each with small meshes written by the test."""
import math
import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

from conftest import BIN, run

ROOT = Path(__file__).resolve().parents[2]
# AddressSanitizer reserves far more address space than any small limit allows.
sanitized = pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="address space limits do not apply under ASan")


def write_ply(path, vertices, faces, encoding="ascii", face_uvs=None):
    """A PLY file of the vertices (x, y, z) and polygons (lists of indices), with texcoord lists when given."""
    header = [f"ply", f"format {encoding} 1.0", f"element vertex {len(vertices)}", "property float x",
              "property float y", "property float z", f"element face {len(faces)}",
              "property list uchar int vertex_indices"]
    if face_uvs:
        header.append("property list uchar float texcoord")
    data = ("\n".join(header + ["end_header"]) + "\n").encode()
    if encoding == "ascii":
        lines = ["%.9g %.9g %.9g" % tuple(v) for v in vertices]
        for i, f in enumerate(faces):
            line = "%d %s" % (len(f), " ".join(map(str, f)))
            if face_uvs:
                line += " %d %s" % (len(face_uvs[i]), " ".join("%g" % t for t in face_uvs[i]))
            lines.append(line)
        data += ("\n".join(lines) + "\n").encode()
    else:
        data += b"".join(struct.pack("<3f", *v) for v in vertices)
        data += b"".join(struct.pack("<B%di" % len(f), len(f), *f) for f in faces)
    path.write_bytes(data)


def icosphere(subdivisions):
    """A unit sphere of 20 * 4^n triangles."""
    t = (1 + 5 ** 0.5) / 2
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
                (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    vertices = [tuple(c / math.sqrt(sum(x * x for x in v)) for c in v) for v in vertices]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                m = [(vertices[a][k] + vertices[b][k]) / 2 for k in range(3)]
                length = math.sqrt(sum(c * c for c in m))
                vertices.append(tuple(c / length for c in m))
                middle[key] = len(vertices) - 1
            return middle[key]
        faces = [f for a, b, c in faces for f in
                 ((a, mid(a, b), mid(c, a)), (b, mid(b, c), mid(a, b)), (c, mid(c, a), mid(b, c)),
                  (mid(a, b), mid(b, c), mid(c, a)))]
    return vertices, faces


def cylinder(sides):
    """A closed cylinder of radius 1 from y = -1 to 1: a ring of quads and a polygon at each end."""
    vertices = [(math.cos(2 * math.pi * i / sides), y, math.sin(2 * math.pi * i / sides))
                for y in (-1, 1) for i in range(sides)]
    faces = [(i, sides + i, sides + (i + 1) % sides, (i + 1) % sides) for i in range(sides)]
    faces += [tuple(range(sides)), tuple(range(2 * sides - 1, sides - 1, -1))]
    return vertices, faces


@pytest.fixture
def work(tmp_path):
    (tmp_path / "home").mkdir()
    (tmp_path / "out").mkdir()
    return tmp_path


def render(work, scene, *flags, size=(64, 48), name="scene", limit=None):
    (work / f"{name}.ksl").write_text(scene)
    args = [str(BIN / "kovabatch"), "-render", "-x", str(size[0]), "-y", str(size[1]), "-of", "png", "-rd",
            str(work / "out"), *flags, f"{name}.ksl"]
    if limit:
        args = ["prlimit", f"--as={limit}"] + args
    r = subprocess.run(args, capture_output=True, cwd=work, env=dict(os.environ, HOME=str(work / "home")),
                       timeout=300)
    picture = work / "out" / f"{name}.0001.png"
    return r, (Image.open(picture).convert("RGBA") if picture.exists() else None)


LIGHT = "directionalLight -name sun -direction -0.5 -1 -0.6;\n"


# --- memory: a frame is written only when all of it could be made --------------------------------------------

@sanitized
@pytest.mark.parametrize("limit_mb", [150, 190, 230, 270, 400])
def test_a_frame_that_could_not_be_made_is_never_written_as_made(work, limit_mb):
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_mesh.py"), "--triangles", "400000",
                    str(work / "torus.ply")], check=True, capture_output=True)
    scene = ('camera -name persp -position 0 2.2 3 -aim 0 0 0 -fov 45;\nimportPly -file "torus.ply" -name torus;\n'
             + LIGHT)
    r, picture = render(work, scene, limit=limit_mb * 1000000)
    err = r.stderr.decode()
    assert r.returncode in (0, 1), err  # never a crash
    if r.returncode == 0:
        assert b"1 written, 0 kept, 0 failed" in r.stdout
        assert picture.getpixel((32, 40))[3] == 255  # the torus is in the picture
    else:
        assert picture is None
        assert "MB" in err and any(w in err for w in ('"torus"', "Embree", "threads", "memory")), err


@pytest.mark.parametrize("mm, refused", [(10, True), (400, False)])
def test_mm_counts_the_geometry_too(work, mm, refused):
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_mesh.py"), "--triangles", "200000",
                    str(work / "torus.ply")], check=True, capture_output=True)
    scene = 'camera -name persp -position 0 2.2 3 -aim 0 0 0;\nimportPly -file "torus.ply" -name torus;\n' + LIGHT
    r, picture = render(work, scene, "-mm", str(mm))
    if refused:
        assert r.returncode == 1
        err = r.stderr.decode()
        assert "The render needs " in err and "(geometry and textures " in err, err
        assert f"more than the {mm} MB that -mm allows; nothing was rendered." in err, err
        assert picture is None
    else:
        assert r.returncode == 0, r.stderr
        assert picture.getpixel((32, 40))[3] == 255


# --- geometry: what cannot show is named, what cannot be written is refused before the first frame ------------

def test_meshes_that_cannot_show_are_left_out_and_named(work):
    write_ply(work / "flat.ply", [(0, 0, 0), (1, 1, 1), (2, 2, 2)], [(0, 1, 2)])
    write_ply(work / "points.ply", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [])
    write_ply(work / "empty.ply", [], [])
    write_ply(work / "tri.ply", [(-1, -1, 0), (1, -1, 0), (0, 1, 0)], [(0, 1, 2)])
    scene = ('camera -name persp -position 0 0 5;\nimportPly -file "flat.ply" -name flat;\n'
             'importPly -file "points.ply" -name dots;\nimportPly -file "empty.ply" -name nothing;\n'
             'importPly -file "tri.ply" -name speck -scale 1e-300;\nimportPly -file "tri.ply" -name shown;\n'
             + LIGHT)
    r, picture = render(work, scene)
    err = r.stderr.decode()
    assert r.returncode == 0, err
    for said in ('the mesh "flat" has no face with an area; it is left out',
                 'points.ply holds 3 points and no faces; the mesh "dots" shows nothing',
                 'empty.ply holds nothing; the mesh "nothing" shows nothing',
                 'the mesh "speck" is scaled to nothing (scale 1e-300); it is left out'):
        assert err.count(said) == 1, err
    assert picture.getpixel((32, 24))[3] == 255  # the one that can show does


@pytest.mark.parametrize("flags, message", [
    (["-cont", "-e", "3"], "The render directory {work}/nowhere does not exist; nothing was rendered."),
    (["-e", "3", "-b", "0.333333"],
     'The frame 1 and the frame 1.999999 would both be written as "{work}/out/scene.0001.png"; nothing was rendered.'),
])
def test_images_that_cannot_be_written_apart_are_refused_before_the_first_frame(work, flags, message):
    if "-cont" in flags:
        flags = flags + ["-rd", str(work / "nowhere")]
    r, _ = render(work, "camera -name persp;\nsphere -name ball;\n" + LIGHT, *flags)
    assert r.returncode == 1
    assert message.format(work=work) in r.stderr.decode()
    assert b"frame " not in r.stdout  # not one frame was rendered
    assert os.listdir(work / "out") == []


def test_polygons_keep_their_notches(work):
    # An L seen from above: the square notch at x, z in (0, 1) stays open.
    write_ply(work / "ell.ply", [(-1, 0, -1), (1, 0, -1), (1, 0, 0), (0, 0, 0), (0, 0, 1), (-1, 0, 1)],
              [(0, 5, 4, 3, 2, 1)])
    scene = ('camera -name persp -position 0 10 0.001 -aim 0 0 0 -fov 15;\nimportPly -file "ell.ply" -name ell;\n'
             + LIGHT)
    r, picture = render(work, scene, size=(64, 64))
    assert r.returncode == 0, r.stderr
    alpha = lambda x, z: picture.getpixel((32 + round(x * 32 / 1.32), 32 + round(z * 32 / 1.32)))[3]
    assert alpha(0.5, 0.5) == 0  # the notch
    assert alpha(-0.5, 0.5) == alpha(-0.5, -0.5) == alpha(0.5, -0.5) == 255


def test_a_z_up_mesh_turned_upright_matches_one_made_upright(work):
    vertices, faces = icosphere(1)
    pointy = [(x * 0.5, y * 0.5, z * 1.5) for x, y, z in vertices]  # long along z
    write_ply(work / "zup.ply", pointy, faces)
    write_ply(work / "yup.ply", [(x, z, -y) for x, y, z in pointy], faces)
    camera = "camera -name persp -position 4 1 5 -aim 0 0 0 -fov 40;\n"
    r1, upright = render(work, camera + 'importPly -file "yup.ply" -name m;\n' + LIGHT, name="a")
    r2, turned = render(work, camera + 'importPly -file "zup.ply" -name m -rotation -90 0 0;\n' + LIGHT, name="b")
    assert r1.returncode == r2.returncode == 0, r2.stderr
    differ = sum(1 for p, q in zip(upright.getdata(), turned.getdata()) if max(abs(a - b) for a, b in zip(p, q)) > 2)
    assert differ <= 4
    # The attribute is the mesh's own: a saved scene keeps it.
    r = run("kovabatch", "-batch", "-file", "b.ksl", "-command", 'file -f -ea -type kovaUbr "again.ksl"', cwd=work,
            env={"HOME": str(work / "home")})
    assert r.returncode == 0, r.stderr
    assert 'mesh -name "m" -rotateX -90;' in (work / "again.ksl").read_text()


def test_meshes_are_found_beside_the_scene(work):
    (work / "shots").mkdir()
    write_ply(work / "shots" / "tri.ply", [(-1, -1, 0), (1, -1, 0), (0, 1, 0)], [(0, 1, 2)])
    (work / "shots" / "shot.ksl").write_text('camera -name persp -position 0 0 5;\n'
                                             'importPly -file "tri.ply" -name m;\n' + LIGHT)
    r = run("kovabatch", "-render", "-x", "16", "-y", "12", "-of", "png", "-rd", str(work / "out"), "shots/shot.ksl",
            cwd=work, env={"HOME": str(work / "home")})
    assert r.returncode == 0, r.stderr
    assert Image.open(work / "out" / "shot.0001.png").getpixel((8, 6))[3] == 255


# --- shading ------------------------------------------------------------------------------------------------

def acne_scene(d):
    p = lambda x, y, z: "%.17g %.17g %.17g" % (x + d, y + d, z + d)
    return (f"camera -name persp -position {p(6, 4, 8)} -aim {p(0, 0.5, 0)} -fov 40;\n"
            f"plane -name ground -point {p(0, -1, 0)};\n"
            f"sphere -name ball -center {p(-1.5, 0, 0)} -radius 1;\n"
            f"box -name crate -center {p(1.5, -0.25, 1)} -size 1.5 1.5 1.5;\n"
            f'importPly -file "ball.ply" -name gem -position {p(1, 0.5, -2)};\n'
            f'importPly -file "big.ply" -name big -position {p(-1, 0.2, -3)} -scale 0.6;\n'
            "directionalLight -name sun -direction -0.6 -1 -0.4;\n"
            f"pointLight -name fill -position {p(-4, 6, 5)} -intensity 0.5;\n")


@pytest.mark.parametrize("distance", [1e4, 1e5])
def test_a_scene_far_from_the_origin_shades_as_it_does_near_it(work, distance):
    write_ply(work / "ball.ply", *icosphere(2))
    write_ply(work / "big.ply", *icosphere(4), encoding="binary_little_endian")  # instanced: 5120 triangles
    r0, near = render(work, acne_scene(0), size=(160, 120), name="near")
    r1, far = render(work, acne_scene(distance), size=(160, 120), name="far")
    assert r0.returncode == r1.returncode == 0, r1.stderr
    off = sum(1 for p, q in zip(near.getdata(), far.getdata()) if max(abs(a - b) for a, b in zip(p, q)) > 32)
    assert off <= 10


def brightness(picture, x, y):
    r, g, b, _ = picture.getpixel((x, y))
    return (r + g + b) / 3


def test_smooth_normals_stop_at_creases(work):
    # A cylinder seen from the side, lit from the front: its side shades the same from top to bottom, where
    # averaging the caps into its corners darkens it towards them.
    write_ply(work / "can.ply", *cylinder(32))
    scene = ('camera -name persp -position 0 0 8 -aim 0 0 0 -fov 25;\nmaterial -name matte -specular 0 -ambient 0;\n'
             'importPly -file "can.ply" -name can -material matte;\ndirectionalLight -name sun -direction -0.3 0 -1;\n')
    r, picture = render(work, scene, size=(64, 64))
    assert r.returncode == 0, r.stderr
    column = [brightness(picture, 34, y) for y in range(32 - 12, 32 + 13)]
    assert min(column) > 60
    assert max(column) - min(column) <= 3


def test_low_poly_terminators_follow_the_round_shape(work):
    # A 320-face sphere shaded smoothly against the true sphere, lit from the side: where light gives way to
    # shadow, rays to the light leave from the rounded surface, not from its facets (saw teeth).
    write_ply(work / "ico.ply", *icosphere(2))
    base = ("camera -name persp -position 0 0 6 -aim 0 0 0 -fov 25;\n"
            "material -name matte -specular 0 -ambient 0;\ndirectionalLight -name sun -direction -1 -0.3 -0.4;\n")
    r1, mesh = render(work, base + 'importPly -file "ico.ply" -name s -material matte;\n', size=(192, 192), name="m")
    r2, true = render(work, base + "sphere -name s -material matte;\n", size=(192, 192), name="t")
    assert r1.returncode == r2.returncode == 0, r1.stderr
    # Row by row, the first lit column from the left: within a few pixels of the true sphere's (self-shadowed
    # facets put it up to 9 pixels off).
    for y in range(40, 152, 3):
        first = lambda p: min([x for x in range(192) if brightness(p, x, y) > 8 and p.getpixel((x, y))[3] == 255],
                              default=-1)
        assert abs(first(mesh) - first(true)) <= 3, y


def test_faces_wound_either_way_shade_alike(work):
    vertices, faces = icosphere(3)
    write_ply(work / "even.ply", vertices, faces)
    write_ply(work / "mixed.ply", vertices, [f if i % 3 else (f[0], f[2], f[1]) for i, f in enumerate(faces)])
    base = "camera -name persp -position 0 1 5 -aim 0 0 0 -fov 30;\n" + LIGHT
    r1, even = render(work, base + 'importPly -file "even.ply" -name s;\n', name="e")
    r2, mixed = render(work, base + 'importPly -file "mixed.ply" -name s;\n', name="x")
    assert r1.returncode == r2.returncode == 0, r2.stderr
    differ = sum(1 for p, q in zip(even.getdata(), mixed.getdata()) if max(abs(a - b) for a, b in zip(p, q)) > 4)
    assert differ <= 4


def checker(path):
    pixels = bytes(v for y in range(8) for x in range(8) for v in ((255,) * 3 if (x + y) % 2 else (0,) * 3))
    path.write_bytes(b"P6\n8 8\n255\n" + pixels)


def test_texture_filter_off_takes_the_nearest_texel(work):
    checker(work / "checks.ppm")
    # A square filling the picture, its (u, v) running 0..1 across: each texel covers 8 x 8 pixels.
    write_ply(work / "quad.ply", [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)], [(0, 1, 2, 3)],
              face_uvs=[(0, 0, 1, 0, 1, 1, 0, 1)])
    scene = ('renderGlobals -textureFilter off;\ncamera -name persp -position 0 0 4 -aim 0 0 0 -fov 28.07;\n'
             'material -name board -color 1 1 1 -texture "checks.ppm" -diffuse 0 -specular 0 -ambient 1;\n'
             'importPly -file "quad.ply" -name square -material board;\n')
    r, picture = render(work, scene, size=(64, 64))
    assert r.returncode == 0, r.stderr
    inside = [picture.getpixel((x, y))[:3] for y in range(4, 60) for x in range(4, 60)]
    assert all(p in ((0, 0, 0), (255, 255, 255)) for p in inside)  # no blur between texels
    assert inside.count((0, 0, 0)) > 1000 and inside.count((255, 255, 255)) > 1000


def test_face_corners_carry_their_own_texture_coordinates(work):
    # Two triangles of one square read opposite halves of a red | blue picture, by their corners' own
    # coordinates: the left triangle shows blue, the right one red.
    pixels = bytes(v for y in range(4) for x in range(8) for v in ((255, 0, 0) if x < 4 else (0, 0, 255)))
    (work / "halves.ppm").write_bytes(b"P6\n8 4\n255\n" + pixels)
    write_ply(work / "quad.ply", [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)], [(0, 1, 3), (1, 2, 3)],
              face_uvs=[(0.6, 0.5, 0.9, 0.5, 0.6, 0.5), (0.1, 0.5, 0.1, 0.5, 0.4, 0.5)])
    scene = ('camera -name persp -position 0 0 4 -aim 0 0 0 -fov 28.07;\n'
             'material -name m -color 1 1 1 -texture "halves.ppm" -diffuse 0 -specular 0 -ambient 1;\n'
             'importPly -file "quad.ply" -name q -material m;\n')
    r, picture = render(work, scene, size=(64, 64))
    assert r.returncode == 0, r.stderr
    assert picture.getpixel((12, 40))[:3] == (0, 0, 255)
    assert picture.getpixel((52, 20))[:3] == (255, 0, 0)
