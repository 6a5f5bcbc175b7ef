"""The viewer's display transform: float pictures (OpenEXR) on screen as OpenColorIO itself renders them, on
the GPU route (the shader) and the CPU route alike, exposure and gamma on the command line and on keys, the
lookups after the transform, displays and views, the float read-out, and the words said about unknown names
and configurations."""
import os
import time

import OpenImageIO as oiio
import PyOpenColorIO as ocio
import pytest

from conftest import BIN, xdotool
from test_pixvue_window import Viewer, trasko_native

CONFIG = str(BIN.parent.parent / "data" / "ocio" / "config.ocio")
W, H = 120, 80
# Three bands of known linear values: above 1, middle grey, a colour; one pixel of NaN and infinities.
BANDS = [(4.0, 4.0, 4.0), (0.18, 0.18, 0.18), (1.0, 0.5, 0.25)]
ODD_PIXEL = (100, 10)  # from the top, as OpenImageIO counts
LEFT, TOP = (1280 - W) // 2, (1024 - H) // 2  # the picture centred on the 1280x1024 screen
SAMPLES = [(LEFT + 20, TOP + 40), (LEFT + 60, TOP + 40), (LEFT + 100, TOP + 40)]


# The GPU route is the default where the context runs the shader; PIXVUE_COLOUR=cpu forces the CPU route.
ROUTES = {"gpu": {}, "cpu": {"PIXVUE_COLOUR": "cpu"}}


@pytest.fixture(params=sorted(ROUTES))
def route(request):
    return ROUTES[request.param]


def band(x):
    return BANDS[min(x // 40, 2)]


def write_bands(path, **attributes):
    spec = oiio.ImageSpec(W, H, 4, oiio.HALF)
    spec.channelnames = ("R", "G", "B", "A")
    spec.attribute("compression", "zip")
    for name, value in attributes.items():
        spec.attribute(name, value)
    buf = oiio.ImageBuf(spec)
    for y in range(H):
        for x in range(W):
            buf.setpixel(x, y, (*band(x), 1.0))
    buf.setpixel(*ODD_PIXEL, (float("nan"), float("inf"), float("-inf"), 1.0))
    assert buf.write(str(path)), buf.geterror()


@pytest.fixture
def exr(tmp_path):
    write_bands(tmp_path / "bright.exr")
    return tmp_path


def expected(rgb, display="sRGB", view="Standard", exposure=0.0, gamma=1.0, source="scene_linear"):
    """OpenColorIO's own display rendering of a colour, as 8-bit code values."""
    config = ocio.Config.CreateFromFile(CONFIG)
    to_linear = config.getProcessor(source, "scene_linear").getDefaultCPUProcessor()
    lin = [v * 2.0 ** exposure for v in to_linear.applyRGB(list(rgb))]
    lin = [v ** (1.0 / gamma) if v > 0 else v for v in lin]
    dvt = ocio.DisplayViewTransform(src="scene_linear", display=display, view=view)
    out = config.getProcessor(dvt).getDefaultCPUProcessor().applyRGB(lin)
    return tuple(max(0, min(255, int(v * 255 + 0.5))) for v in out)


def close_enough(got, want):
    return all(abs(a - b) <= 1 for a, b in zip(got, want))


def shown(v, tmp_path, want):
    """The three bands on screen once the first shows its expected colour."""
    img = v.wait_for(tmp_path, SAMPLES[0], want[0])
    return [img.getpixel(xy) for xy in SAMPLES]


@pytest.mark.parametrize("args,settings", [
    ([], {}),
    (["-e", "-2"], {"exposure": -2.0}),
    (["-e1.5", "-view", "Raw"], {"exposure": 1.5, "view": "Raw"}),
    (["-display", "Rec.1886 Rec.709"], {"display": "Rec.1886 Rec.709"}),
])
def test_float_picture_on_screen_is_what_opencolorio_renders(xdisplay, exr, tmp_path, route, args, settings):
    v = Viewer(xdisplay, exr, *args, "bright.exr", env=route)
    want = [expected(b, **settings) for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    status, err = v.close()
    assert (status, err) == (0, "")


def test_exposure_and_gamma_keys_then_reset(xdisplay, exr, tmp_path, route):
    v = Viewer(xdisplay, exr, "bright.exr", env=route)
    shown(v, tmp_path, [expected(BANDS[0])])
    steps = [
        (["j", "j"], {"exposure": 1.0}),
        (["h", "h", "h", "h", "h", "h"], {"exposure": -2.0}),
        (["shift+j", "shift+j"], {"exposure": -2.0, "gamma": 1.2}),
        (["ctrl+h"], {"gamma": 1.2}),
        (["ctrl+shift+h"], {}),
    ]
    for keys, settings in steps:
        for k in keys:
            v.keys(k, settle=0.15)
        want = [expected(b, **settings) for b in BANDS]
        got = shown(v, tmp_path, want)
        assert all(close_enough(g, w) for g, w in zip(got, want)), (keys, got, want)
    v.close()


def test_nan_and_infinities_are_clamped_and_the_read_out_gives_floats(xdisplay, exr, tmp_path, route):
    v = Viewer(xdisplay, exr, "bright.exr", env=route)
    img = shown(v, tmp_path, [expected(BANDS[0])])
    odd = (LEFT + ODD_PIXEL[0], TOP + ODD_PIXEL[1])
    assert v.shot(tmp_path, "odd.png").getpixel(odd) == (0, 255, 0)
    xdotool(xdisplay, "mousemove", LEFT + 20, TOP + 40, "click", "2")
    time.sleep(0.5)
    status, err = v.close()
    assert status == 0
    assert err.splitlines()[0].endswith("  R 4.0000 G 4.0000 B 4.0000 A 1.0000"), err


def test_integer_pictures_pass_unchanged_by_default_and_take_the_exposure(xdisplay, tmp_path):
    trasko_native.write(tmp_path / "grey.iff", W, H, [[(128, 64, 200, 255)] * W for _ in range(H)])
    v = Viewer(xdisplay, tmp_path, "grey.iff")
    assert shown(v, tmp_path, [(128, 64, 200)])[0] == (128, 64, 200)
    v.keys("j", "j")
    want = expected((128 / 255, 64 / 255, 200 / 255), exposure=1.0, source="sRGB")
    assert close_enough(shown(v, tmp_path, [want])[0], want), want
    v.close()


@pytest.mark.parametrize("args,said", [
    (["-display", "Cinema"],
     'pixvue: unknown display "Cinema" (the configuration has: sRGB, Rec.1886 Rec.709); "sRGB" is used\n'),
    (["-view", "Filmic"],
     'pixvue: unknown view "Filmic" of the display "sRGB" (the configuration has: Standard, Raw); '
     '"Standard" is used\n'),
    (["-cs", "LogC"],
     'pixvue: unknown colour space "LogC" (the configuration has: Linear Rec.709 (sRGB), ACEScg, ACES2065-1, '
     'sRGB, Rec.1886 Rec.709, Raw); the file\'s own is used\n'),
])
def test_unknown_names_are_told_and_the_default_shown(xdisplay, exr, tmp_path, args, said):
    v = Viewer(xdisplay, exr, *args, "bright.exr")
    want = [expected(b) for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    status, err = v.close()
    assert (status, err) == (0, said)


def test_a_configuration_that_does_not_load_is_told_and_the_suites_own_used(xdisplay, exr, tmp_path):
    (tmp_path / "broken.ocio").write_text("ocio_profile_version: 2\ncolorspaces: [\n")
    v = Viewer(xdisplay, exr, "-ocio", "broken.ocio", "bright.exr", env={"OCIO": str(tmp_path / "none.ocio")})
    want = [expected(b) for b in BANDS]
    assert all(close_enough(g, w) for g, w in zip(shown(v, tmp_path, want), want))
    status, err = v.close()
    lines = err.splitlines()
    assert status == 0 and len(lines) == 2, err
    assert lines[0].startswith('pixvue: the colour configuration "broken.ocio" does not load (')
    assert lines[1].startswith(f'pixvue: the colour configuration "{tmp_path / "none.ocio"}" does not load (')
    assert all(line.endswith("); the suite's own is used") for line in lines)


def test_acescg_pictures_go_through_the_whole_transform(xdisplay, exr, tmp_path, route):
    # ACEScg to the display mixes the channels: on the CPU route, pixel by pixel.
    v = Viewer(xdisplay, exr, "-cs", "ACEScg", "bright.exr", env=route)
    want = [expected(b, source="ACEScg") for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    v.close()


def test_lookups_act_on_the_displayed_values(xdisplay, exr, tmp_path, route):
    v = Viewer(xdisplay, exr, "-e", "-1", "bright.exr", env=route)
    plain = [expected(b, exposure=-1.0) for b in BANDS]
    shown(v, tmp_path, plain)
    v.keys("x")  # negate every channel
    want = [tuple(255 - c for c in p) for p in plain]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    v.keys("j", "j")  # the exposure changes under the lookup
    want = [tuple(255 - c for c in expected(b)) for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    v.close()


@pytest.mark.parametrize("env,said", [
    ({}, "pixvue: the display transform runs on the GPU"),
    ({"PIXVUE_COLOUR": "cpu"}, "pixvue: the display transform runs on the CPU (PIXVUE_COLOUR=cpu)"),
    # A context too old for the shader: the CPU draws the same picture.
    ({"MESA_GL_VERSION_OVERRIDE": "2.1", "MESA_GLSL_VERSION_OVERRIDE": "120"},
     "pixvue: the display transform runs on the CPU: the OpenGL context is version 2.1"),
])
def test_verbose_says_once_which_route_draws(xdisplay, exr, tmp_path, env, said):
    v = Viewer(xdisplay, exr, "-v", "bright.exr", env=env)
    want = [expected(b) for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    v.keys("j")
    status, err = v.close()
    assert status == 0
    routes = [line for line in err.splitlines() if "display transform runs" in line]
    assert len(routes) == 1 and routes[0].startswith(said), err


@pytest.mark.parametrize("args,source", [
    ([], "ACEScg"),
    (["-cs", "Linear Rec.709 (sRGB)"], "scene_linear"),
])
def test_the_files_own_colour_space_is_used_unless_cs_names_one(xdisplay, tmp_path, route, args, source):
    write_bands(tmp_path / "cg.exr", colorSpace="ACEScg")
    v = Viewer(xdisplay, tmp_path, *args, "cg.exr", env=route)
    want = [expected(b, source=source) for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    v.close()


def test_depth_of_float_pictures_in_the_z_view(xdisplay, tmp_path, route):
    # Depth 1 on the left, 3 on the right, one pixel of infinite depth (the background: no depth).
    spec = oiio.ImageSpec(W, H, 5, oiio.FLOAT)
    spec.channelnames = ("R", "G", "B", "A", "Z")
    buf = oiio.ImageBuf(spec)
    for y in range(H):
        for x in range(W):
            buf.setpixel(x, y, (0.18, 0.18, 0.18, 1.0, 1.0 if x < W // 2 else 3.0))
    buf.setpixel(*ODD_PIXEL, (0.18, 0.18, 0.18, 1.0, float("inf")))
    assert buf.write(str(tmp_path / "deep.exr")), buf.geterror()
    v = Viewer(xdisplay, tmp_path, "deep.exr", env=route)
    shown(v, tmp_path, [expected(BANDS[1])])
    v.keys("z")
    img = v.wait_for(tmp_path, SAMPLES[0], (255, 255, 255))
    assert img.getpixel(SAMPLES[0]) == (255, 255, 255)  # nearest
    assert img.getpixel(SAMPLES[2]) == (55, 55, 55)  # farthest
    assert img.getpixel((LEFT + ODD_PIXEL[0], TOP + ODD_PIXEL[1])) == (0, 0, 0)
    status, err = v.close()
    assert status == 0 and "Z range: [1 , 3]\n" in err, err


def test_view_menu_chooses_display_and_view(xdisplay, exr, tmp_path, route):
    v = Viewer(xdisplay, exr, "bright.exr", env=dict(route, GSETTINGS_BACKEND="memory"))
    shown(v, tmp_path, [expected(BANDS[0])])
    # The status text above the picture: "E+0.0 g1.00 sRGB/Standard" in red, centred.
    band_box = (LEFT - 60, TOP - 30, LEFT + W + 60, TOP - 2)
    before = v.shot(tmp_path, "before.png").crop(band_box)
    assert (255, 0, 0) in before.getdata()
    geo = xdotool(xdisplay, "getwindowgeometry", v.window)
    x, y = (int(n) for n in geo.split("Position: ")[1].split()[0].split(","))
    # View: six channel items, then the displays' views in the configuration's order.
    for down, settings in [(10, {"display": "Rec.1886 Rec.709", "view": "Raw"}),
                           (8, {"view": "Raw"}),
                           (9, {"display": "Rec.1886 Rec.709"})]:
        xdotool(xdisplay, "mousemove", str(x + 62), str(y + 12), "click", "1")
        time.sleep(0.8)
        xdotool(xdisplay, "key", "--delay", "60", *(["Down"] * down), "Return")
        want = [expected(b, **settings) for b in BANDS]
        img = v.wait_for(tmp_path, SAMPLES[1], want[1])  # middle grey differs in every choice
        got = [img.getpixel(xy) for xy in SAMPLES]
        assert all(close_enough(g, w) for g, w in zip(got, want)), (settings, got, want)
        after = img.crop(band_box)
        assert (255, 0, 0) in after.getdata() and after.tobytes() != before.tobytes(), settings
        before = after
    status, err = v.close()
    assert (status, err) == (0, "")


def test_paint_on_a_float_picture_stays_through_a_redraw(xdisplay, exr, tmp_path, route):
    v = Viewer(xdisplay, exr, "bright.exr", env=route)
    grey = expected(BANDS[1])
    shown(v, tmp_path, [expected(BANDS[0])])
    spot = (LEFT + 60, TOP + 60)
    xdotool(xdisplay, "mousemove", *spot, "click", "3")
    v.keys("f", "f")  # double buffering off and on again: the picture is drawn anew
    img = v.shot(tmp_path, "painted.png")
    assert img.getpixel(spot) == (255, 255, 255)
    assert close_enough(img.getpixel((spot[0] + 5, spot[1])), grey)
    v.close()


def test_every_pixel_of_a_magnified_picture_is_its_own(xdisplay, tmp_path, route):
    # A ramp where every pixel differs, 37 x 23 (odd sizes), shown 3 times magnified: each screen pixel is
    # OpenColorIO's rendering of the file pixel under it.
    w, h, m = 37, 23, 3
    spec = oiio.ImageSpec(w, h, 4, oiio.HALF)
    spec.channelnames = ("R", "G", "B", "A")
    buf = oiio.ImageBuf(spec)
    pixels = {}
    for y in range(h):
        for x in range(w):
            rgb = (2.0 * x / (w - 1), y / (h - 1), 0.05 + 0.01 * ((x + y) % 7))
            buf.setpixel(x, y, (*rgb, 1.0))
            pixels[x, y] = rgb
    assert buf.write(str(tmp_path / "ramp.exr")), buf.geterror()
    config = ocio.Config.CreateFromFile(CONFIG)
    cpu = config.getProcessor(ocio.DisplayViewTransform(src="scene_linear", display="sRGB", view="Standard"))
    cpu = cpu.getDefaultCPUProcessor()
    want = {xy: tuple(max(0, min(255, int(c * 255 + 0.5))) for c in cpu.applyRGB(list(rgb)))
            for xy, rgb in pixels.items()}
    v = Viewer(xdisplay, tmp_path, "-m", str(m), "ramp.exr", env=route)
    left, top = (1280 - m * w) // 2, (1024 - m * h) // 2
    img = v.wait_for(tmp_path, (left + 1, top + 1), want[0, 0])
    v.close()
    # The picture's corner found near the centre of the screen, then every screen pixel checked.
    corner = next(((left + dx, top + dy) for dy in range(-3, 4) for dx in range(-3, 4)
                   if img.getpixel((left + dx, top + dy)) == want[0, 0]
                   and img.getpixel((left + dx - 1, top + dy)) != want[0, 0]
                   and img.getpixel((left + dx, top + dy - 1)) != want[0, 0]), None)
    assert corner, "picture not found"
    bad = [(sx, sy) for sy in range(m * h) for sx in range(m * w)
           if not close_enough(img.getpixel((corner[0] + sx, corner[1] + sy)), want[sx // m, sy // m])]
    assert not bad, bad[:10]


def write_lut_config(folder):
    """A configuration of our own whose display view runs a 1D shaper and a 3D grade from LUT files."""
    n, s = 4096, 17
    rows = "".join("  %.7f\n" % ((i / (n - 1)) ** 0.5) for i in range(n))
    (folder / "shaper.spi1d").write_text(f"Version 1\nFrom 0.0 4.0\nLength {n}\nComponents 1\n{{\n{rows}}}\n")
    grid = [(r / (s - 1), g / (s - 1), b / (s - 1)) for b in range(s) for g in range(s) for r in range(s)]
    (folder / "grade.cube").write_text(f"LUT_3D_SIZE {s}\n" + "".join(
        "%.6f %.6f %.6f\n" % (0.8 * r + 0.2 * g, 0.1 * r + 0.7 * g + 0.2 * b, b * b) for r, g, b in grid))
    (folder / "luts.ocio").write_text("""ocio_profile_version: 2
search_path: .
roles: {default: lin, scene_linear: lin, color_picking: lin, data: raw}
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  Graded:
    - !<View> {name: Look, colorspace: graded}
    - !<View> {name: Raw, colorspace: raw}
colorspaces:
  - !<ColorSpace> {name: lin}
  - !<ColorSpace> {name: raw, isdata: true}
  - !<ColorSpace>
    name: graded
    from_scene_reference: !<GroupTransform>
      children:
        - !<FileTransform> {src: shaper.spi1d, interpolation: linear}
        - !<FileTransform> {src: grade.cube, interpolation: tetrahedral}
""")
    return folder / "luts.ocio"


def test_lookup_textures_of_a_configuration_on_screen(xdisplay, exr, tmp_path, route):
    config = ocio.Config.CreateFromFile(str(write_lut_config(exr)))
    dvt = ocio.DisplayViewTransform(src="scene_linear", display="Graded", view="Look")
    cpu = config.getProcessor(dvt).getDefaultCPUProcessor()
    want = [tuple(max(0, min(255, int(c * 255 + 0.5))) for c in cpu.applyRGB(list(b))) for b in BANDS]
    v = Viewer(xdisplay, exr, "-ocio", "luts.ocio", "-display", "Graded", "bright.exr", env=route)
    img = v.wait_for(tmp_path, SAMPLES[1], want[1])
    got = [img.getpixel(xy) for xy in SAMPLES]
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    status, err = v.close()
    assert (status, err) == (0, "")
