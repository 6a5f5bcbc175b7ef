"""The viewer's display transform: float pictures (OpenEXR) on screen as OpenColorIO itself renders them,
exposure and gamma on the command line and on keys, displays and views, the float read-out, and the words
said about unknown names and configurations."""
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


def band(x):
    return BANDS[min(x // 40, 2)]


@pytest.fixture
def exr(tmp_path):
    spec = oiio.ImageSpec(W, H, 4, oiio.HALF)
    spec.channelnames = ("R", "G", "B", "A")
    spec.attribute("compression", "zip")
    buf = oiio.ImageBuf(spec)
    for y in range(H):
        for x in range(W):
            buf.setpixel(x, y, (*band(x), 1.0))
    buf.setpixel(*ODD_PIXEL, (float("nan"), float("inf"), float("-inf"), 1.0))
    assert buf.write(str(tmp_path / "bright.exr")), buf.geterror()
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
def test_float_picture_on_screen_is_what_opencolorio_renders(xdisplay, exr, tmp_path, args, settings):
    v = Viewer(xdisplay, exr, *args, "bright.exr")
    want = [expected(b, **settings) for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    status, err = v.close()
    assert (status, err) == (0, "")


def test_exposure_and_gamma_keys_then_reset(xdisplay, exr, tmp_path):
    v = Viewer(xdisplay, exr, "bright.exr")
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


def test_nan_and_infinities_are_clamped_and_the_read_out_gives_floats(xdisplay, exr, tmp_path):
    v = Viewer(xdisplay, exr, "bright.exr")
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


def test_acescg_pictures_go_through_the_whole_transform(xdisplay, exr, tmp_path):
    # ACEScg to the display mixes the channels: the pixel-by-pixel route.
    v = Viewer(xdisplay, exr, "-cs", "ACEScg", "bright.exr")
    want = [expected(b, source="ACEScg") for b in BANDS]
    got = shown(v, tmp_path, want)
    assert all(close_enough(g, w) for g, w in zip(got, want)), (got, want)
    v.close()
