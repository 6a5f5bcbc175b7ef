"""kova's windows under a private X server: start-up window, command window, preview, savePrefs, xpmPicker, quit."""
import os
import subprocess
import time
from pathlib import Path

import pytest
from PIL import Image

from conftest import BIN, screenshot, xdotool

SCREEN_W, SCREEN_H = 1280, 1024
COMMAND_W, COMMAND_H = 530, 276
BACKGROUND = (92, 97, 107)  # the preview's background colour, 0.36 0.38 0.42


class Kova:
    """A running kova on the test display, with HOME in a temporary directory."""

    def __init__(self, display, home, *args, env=None):
        self.display = display
        self.home = Path(home)
        full_env = dict(os.environ, DISPLAY=display, HOME=str(home), NO_AT_BRIDGE="1")
        full_env.pop("KOVA_PLUG_IN_PATH", None)
        full_env.update(env or {})
        self.proc = subprocess.Popen([str(BIN / "kova"), *map(str, args)], env=full_env, cwd=str(home),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""

    def window(self, name, timeout=30):
        """The id of the visible window whose title is exactly name."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                status = self.finish()
                pytest.fail(f"kova ended with status {status} before {name!r} appeared: {self.err.decode()[-2000:]}")
            try:
                ids = xdotool(self.display, "search", "--onlyvisible", "--name", f"^{name}$").split()
                if ids:
                    return ids[-1]
            except subprocess.CalledProcessError:
                pass
            time.sleep(0.2)
        pytest.fail(f"no window {name!r} appeared")

    def gone(self, name, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                               env=dict(os.environ, DISPLAY=self.display), capture_output=True)
            if not r.stdout.split():
                return True
            time.sleep(0.2)
        return False

    def geometry(self, wid):
        text = xdotool(self.display, "getwindowgeometry", wid)
        pos = text.split("Position: ")[1].split()[0].split(",")
        size = text.split("Geometry: ")[1].split()[0].split("x")
        return int(pos[0]), int(pos[1]), int(size[0]), int(size[1])

    def command(self, statement):
        """Types a statement into the command window's input line, as a user would."""
        wid = self.window("Command")
        x, y, w, h = self.geometry(wid)
        # There is no window manager to give the window the focus when it is clicked.
        xdotool(self.display, "windowfocus", "--sync", wid)
        xdotool(self.display, "mousemove", x + w // 2, y + h - 12, "click", "1")
        time.sleep(0.3)
        xdotool(self.display, "type", "--delay", "10", statement)
        xdotool(self.display, "key", "Return")

    def key(self, *keys, at=None):
        if at:
            xdotool(self.display, "windowfocus", "--sync", at)
        xdotool(self.display, "key", *keys)

    def wait_for(self, predicate, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(0.2)
        return False

    def finish(self, timeout=30):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        self.out += out or b""
        self.err += err or b""
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.finish()


@pytest.fixture
def kova_runs():
    started = []
    yield started
    for k in started:
        k.kill()


def start(kova_runs, display, home, *args, env=None):
    k = Kova(display, home, *args, env=env)
    kova_runs.append(k)
    return k


def preview_origin(k, xdisplay, tmp_path):
    """The preview's top-left on the screen: inside the main window's 4-pixel border, below its menu bar."""
    mx, my, _, _ = k.geometry(k.window("Kova"))
    shot = Image.open(screenshot(xdisplay, tmp_path / "menu_bar.png")).convert("RGB")
    y = my
    while min(shot.getpixel((mx + 2, y))) > 180:  # the light menu bar over the dark window
        y += 1
    assert y > my, "no menu bar"
    return mx + 4, y + 4


def mean_colour(img, box):
    region = img.crop(box).convert("RGB")
    pixels = list(region.getdata())
    return tuple(sum(p[c] for p in pixels) / len(pixels) for c in range(3))


def layout_that_waits(tmp_path):
    """A layout script that opens the icon picker, so the start-up window stays up until the picker closes."""
    script = tmp_path / "waitingLayout.ksl"
    script.write_text('xpmPicker;\nsource "initialLayout.ksl";\n')
    return script


@pytest.mark.parametrize("with_plugin", [False, True], ids=["ubr", "vanta"])
def test_startup_window_shows_the_chosen_picture_until_the_layout_ran(xdisplay, tmp_path, kova_runs, with_plugin):
    plugins = tmp_path / "plug-ins"
    plugins.mkdir()
    if with_plugin:
        (plugins / "vtEditor.kll").write_bytes(b"")
    env = {"KOVA_PLUG_IN_PATH": f"/nonexistent;{plugins}", "KOVA_OVERRIDE_UI": str(layout_that_waits(tmp_path))}
    k = start(kova_runs, xdisplay, tmp_path, env=env)
    startup = k.window("Kova start-up")
    picker = k.window("Open")
    xdotool(xdisplay, "windowmove", picker, 0, 0)  # out of the start-up window's way
    time.sleep(0.5)
    x, y, w, h = k.geometry(startup)
    assert (w, h) == (659, 358)
    shot = Image.open(screenshot(xdisplay, tmp_path / "startup.png"))
    r, g, b = mean_colour(shot, (x + 20, y + 20, x + 300, y + 200))
    if with_plugin:
        assert r > b + 40, (r, g, b)  # the Vanta picture is red and orange
    else:
        assert b > r + 40, (r, g, b)  # the Ubr picture is blue
    k.key("Escape", at=picker)
    assert k.gone("Kova start-up"), "the start-up window stays after the layout"
    k.window("Kova")
    k.command("quit;")
    assert k.finish() == 0, k.err


def test_command_window_sits_at_the_bottom_right_and_the_preview_follows_the_scene(xdisplay, tmp_path, kova_runs):
    k = start(kova_runs, xdisplay, tmp_path)
    assert k.geometry(k.window("Command")) == (SCREEN_W - COMMAND_W, SCREEN_H - COMMAND_H, COMMAND_W, COMMAND_H)
    px, py = preview_origin(k, xdisplay, tmp_path)
    centre = (px + 240, py + 180)
    time.sleep(1)
    before = Image.open(screenshot(xdisplay, tmp_path / "before.png")).convert("RGB")
    assert all(abs(a - b) <= 2 for a, b in zip(before.getpixel(centre), BACKGROUND)), before.getpixel(centre)

    k.command("pointLight -position 5 10 5; material -name red -color 1 0 0; sphere -radius 3 -material red -name ball;")
    def lit_red():
        shot = Image.open(screenshot(xdisplay, tmp_path / "after.png")).convert("RGB")
        r, g, b = shot.getpixel(centre)
        return r > 100 and g < 60 and b < 60
    assert k.wait_for(lit_red), Image.open(tmp_path / "after.png").convert("RGB").getpixel(centre)
    after = Image.open(tmp_path / "after.png").convert("RGB")
    corner = (px + 3, py + 356)
    assert all(abs(a - b) <= 2 for a, b in zip(after.getpixel(corner), BACKGROUND))
    k.command("quit -force;")
    assert k.finish() == 0, k.err
    # The statement typed went through the journal like any other.
    assert "sphere" in (tmp_path / ".kova" / "kovaJournal").read_text()


def test_save_prefs_colours_writes_only_the_colour_group(xdisplay, tmp_path, kova_runs):
    k = start(kova_runs, xdisplay, tmp_path)
    k.window("Kova")
    prefs = tmp_path / ".kova" / "prefs"
    colour_files = ["displayColors.ksl", "displayRGBColors.ksl", "colorIndex.ksl"]
    k.command('displayRGBColor "background" 0.1 0.2 0.3; savePrefs -c;')
    assert k.wait_for(lambda: all((prefs / f).exists() for f in colour_files))
    time.sleep(0.5)
    assert sorted(p.name for p in prefs.iterdir()) == sorted(colour_files)
    k.command("quit -abort;")
    k.finish()
    assert 'displayRGBColor "background" 0.1 0.2 0.3;' in (prefs / "displayRGBColors.ksl").read_text()
    out = k.out.decode()
    assert "Display colors saved: " + str(prefs / "displayColors.ksl") in out
    assert "RGB display colors saved: " in out and "Color index settings saved: " in out
    assert "All preferences saved." in out
    assert "General preferences saved" not in out


def test_saved_colours_come_back_at_the_next_start(xdisplay, tmp_path, kova_runs):
    prefs = tmp_path / ".kova" / "prefs"
    prefs.mkdir(parents=True)
    (prefs / "displayRGBColors.ksl").write_text('displayRGBColor "background" 0 0.5 0;\n')
    k = start(kova_runs, xdisplay, tmp_path)
    px, py = preview_origin(k, xdisplay, tmp_path)
    point = (px + 5, py + 5)
    def green():
        return Image.open(screenshot(xdisplay, tmp_path / "green.png")).convert("RGB").getpixel(point) == (0, 128, 0)
    assert k.wait_for(green), Image.open(tmp_path / "green.png").convert("RGB").getpixel(point)
    k.command("quit -abort;")
    k.finish()


def test_xpm_picker_finds_an_icon_under_its_user_name(xdisplay, tmp_path, kova_runs):
    location = tmp_path / "kova"
    extras = location / "extras" / "icons"
    extras.mkdir(parents=True)
    (location / "icons").mkdir()
    Image.new("RGB", (16, 16), (200, 30, 30)).save(extras / "USERshelfIcon.bmp")
    k = start(kova_runs, xdisplay, tmp_path, env={"KOVA_LOCATION": str(location)})
    k.window("Kova")
    k.command('xpmPicker -fn "shelfIcon.xpm";')
    picker = k.window("Open")
    k.key("Return", at=picker)
    assert k.gone("Open")
    k.command("quit -abort;")
    k.finish()
    assert f"// Result: {extras}/USERshelfIcon.bmp" in k.out.decode()


def test_xpm_picker_refuses_a_file_that_is_no_picture(xdisplay, tmp_path, kova_runs):
    icons = tmp_path / "icons"
    icons.mkdir()
    (icons / "notes.xpm").write_text("this is no picture\n")
    k = start(kova_runs, xdisplay, tmp_path)
    k.window("Kova")
    k.command(f'xpmPicker -fn "{icons}/notes.xpm";')
    picker = k.window("Open")
    k.key("Return", at=picker)
    time.sleep(1)
    assert not k.gone("Open", timeout=1), "the picker closed on a file that is no picture"
    k.key("Escape", at=picker)
    assert k.gone("Open")
    k.command("quit -abort;")
    k.finish()
    assert b"Not a valid icon" in k.err


def test_quitting_with_a_changed_scene_asks_first(xdisplay, tmp_path, kova_runs):
    k = start(kova_runs, xdisplay, tmp_path)
    k.window("Kova")
    k.command("sphere ball;")
    time.sleep(0.5)
    k.command("quit;")
    ask = k.window("Save Changes")
    time.sleep(0.5)
    x, y, w, h = k.geometry(ask)
    shot = Image.open(screenshot(xdisplay, tmp_path / "ask.png")).convert("RGB")
    light = sum(1 for p in shot.crop((x, y, x + w, y + h)).getdata() if min(p) > 200)
    assert light > w * h // 2, "the question is not painted"  # the dialog's light background, with its words
    k.key("Escape", at=ask)  # cancel: the application stays
    assert k.gone("Save Changes")
    time.sleep(0.5)
    assert k.proc.poll() is None
    k.command("quit -force;")
    assert k.finish() == 0
    # The ordinary quit saved the preferences, the forced one too (only -abort skips that).
    assert (tmp_path / ".kova" / "prefs" / "userPrefs.ksl").exists()


@pytest.mark.parametrize("scene", [None, "sphere -name a;\nbogus;\n"], ids=["new", "failed-scene"])
def test_quitting_an_unchanged_scene_asks_nothing(xdisplay, tmp_path, kova_runs, scene):
    args = []
    if scene:
        (tmp_path / "shot.ksl").write_text(scene)
        args = ["shot.ksl"]
    k = start(kova_runs, xdisplay, tmp_path, *args)
    k.window("Kova")
    k.command("quit;")
    assert k.finish() == (1 if scene else 0), k.err  # quit asked nothing; the failed opening is the run's status
    if scene:  # the part loaded before the error was never current, so there was nothing to save over the file
        assert (tmp_path / "shot.ksl").read_text() == scene
        assert b'Cannot open the scene "shot.ksl": line 2 failed' in k.err


def preview_centre(k, xdisplay, tmp_path, name):
    px, py = preview_origin(k, xdisplay, tmp_path)
    shot = Image.open(screenshot(xdisplay, tmp_path / name)).convert("RGB")
    return shot.getpixel((px + 240, py + 180))


def test_preview_lights_a_scene_without_lights_and_finds_textures_beside_the_scene(xdisplay, tmp_path, kova_runs):
    scenes = tmp_path / "scenes"
    scenes.mkdir()
    Image.new("RGB", (4, 4), (0, 255, 0)).save(scenes / "green.ppm")
    (scenes / "shot.ksl").write_text(
        'camera -name persp -position 0 5 0.01 -aim 0 0 0 -fov 40;\n'
        'material -name m -texture "green.ppm" -specular 0;\nplane -name ground -material m;\n')
    k = start(kova_runs, xdisplay, tmp_path, scenes / "shot.ksl")  # started elsewhere: the texture is beside the scene
    def green():
        r, g, b = preview_centre(k, xdisplay, tmp_path, "green.png")
        return g > 100 and r < 40 and b < 40
    assert k.wait_for(green), preview_centre(k, xdisplay, tmp_path, "green.png")  # lit, though the scene has no light
    k.command('setAttr m.texture "gone.ppm";')
    def grey():
        r, g, b = preview_centre(k, xdisplay, tmp_path, "grey.png")
        return r > 100 and abs(r - g) < 8 and abs(g - b) < 8
    assert k.wait_for(grey), preview_centre(k, xdisplay, tmp_path, "grey.png")
    k.command("quit -abort;")
    k.finish()
    assert b"Texture not found for the preview: gone.ppm" in k.err, k.err


def printed(k):
    return [w for w in k.out.decode().split() if w in ("one", "two", "three")]


def test_command_history_walks_with_up_and_down_and_outlives_the_session(xdisplay, tmp_path, kova_runs):
    k = start(kova_runs, xdisplay, tmp_path)
    k.window("Kova")
    k.command('print "one\\n";')
    k.command('print "two\\n";')
    k.key("Up", "Up", "Down")  # back to the newest; the focus stays in the field, so typing goes on there
    xdotool(xdisplay, "type", "--delay", "10", 'print "three\\n";')
    k.key("Return")
    time.sleep(0.5)
    k.command("quit -abort;")
    k.finish()
    assert printed(k) == ["one", "two", "two", "three"], k.out
    history = (tmp_path / ".kova" / "commandHistory").read_text()
    # A backslash of a statement is kept doubled, so that a statement holding a line end stays one line.
    assert history.splitlines()[-2:] == ['print "two\\\\n";print "three\\\\n";', "quit -abort;"]

    k = start(kova_runs, xdisplay, tmp_path)
    k.window("Kova")
    k.command("")  # only focuses the field
    k.key("Up", "Up", "Return")
    time.sleep(0.5)
    k.command("quit -abort;")
    k.finish()
    assert printed(k) == ["two", "three"], k.out


def test_startup_window_says_the_interface_is_loading_during_a_slow_layout(xdisplay, tmp_path, kova_runs):
    # A layout that keeps the program busy for seconds without a pause, then the ordinary one.
    (tmp_path / "busy.ksl").write_text('fileInfo "step" "1";\n' * 150000)
    layout = tmp_path / "slowLayout.ksl"
    # Read many times over, since one reading of it takes well under a second.
    layout.write_text(f'source "{tmp_path}/busy.ksl";\n' * 12 + 'source "initialLayout.ksl";\n')
    k = start(kova_runs, xdisplay, tmp_path, env={"KOVA_OVERRIDE_UI": str(layout)})
    startup = k.window("Kova start-up")
    x, y, w, h = k.geometry(startup)
    widest = 0
    while k.proc.poll() is None and not k.gone("Kova start-up", timeout=0.1):
        shot = Image.open(screenshot(xdisplay, tmp_path / "loading.png")).convert("RGB")
        field = shot.crop((x, y + h - 60, x + w, y + h))  # the message line at the window's foot
        light = [i % field.width for i, p in enumerate(field.getdata()) if min(p) > 180]
        widest = max(widest, max(light) - min(light) if light else 0)
    # "Loading the interface..." runs about twice as wide as "Initializing..."
    assert widest > 120, widest
    k.window("Kova")
    k.command("quit -abort;")
    k.finish()


def wm_close(display, wid):
    """Asks the window to close as a window manager would (WM_DELETE_WINDOW); there is none on this display."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    assert dpy, display
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(wid)
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def test_command_window_closed_by_the_window_manager_comes_back_from_the_window_menu(xdisplay, tmp_path, kova_runs):
    k = start(kova_runs, xdisplay, tmp_path)
    main = k.window("Kova")
    mx, my, _, _ = k.geometry(main)
    wm_close(xdisplay, k.window("Command"))
    assert k.gone("Command")
    assert k.proc.poll() is None  # closing it only hid it
    # Window > Command Window, with the mouse.
    xdotool(xdisplay, "mousemove", mx + 30, my + 12, "click", "1")
    time.sleep(0.5)
    screenshot(xdisplay, tmp_path / "menu.png")
    xdotool(xdisplay, "mousemove", mx + 60, my + 26 + 14, "click", "1")
    k.window("Command")
    # Closed again, the menu's key brings it back too.
    wm_close(xdisplay, k.window("Command"))
    assert k.gone("Command")
    k.key("ctrl+shift+c", at=main)
    k.window("Command")
    k.command('print "typed\\n";')  # and it is there to be typed into
    k.command("quit -abort;")
    assert k.finish() == 0, k.err
    assert b"typed" in k.out


@pytest.mark.parametrize("statements", [
    'print "before\\n"; quit; print "after\\n";',
    'print "before\\n"; quit -force; print "after\\n";',
])
def test_quit_asked_while_start_up_commands_run_is_done_when_they_end(xdisplay, tmp_path, kova_runs, statements):
    k = start(kova_runs, xdisplay, tmp_path, "-command", statements)
    assert k.finish() == 0, k.err
    out = k.out.decode()
    assert out.split("\n").count("Kova quits when its start-up ends.") == 1, out
    assert out.index("before") < out.index("Kova quits when") < out.index("after"), out
    assert b"busy" not in k.err, k.err


def test_statement_typed_while_a_big_scene_opens_runs_once_it_is_open(xdisplay, tmp_path, kova_runs):
    scene = tmp_path / "big.ksl"
    scene.write_text("".join(f'sphere -name "s{i}" -center {i % 97} {i % 89} {i % 83} -radius 0.3;\n'
                             for i in range(20000)))
    k = start(kova_runs, xdisplay, tmp_path, scene)
    k.command("print `file -q -sn`;")  # typed as soon as the command window shows
    k.command('print "second\\n";')
    k.command("quit -abort;")  # statements run in the order typed
    assert k.finish() == 0, k.err
    out = k.out.decode()
    assert str(scene) in out and out.index(str(scene)) < out.index("second"), out
