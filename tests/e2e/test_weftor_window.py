"""Weftor's window under Xvfb: a settings file opened from the recent files, the settings dialog, a run
started with Go, the progress line and the log; the command-line mode that quits by itself."""
import os
import struct
import subprocess
import time
from pathlib import Path

import pytest
from PIL import Image

from conftest import BIN, screenshot, xdotool


def settings_file(path, odd, even, output):
    """A settings file: three sequences (pattern, start, end, increment, padding, is-output)."""
    def seq(pattern, numbers):
        data = pattern.encode()
        return bytes([len(data)]) + data + struct.pack("<5i", *numbers)
    path.write_bytes(b"\xff\xff\x01\x00\x09\x00CSequence" + seq(*odd) + b"\x01\x80" + seq(*even) +
                     b"\x01\x80" + seq(*output))


def fields(tmp_path, frames=3, odd_sizes=None):
    for f in range(1, frames + 1):
        Image.new("RGB", (16, 3), (200, 0, 0)).save(tmp_path / f"odd.{f:04d}.ppm")
        size = (odd_sizes or {}).get(f, (16, 3))
        Image.new("RGB", size, (0, 0, 200)).save(tmp_path / f"even.{f:04d}.ppm")


def start(display, home, *args):
    env = dict(os.environ, DISPLAY=display, HOME=str(home), GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    return subprocess.Popen([str(BIN / "Weftor"), *map(str, args)], env=env, cwd=str(home),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_for_window(display, name, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        try:
            ids = xdotool(display, "search", "--onlyvisible", "--name", name).split()
            if ids:
                return ids[0]
        except subprocess.CalledProcessError:
            pass
        time.sleep(0.2)
    pytest.fail(f"no window {name!r}")


def capture_window(display, window, path):
    """One window's picture (dialogs do not show in a capture of the root window without a compositor)."""
    xwd = subprocess.run(["xwd", "-id", window, "-silent", "-display", display], capture_output=True, check=True)
    subprocess.run(["convert", "xwd:-", str(path)], input=xwd.stdout, check=True)
    return Image.open(path).convert("RGB")


def keys(display, *names):
    xdotool(display, "key", "--delay", "80", *names)
    time.sleep(0.5)


def dark_pixels(im, box):
    return sum(1 for p in im.crop(box).getdata() if max(p) < 80)


def test_settings_dialog_run_progress_line_and_log(xdisplay, tmp_path):
    fields(tmp_path, odd_sizes=None)
    Image.new("RGB", (16, 4), (0, 0, 200)).save(tmp_path / "even.0002.ppm")  # frame 2 fails
    settings_file(tmp_path / "take1", (str(tmp_path / "odd.#.ppm"), (1, 3, 1, 4, 0)),
                  (str(tmp_path / "even.#.ppm"), (1, 3, 1, 4, 0)), (str(tmp_path / "frame.#.ppm"), (1, 0, 1, 4, 1)))
    (tmp_path / ".Weftor").write_text(f"[Recent File List]\nfile1={tmp_path / 'take1'}\n")
    proc = start(xdisplay, tmp_path)
    try:
        main = wait_for_window(xdisplay, "^Untitled - Weftor$")
        xdotool(xdisplay, "mousemove", 300, 300)
        time.sleep(0.5)
        keys(xdisplay, "alt+f", "1")  # the recent settings file; opening it shows the settings dialog
        dialog = wait_for_window(xdisplay, "^Field Assembly Settings$")
        wait_for_window(xdisplay, "^take1 - Weftor$")
        time.sleep(1)
        shot = capture_window(xdisplay, dialog, tmp_path / "settings.png")
        assert dark_pixels(shot, (0, 0, shot.width, shot.height)) > 200, "the dialog shows its rows"
        xdotool(xdisplay, "windowfocus", "--sync", dialog)  # no window manager gives it the keyboard
        time.sleep(0.5)
        keys(xdisplay, "Return")  # Go
        end = time.time() + 20
        while not (tmp_path / "frame.0003.ppm").exists() and time.time() < end:
            time.sleep(0.2)
        time.sleep(1)
        im = Image.open(screenshot(xdisplay, tmp_path / "log.png")).convert("RGB")
        geometry = xdotool(xdisplay, "getwindowgeometry", main)
        x, y = (int(v) for v in geometry.split("Position: ")[1].split()[0].split(","))
        w, h = (int(v) for v in geometry.split("Geometry: ")[1].split()[0].split("x"))
        window = im.crop((x, y, x + w, y + h))
        navy = [(px, py) for py in range(0, h // 2) for px in range(w) if window.getpixel((px, py)) == (0, 0, 128)]
        assert len(navy) > 20 * w // 2, "the progress line runs across the top"
        bar_bottom = max(py for _, py in navy)
        bar_top = min(py for _, py in navy)
        assert dark_pixels(window, (0, bar_bottom + 1, w, bar_bottom + (bar_bottom - bar_top) + 2)) > 50, \
            "the log line is drawn below the progress line"
        assert (tmp_path / "frame.0001.ppm").exists() and not (tmp_path / "frame.0002.ppm").exists()
        keys(xdisplay, "alt+f", "x")
        assert proc.wait(timeout=20) == 0
        assert "file1=" in (tmp_path / ".Weftor").read_text()  # the recent files are kept
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.stderr.read().decode().count("Images are different sizes.") == 1


def test_three_names_with_a_display_run_in_the_window_and_quit(xdisplay, tmp_path):
    fields(tmp_path, odd_sizes={2: (16, 4)})
    proc = start(xdisplay, tmp_path, "odd.0001.ppm", "even.0001.ppm", "out.0001.ppm")
    try:
        assert proc.wait(timeout=60) == 1  # frame 2 failed
    finally:
        if proc.poll() is None:
            proc.kill()
    assert sorted(p.name for p in tmp_path.glob("out.*")) == ["out.0001.ppm", "out.0003.ppm"]
    assert Image.open(tmp_path / "out.0003.ppm").size == (16, 6)


def answer(display, ask, button, tmp_path):
    """Clicks a button of the question "Do you want to save changes to ...?": No, Cancel, Yes from the left."""
    time.sleep(1)
    shot = capture_window(display, ask, tmp_path / "ask.png")
    assert dark_pixels(shot, (0, 0, shot.width, shot.height // 2)) > 100, "the question is drawn"
    column = ["No", "Cancel", "Yes"].index(button)
    xdotool(display, "mousemove", "--window", ask, shot.width * (2 * column + 1) // 6, shot.height * 4 // 5,
            "click", "1")
    time.sleep(0.5)


def focus(display, window):
    """Gives a window the keyboard (there is no window manager to do it)."""
    xdotool(display, "windowfocus", "--sync", window)
    time.sleep(0.8)


def define(display, settings, tabs, pattern, start, end=None, digits=4):
    """Moves the settings dialog's focus by `tabs` (negative: backwards) to a Define... button, opens that
    row's sequence dialog and fills it by keyboard."""
    focus(display, settings)
    keys(display, *(["Tab"] * tabs if tabs > 0 else ["shift+Tab"] * -tabs), "space")
    time.sleep(1)
    dialog = wait_for_window(display, "^Define Sequence$")
    focus(display, dialog)
    keys(display, "ctrl+a")
    xdotool(display, "type", "--delay", "15", pattern)
    keys(display, "Tab", "Tab", "space")  # Browse..., then tick "Pad with Zeros to": the digit edit opens
    keys(display, "Tab", "ctrl+a")
    xdotool(display, "type", str(digits))
    keys(display, "Tab", "ctrl+a")
    xdotool(display, "type", str(start))
    if end is not None:  # the output sequence has no end field to visit
        keys(display, "Tab", "ctrl+a")
        xdotool(display, "type", str(end))
    keys(display, "Return")
    end_wait = time.time() + 10
    while xdotool_ids(display, "^Define Sequence$") and time.time() < end_wait:
        time.sleep(0.2)


def xdotool_ids(display, name):
    try:
        return xdotool(display, "search", "--onlyvisible", "--name", name).split()
    except subprocess.CalledProcessError:
        return []


def test_sequences_defined_in_the_dialogs_drive_the_run(xdisplay, tmp_path):
    fields(tmp_path, frames=4)
    proc = start(xdisplay, tmp_path)
    try:
        wait_for_window(xdisplay, "^Untitled - Weftor$")
        xdotool(xdisplay, "mousemove", 300, 300)
        time.sleep(0.5)
        keys(xdisplay, "ctrl+n")  # a new document opens the settings dialog
        settings = wait_for_window(xdisplay, "^Field Assembly Settings$")
        time.sleep(1.5)
        # Rows: even, odd, output. The focus starts on Go and comes back to the button that opened the
        # sequence dialog.
        define(xdisplay, settings, -3, str(tmp_path / "even.#.ppm"), 2, 3)
        define(xdisplay, settings, 1, str(tmp_path / "odd.#.ppm"), 2, 3)
        define(xdisplay, settings, 1, str(tmp_path / "frame.#.ppm"), 10)
        focus(xdisplay, settings)
        shot = capture_window(xdisplay, settings, tmp_path / "settings.png")
        assert dark_pixels(shot, (0, 0, shot.width, shot.height)) > 200
        keys(xdisplay, "Tab", "Return")  # from the output row's Define... button on to Go
        end = time.time() + 20
        while not (tmp_path / "frame.0011.ppm").exists() and time.time() < end:
            time.sleep(0.2)
        time.sleep(0.5)
        assert sorted(p.name for p in tmp_path.glob("frame.*")) == ["frame.0010.ppm", "frame.0011.ppm"]
        assert Image.open(tmp_path / "frame.0010.ppm").getpixel((0, 1)) == (0, 0, 200)
        keys(xdisplay, "alt+f", "x")  # the sequences were edited: quitting asks whether to save them
        answer(xdisplay, wait_for_window(xdisplay, "^Weftor$"), "No", tmp_path)
        assert proc.wait(timeout=20) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def read_settings(path):
    """The three sequences of a settings file as (pattern, start, end, increment, padding, is-output)."""
    data = path.read_bytes()
    assert data[:15] == b"\xff\xff\x01\x00\x09\x00CSequence"
    at, out = 15, []
    for i in range(3):
        if i:
            assert data[at:at + 2] == b"\x01\x80"
            at += 2
        n = data[at]
        pattern = data[at + 1:at + 1 + n].decode()
        at += 1 + n
        out.append((pattern, *struct.unpack_from("<5i", data, at)))
        at += 20
    return out


def test_an_edit_is_saved_and_quitting_with_unsaved_edits_asks(xdisplay, tmp_path):
    fields(tmp_path)
    take = tmp_path / "take1"
    settings_file(take, (str(tmp_path / "odd.#.ppm"), (1, 3, 1, 0, 0)),
                  (str(tmp_path / "even.#.ppm"), (1, 3, 1, 0, 0)), (str(tmp_path / "frame.#.ppm"), (1, 0, 1, 4, 1)))
    (tmp_path / ".Weftor").write_text(f"[Recent File List]\nfile1={take}\n")
    proc = start(xdisplay, tmp_path)
    try:
        main = wait_for_window(xdisplay, "^Untitled - Weftor$")
        xdotool(xdisplay, "mousemove", 300, 300)
        time.sleep(0.5)
        # The recent file sits right before Exit: Up from the top of the File menu reaches Exit, once more
        # the file.
        keys(xdisplay, "alt+f", "Up", "Up", "Return")
        settings = wait_for_window(xdisplay, "^Field Assembly Settings$")
        wait_for_window(xdisplay, "^take1 - Weftor$")
        time.sleep(1)
        define(xdisplay, settings, -2, str(tmp_path / "odd.#.ppm"), 7, 9)
        focus(xdisplay, settings)
        keys(xdisplay, "Escape")  # Close: no run, but the edit stands
        focus(xdisplay, main)
        keys(xdisplay, "ctrl+s")
        time.sleep(1)
        assert read_settings(take)[0] == (str(tmp_path / "odd.#.ppm"), 7, 9, 1, 4, 0)
        assert not list(tmp_path.glob("frame.*"))

        keys(xdisplay, "alt+e", "c")  # another edit, not saved
        settings = wait_for_window(xdisplay, "^Field Assembly Settings$")
        time.sleep(1)
        define(xdisplay, settings, -3, str(tmp_path / "even.#.ppm"), 8, 9)
        focus(xdisplay, settings)
        keys(xdisplay, "Escape")
        focus(xdisplay, main)
        keys(xdisplay, "alt+f", "x")
        answer(xdisplay, wait_for_window(xdisplay, "^Weftor$"), "Cancel", tmp_path)
        time.sleep(1)
        assert proc.poll() is None, "Cancel keeps the program open"
        focus(xdisplay, main)
        keys(xdisplay, "alt+f", "x")
        answer(xdisplay, wait_for_window(xdisplay, "^Weftor$"), "Yes", tmp_path)
        assert proc.wait(timeout=20) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert read_settings(take)[:2] == [(str(tmp_path / "odd.#.ppm"), 7, 9, 1, 4, 0),
                                       (str(tmp_path / "even.#.ppm"), 8, 9, 1, 4, 0)]


def test_three_names_refused_with_a_display_say_why_and_write_nothing(xdisplay, tmp_path):
    fields(tmp_path)
    proc = start(xdisplay, tmp_path, "odd.0001.ppm", "even.0001.ppm", "odd.0002.ppm")
    try:
        assert proc.wait(timeout=30) == 1
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.stderr.read() == (b"Weftor: The output frame odd.0002.ppm is the input field odd.0002.ppm of this "
                                  b"run: writing it would destroy that field. Nothing assembled.\n")
    assert [Image.open(tmp_path / f"odd.{f:04d}.ppm").getpixel((0, 0)) for f in (1, 2, 3)] == [(200, 0, 0)] * 3
