"""./dev demo as a newcomer runs it: every program of the suite at work, its outputs left in the folder it
names, the rendered sequence read back by an independent reader, and the flipbook opened when a display is
there (said how to open it when not)."""
import os
import subprocess
import time
from pathlib import Path

from PIL import Image

from conftest import BIN, xdotool

DEMO = Path(__file__).resolve().parents[2] / "tools" / "demo.sh"


def start_demo(out, display):
    env = dict(os.environ, FL_BIN=str(BIN), DEMO_OUT=str(out), DISPLAY=display, GSETTINGS_BACKEND="memory")
    return subprocess.Popen(["bash", str(DEMO)], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def test_demo_without_a_display_leaves_its_outputs_and_says_how_to_view_them(tmp_path):
    out = tmp_path / "demo-out"
    proc = start_demo(out, "")
    said = proc.communicate(timeout=300)[0].decode()
    assert proc.returncode == 0, said
    for f in range(1, 10):
        png = Image.open(out / "png" / f"still_life.{f:04d}.png")
        assert (png.format, png.size) == ("PNG", (240, 180)), f
    # The ball rolls: the first and last frames differ.
    first = Image.open(out / "png" / "still_life.0001.png").convert("RGB")
    last = Image.open(out / "png" / "still_life.0009.png").convert("RGB")
    assert first.tobytes() != last.tobytes()
    assert Image.open(out / "sunrise.png").size == Image.open(out / "sunrise.tga").size
    assert sorted(p.name for p in (out / "fields").glob("woven.*.iff")) == [f"woven.{f}.iff" for f in range(1, 9)]
    hint = said.split("No display here to show the flipbook. Where there is one, run:\n")[1].splitlines()[0]
    assert hint.split()[1:] == ["-r", "12", "-n", "1", "9", "1", str(out / "render" / "still_life.#.iff")]
    # A second run starts afresh in the folder it made; a folder it did not make is left alone.
    stranger = tmp_path / "mine"
    stranger.mkdir()
    (stranger / "keep.txt").write_text("mine")
    refused = start_demo(stranger, "")
    assert refused.communicate(timeout=60)[0].decode().startswith("demo: ")
    assert refused.returncode == 1 and (stranger / "keep.txt").read_text() == "mine"


def test_demo_with_a_display_opens_the_flipbook(xdisplay, tmp_path):
    proc = start_demo(tmp_path / "demo-out", xdisplay)
    window, deadline = None, time.time() + 240
    while not window and time.time() < deadline and proc.poll() is None:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^PixVue: "], capture_output=True,
                               env={"DISPLAY": xdisplay}).stdout.split()
        window = found[-1].decode() if found else None
        time.sleep(0.2)
    assert window, proc.communicate()[0].decode()
    assert xdotool(xdisplay, "getwindowname", window).strip() == "PixVue: still_life.0001.iff - 240x180 - 1:1"
    xdotool(xdisplay, "windowfocus", "--sync", window)
    xdotool(xdisplay, "key", "alt+F4")
    said = proc.communicate(timeout=60)[0].decode()
    assert proc.returncode == 0, said
    assert "No display here" not in said
