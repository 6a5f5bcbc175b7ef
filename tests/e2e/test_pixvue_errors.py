"""What the viewer says when a load fails: one table of accidents with the exit status and the exact words,
the message bar over what could be shown (told at once, not when the window closes), and a bad frame of a
looping sequence told once."""
import os
import pty
import subprocess
import sys
import time

import pytest
from PIL import Image

from conftest import BIN, FIXTURES, run, screenshot, xdotool

sys.path.insert(0, str(FIXTURES))
import pixvue_containers as pc  # noqa: E402
import trasko_native  # noqa: E402

NO_DISPLAY = {"DISPLAY": ""}
RED, BLUE = (255, 0, 0, 255), (0, 0, 255, 255)


def halves():
    """A 100x50 picture as two raw 50x50 tiles: red on the left, blue on the right."""
    return pc.image(100, 50, [pc.raw_tile(0, 0, 49, 49, [[RED] * 50] * 50),
                              pc.raw_tile(50, 0, 99, 49, [[BLUE] * 50] * 50)])


def cut_picture():
    data = halves()
    return data[:len(data) - 2000]  # inside the blue tile


def corrupt_picture():
    # Run-length coded: the red tile is fine, the blue one's runs pass the tile's end.
    def runs(value, n):
        out = b""
        while n:
            k = min(n, 128)
            out += bytes([0x80 | (k - 1), value])
            n -= k
        return out
    red = b"".join(runs(v, 2500) for v in (0, 0, 255))
    tiles = [pc.chunk(b"RGBA", b"\0\0\0\0\0\x31\0\x31" + red),
             pc.chunk(b"RGBA", b"\0\x32\0\0\0\x63\0\x31" + b"\xff\x07" * 4)]
    return pc.group(b"FOR4", b"CIMG", pc.tbhd(100, 50, tiles=2, compression=1), pc.group(b"FOR4", b"TBMP", *tiles))


def no_header():
    return pc.group(b"FOR4", b"CIMG", pc.chunk(b"ANNO", b"a picture was to follow"))


def file_of(name, data):
    return lambda d: (d / name).write_bytes(data)


CONSOLE_CASES = [
    # (case, what to make in the folder, the words given, what standard error says)
    ("missing file", None, ["nothere.iff"], "nothere.iff: No such file or directory"),
    ("missing sequence", None, ["-n", "1", "3", "1", "gone.#.iff"], "animation gone.#.iff not found"),
    # Shown over and over while something can be: told once, and a list of failures ends.
    ("sequence mode over a missing file", None, ["-S", "nothere.iff"], "nothere.iff: No such file or directory"),
    ("fifo", lambda d: os.mkfifo(d / "live.iff"), ["live.iff"],
     "live.iff : refused: a FIFO is not an image file (a stream is read with stdin or pipe:)"),
    ("device", None, ["/dev/zero"],
     "zero : refused: a device is not an image file (a stream is read with stdin or pipe:)"),
    ("directory", lambda d: (d / "folder.iff").mkdir(), ["folder.iff"],
     "folder.iff : refused: a directory is not an image file (a stream is read with stdin or pipe:)"),
    ("no header", file_of("empty.iff", no_header()), ["empty.iff"], "empty.iff : (100) no image header"),
    ("pelk refuses", file_of("bad.tga", b"not a picture at all"), ["bad.tga"],
     "bad.tga : the converter pelk failed: "),
    ("pelk meets a cut file", file_of("cut.ppm", b"P6\n40 30\n255\n" + bytes(100)), ["cut.ppm"],
     "cut.ppm : the converter pelk failed: "),
    ("empty file", file_of("nothing.iff", b""), ["nothing.iff"], "nothing.iff : the converter pelk failed: "),
]


@pytest.mark.parametrize("case,make,words,said", CONSOLE_CASES, ids=[c[0] for c in CONSOLE_CASES])
def test_failures_where_nothing_could_be_shown(tmp_path, case, make, words, said):
    if make:
        make(tmp_path)
    r = run("pixvue", *words, cwd=tmp_path, env=NO_DISPLAY, timeout=20)
    err = r.stderr.decode()
    assert r.returncode == 1, err
    # One line; a converter's failure goes on with the converter's own words.
    assert len(err.splitlines()) == 1 and err.startswith(said), err
    assert "broken pipe" not in err


def test_streams_meant_as_streams_still_read(tmp_path):
    (tmp_path / "a.iff").write_bytes(halves())
    piped = run("pixvue", "-v", "-c", "pipe:cat a.iff", cwd=tmp_path, env=NO_DISPLAY)
    with open(tmp_path / "a.iff", "rb") as f:
        stdin = subprocess.run([str(BIN / "pixvue"), "-v", "-c"], stdin=f, capture_output=True, env=NO_DISPLAY)
    for r in (piped, stdin):
        assert (r.returncode, r.stderr.decode()) == (0, "1 file(s) checked, 0 error(s)\n")
        assert "100x50 Color, 8 bits without Mask, 2 tiles" in r.stdout.decode()
    empty = run("pixvue", stdin=b"", env=NO_DISPLAY)
    assert (empty.returncode, empty.stderr.decode()) == (1, "stdin : (10) broken pipe\n")


def test_analysis_of_good_files_still_ends_well(tmp_path):
    (tmp_path / "a.iff").write_bytes(halves())
    (tmp_path / "b.iff").write_bytes(no_header())
    # Without a window to fill, a file without a picture is only described.
    r = run("pixvue", "-c", "a.iff", "b.iff", cwd=tmp_path, env=NO_DISPLAY)
    assert (r.returncode, r.stderr.decode()) == (0, "")


def test_no_file_and_no_display_says_no_window_can_open():
    leader, follower = pty.openpty()
    try:
        r = subprocess.run([str(BIN / "pixvue")], stdin=follower, capture_output=True, timeout=20,
                           env=dict(os.environ, DISPLAY=""))
    finally:
        os.close(leader)
        os.close(follower)
    assert (r.returncode, r.stderr.decode()) == (1, "pixvue: cannot open a window: no display (DISPLAY is not set)\n")


# ---- in the window ----

class Running:
    """pixvue under the private X server, its standard error read while it runs."""

    def __init__(self, display, cwd, *args):
        self.display = display
        self.err_path = cwd / "stderr.txt"
        self.err_file = open(self.err_path, "wb")
        env = dict(os.environ, DISPLAY=display, GSETTINGS_BACKEND="memory")
        self.proc = subprocess.Popen([str(BIN / "pixvue"), *args], cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                     stderr=self.err_file)
        self.window = None
        deadline = time.time() + 30
        while time.time() < deadline and self.proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^PixVue: "],
                                   capture_output=True, env={"DISPLAY": display}).stdout.split()
            if found:
                self.window = found[-1].decode()
                break
            time.sleep(0.1)
        assert self.window, "no window: " + self.stderr()
        xdotool(display, "windowfocus", "--sync", self.window)
        time.sleep(0.5)

    def stderr(self):
        return self.err_path.read_bytes().decode(errors="replace")

    def shot(self, tmp_path):
        return Image.open(screenshot(self.display, tmp_path / "shot.png")).convert("RGB")

    def close(self):
        xdotool(self.display, "key", "alt+F4")
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.err_file.close()
        return self.proc.returncode, self.stderr()


SCREEN_W, SCREEN_H = 1280, 1024


@pytest.mark.parametrize("name,data,said", [
    ("cut.iff", cut_picture(), "cut.iff : (12) partial IO"),
    ("corrupt.iff", corrupt_picture(), "corrupt.iff : (28) compression error"),
], ids=["truncated", "corrupt tile"])
def test_what_was_read_is_shown_with_the_failure_in_the_message_bar(xdisplay, tmp_path, name, data, said):
    (tmp_path / name).write_bytes(data)
    v = Running(xdisplay, tmp_path, name)
    # Told at once, while the picture is up.
    deadline = time.time() + 10
    while said not in v.stderr() and time.time() < deadline:
        time.sleep(0.2)
    assert v.stderr() == said + "\n"
    left, top = (SCREEN_W - 100) // 2, (SCREEN_H - 50) // 2
    img = v.shot(tmp_path)
    # The red half was read; the blue half was not.
    assert img.getpixel((left + 10, top + 5)) == (255, 0, 0)
    assert img.getpixel((left + 90, top + 5)) != (0, 0, 255)
    # The message bar lies over the bottom of the picture: black, with white letters.
    bar = [img.getpixel((x, y)) for x in range(left, left + 100) for y in range(top + 32, top + 50)]
    assert bar.count((0, 0, 0)) > 500 and bar.count((255, 255, 255)) > 20
    status, err = v.close()
    assert (status, err) == (1, said + "\n")


def frame_colour(f):
    return (f * 50, 255 - f * 50, 40, 255)


@pytest.mark.parametrize("kind", ["native", "foreign"])
def test_a_bad_frame_of_a_looping_sequence_is_told_once(xdisplay, tmp_path, kind):
    for f in range(1, 5):
        if kind == "native":
            trasko_native.write(tmp_path / f"seq.{f}.iff", 40, 30, [[frame_colour(f)] * 40 for _ in range(30)])
        else:
            r, g, b, _ = frame_colour(f)
            (tmp_path / f"seq.{f}.ppm").write_bytes(b"P6\n40 30\n255\n" + bytes([r, g, b]) * 1200)
    bad = tmp_path / ("seq.3.iff" if kind == "native" else "seq.3.ppm")
    bad.write_bytes(bad.read_bytes()[:900])
    said = "seq.3.iff : (12) partial IO" if kind == "native" else "seq.3.ppm : the converter pelk failed: "
    v = Running(xdisplay, tmp_path, "-r", "40", "-n", "1", "4", "1", "seq.@." + bad.suffix[1:])
    xdotool(xdisplay, "key", "period")  # play forward, round and round
    time.sleep(2.5)
    status, err = v.close()
    lines = err.splitlines()
    assert status == 1
    assert len(lines) == 1 and lines[0].startswith(said), err
    assert "broken pipe" not in err
