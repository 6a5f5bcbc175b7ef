"""Shared pytest set-up: where the built programs and the fixtures are, and a runner for the programs."""
import os
import subprocess
import time
from pathlib import Path

import pytest

BIN = Path(os.environ.get("FL_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))
FIXTURES = Path(os.environ.get("FL_FIXTURES", Path(__file__).resolve().parents[1] / "fixtures"))


@pytest.fixture
def bin_dir():
    return BIN


@pytest.fixture
def fixtures():
    return FIXTURES


def run(program, *args, stdin=None, env=None, cwd=None, timeout=120):
    """Runs a built program of the suite; returns the CompletedProcess with bytes output."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([str(BIN / program), *map(str, args)], input=stdin, capture_output=True,
                          env=full_env, cwd=cwd, timeout=timeout)


@pytest.fixture(scope="session")
def xdisplay():
    """A private X server for window tests: Xvfb on a free display number, stopped at the end.

    Yields the display name (":N"); tests pass it as DISPLAY to the programs, xdotool and xwd.
    -noreset: by default the server resets whenever its last client leaves, and a program connecting
    during that reset is refused (it then reports that it cannot open its window)."""
    proc = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = proc.stdout.readline().decode().strip()
    if not number:
        proc.kill()
        pytest.fail("Xvfb did not start")
    try:
        yield ":" + number
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()


def screenshot(display, path):
    """Saves the whole screen of the display as a PNG (xwd -root, converted by ImageMagick).

    Xvfb's root image leaves some top-level windows black (dialogs and menus of GTK programs) although they
    have painted: the image of such a window read by itself holds what it shows. So a top-level window
    that is all black in the root image is read by itself and laid over it, bottom-most first."""
    for attempt in range(5):
        # A window that goes away while the root is read makes xwd fail: read again.
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True)
        if xwd.returncode == 0:
            break
        time.sleep(0.2)
    xwd.check_returncode()
    subprocess.run(["convert", "xwd:-", str(path)], input=xwd.stdout, check=True)
    from PIL import Image
    screen = Image.open(path).convert("RGB")
    tree = subprocess.run(["xwininfo", "-root", "-children", "-display", display], capture_output=True, text=True)
    changed = False
    for line in reversed(tree.stdout.splitlines()):  # xwininfo lists the top-most first
        words = line.split()
        if not words or not words[0].startswith("0x") or "+" not in words[-1]:
            continue
        size, x, y = words[-2].split("+")[0], *map(int, words[-1].split("+")[1:3])
        w, h = map(int, size.split("x"))
        box = (max(x, 0), max(y, 0), min(x + w, screen.width), min(y + h, screen.height))
        if w < 8 or h < 8 or box[2] <= box[0] or box[3] <= box[1]:
            continue
        if any(hi for _, hi in screen.crop(box).getextrema()):
            continue  # the root image shows it
        one = subprocess.run(["xwd", "-id", words[0], "-silent", "-display", display], capture_output=True)
        png = subprocess.run(["convert", "xwd:-", "png:-"], input=one.stdout, capture_output=True)
        if one.returncode == 0 and png.returncode == 0:  # unmapped windows cannot be read
            import io
            screen.paste(Image.open(io.BytesIO(png.stdout)).convert("RGB"), (x, y))
            changed = True
    if changed:
        screen.save(path)
    return Path(path)


def xdotool(display, *args, timeout=30):
    """Runs xdotool against the display; returns its standard output as text."""
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, env=env, timeout=timeout,
                          check=True).stdout.decode()
