"""Weftor given three names, against the accidents users meet: outputs that are inputs, an output name
without a frame number, frames that fail over good ones, gaps in the fields, names with odd characters,
a display that cannot be reached and command lines that are not three names."""
import os
import resource
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest
from PIL import Image

from conftest import BIN, FIXTURES

sys.path.insert(0, str(FIXTURES))
import trasko_native  # noqa: E402

USAGE = b"Usage: Weftor [<odd field file> <even field file> <output frame file>]\n"


def weftor(*args, cwd, display="", preexec_fn=None):
    env = dict(os.environ, DISPLAY=display, WAYLAND_DISPLAY="")
    return subprocess.run([str(BIN / "Weftor"), *map(str, args)], capture_output=True, env=env, cwd=cwd,
                          timeout=60, preexec_fn=preexec_fn)


def disk_nearly_full():
    """In the child: files cannot grow past 60 bytes, and writing past that fails as on a full disk."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (60, 60))


def ppm(path, shade, size=(6, 3)):
    im = Image.new("RGB", size)
    im.putdata([(shade, y * 20, x * 10) for y in range(size[1]) for x in range(size[0])])
    im.save(path)


def fields(folder, frames, odd="o", even="e", digits=4):
    for f in frames:
        ppm(folder / f"{odd}.{f:0{digits}d}.ppm", 40 + f)
        ppm(folder / f"{even}.{f:0{digits}d}.ppm", 200 + f)


def snapshot(folder):
    """Every file under the folder with its bytes: what a refused or failed run must leave as it was."""
    return {p.relative_to(folder): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def frame_ok(path, f):
    """The frame of fields f: odd lines from the odd field, even lines from the even one."""
    im = Image.open(path)
    return im.size == (6, 6) and [im.getpixel((1, t))[0] for t in range(6)] == [40 + f, 200 + f] * 3


# Runs refused before anything is written: the arguments, a set-up, and what stderr must name.
def link_output_to_field(tmp):
    os.link(tmp / "e.0002.ppm", tmp / "l.0002.ppm")


def folder_link(tmp):
    (tmp / "sub").mkdir()


REFUSED = [
    pytest.param(["o.1.ppm", "e.1.ppm", "o.2.ppm"], None, "The output frame o.2.ppm is the input field o.2.ppm",
                 id="output onto a later odd field"),
    pytest.param(["o.0001.ppm", "e.0001.ppm", "l.0001.ppm"], link_output_to_field,
                 "The output frame l.0002.ppm is the input field e.0002.ppm", id="hard link to an even field"),
    pytest.param(["o.0001.ppm", "e.0001.ppm", "sub/../e.0003.ppm"], folder_link,
                 "The output frame sub/../e.0003.ppm is the input field e.0003.ppm", id="same file, other name"),
    pytest.param(["o.0001.ppm", "e.0001.ppm", "o.0004.ppm"], "gap",
                 "The output frame o.0004.ppm is the input field o.0004.ppm", id="missing field of the run"),
    pytest.param(["o.0001.ppm", "e.0001.ppm", "frame.ppm"], None,
                 "The output name frame.ppm has no digits for the frame number", id="output without digits"),
]


@pytest.mark.parametrize("args,setup,named", REFUSED)
def test_runs_that_would_destroy_a_field_are_refused_before_anything_is_written(tmp_path, args, setup, named):
    fields(tmp_path, (1, 2, 3))
    if setup == "gap":
        fields(tmp_path, (5,))
        (tmp_path / "o.0004.ppm").unlink(missing_ok=True)
    elif setup:
        setup(tmp_path)
    if args[0] == "o.1.ppm":
        for f in (1, 2, 3):
            for k in "oe":
                (tmp_path / f"{k}.{f:04d}.ppm").rename(tmp_path / f"{k}.{f}.ppm")
    before = snapshot(tmp_path)
    r = weftor(*args, cwd=tmp_path)
    assert r.returncode == 1
    assert r.stdout == b""
    err = r.stderr.decode()
    assert err.startswith("Weftor: " + named), err
    assert err.endswith("\n") and err.count("\n") == 1
    assert snapshot(tmp_path) == before


def test_one_frame_may_have_an_output_without_digits(tmp_path):
    ppm(tmp_path / "odd.ppm", 41)
    ppm(tmp_path / "even.ppm", 201)
    r = weftor("odd.ppm", "even.ppm", "frame.ppm", cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert frame_ok(tmp_path / "frame.ppm", 1)


def truncate_even_2(tmp):
    p = tmp / "e.0002.ppm"
    p.write_bytes(p.read_bytes()[:-20])


def even_2_taller(tmp):
    ppm(tmp / "e.0002.ppm", 202, (6, 4))


def disk_fills(tmp):
    return disk_nearly_full


# A frame that fails leaves the frame of an earlier run whole; what each accident says.
FAILED_FRAMES = [
    pytest.param(truncate_even_2, b"Unknown failure assembling o.0002.ppm and e.0002.ppm\n", id="truncated field"),
    pytest.param(even_2_taller, b"o.0002.ppm and e.0002.ppm are different sizes.\n", id="different sizes"),
    pytest.param(disk_fills, b"Unknown failure assembling o.0001.ppm and e.0001.ppm\n"
                 b"Unknown failure assembling o.0002.ppm and e.0002.ppm\n", id="disk full"),
]


@pytest.mark.parametrize("damage,log", FAILED_FRAMES)
def test_a_failed_frame_never_replaces_a_good_one(tmp_path, damage, log):
    fields(tmp_path, (1, 2))
    r = weftor("o.0001.ppm", "e.0001.ppm", "f.0001.ppm", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    (tmp_path / "f.0002.ppm").chmod(0o640)
    good = (tmp_path / "f.0002.ppm").read_bytes()
    r = weftor("o.0001.ppm", "e.0001.ppm", "f.0001.ppm", cwd=tmp_path, preexec_fn=damage(tmp_path))
    assert r.returncode == 1
    assert r.stdout == log
    assert (tmp_path / "f.0002.ppm").read_bytes() == good
    assert frame_ok(tmp_path / "f.0002.ppm", 2)
    assert stat.S_IMODE((tmp_path / "f.0002.ppm").stat().st_mode) == 0o640
    assert not [p.name for p in tmp_path.iterdir() if p.name.startswith(".")]  # no temporary file stays


def test_a_frame_made_again_keeps_its_mode_and_a_new_one_gets_the_usual_mode(tmp_path):
    fields(tmp_path, (1, 2))
    ppm(tmp_path / "f.0001.ppm", 0)
    (tmp_path / "f.0001.ppm").chmod(0o600)
    env_mask = os.umask(0o022)
    try:
        r = weftor("o.0001.ppm", "e.0001.ppm", "f.0001.ppm", cwd=tmp_path)
    finally:
        os.umask(env_mask)
    assert r.returncode == 0, r.stderr
    assert frame_ok(tmp_path / "f.0001.ppm", 1) and frame_ok(tmp_path / "f.0002.ppm", 2)
    assert stat.S_IMODE((tmp_path / "f.0001.ppm").stat().st_mode) == 0o600
    assert stat.S_IMODE((tmp_path / "f.0002.ppm").stat().st_mode) == 0o644


# Gaps in the fields: which frames there are, what the log says, the status.
GAPS = [
    pytest.param((1, 2, 4, 5), (1, 2, 4, 5), b"Field o.0003.ppm is missing.\n", (1, 2, 4, 5), id="both"),
    pytest.param((1, 2, 3, 4, 5), (1, 2, 4, 5), b"Field e.0003.ppm is missing.\n", (1, 2, 4, 5), id="even"),
    pytest.param((1, 2, 3), (1, 2, 3), b"", (1, 2, 3), id="none"),
]


@pytest.mark.parametrize("odd,even,log,made", GAPS)
def test_a_gap_in_the_fields_is_named_and_the_rest_is_made(tmp_path, odd, even, log, made):
    for f in odd:
        ppm(tmp_path / f"o.{f:04d}.ppm", 40 + f)
    for f in even:
        ppm(tmp_path / f"e.{f:04d}.ppm", 200 + f)
    r = weftor("o.0001.ppm", "e.0001.ppm", "f.0001.ppm", cwd=tmp_path)
    assert r.returncode == (1 if log else 0)
    assert r.stdout == log
    assert sorted(int(p.name[2:6]) for p in tmp_path.glob("f.*.ppm")) == list(made)
    assert all(frame_ok(tmp_path / f"f.{f:04d}.ppm", f) for f in made)


NAMES = [
    pytest.param("take_12:30", id="colon in the folder"),
    pytest.param("srv:", id="host-like prefix"),
    pytest.param("at@home", id="at sign"),
    pytest.param("with space", id="space"),
    pytest.param("it's \"quoted\"", id="quotes"),
]


@pytest.mark.parametrize("kind", ["ppm", "iff"])
@pytest.mark.parametrize("folder", NAMES)
def test_names_open_as_typed(tmp_path, folder, kind):
    """Absolute names in a folder with the character, and the same names relative to that folder."""
    work = tmp_path / folder
    work.mkdir()
    for f in (1, 2):
        for name, shade in (("odd", 40), ("even", 200)):
            path = work / f"{name} {folder}.{f:04d}.{kind}"
            if kind == "ppm":
                ppm(path, shade + f)
            else:
                rows = [[(shade + f, y * 20, x * 10, 255) for x in range(6)] for y in range(3)]
                trasko_native.write(path, 6, 3, rows, alpha=False)
    names = [f"odd {folder}.0001.{kind}", f"even {folder}.0001.{kind}", f"frame {folder}.0001.{kind}"]
    for cwd, args in ((tmp_path, [work / n for n in names]), (work, names)):
        r = weftor(*args, cwd=cwd)
        assert (r.returncode, r.stdout, r.stderr) == (0, b"", b""), args
        for f in (1, 2):
            out = work / f"frame {folder}.{f:04d}.{kind}"
            if kind == "ppm":
                assert frame_ok(out, f)
            else:
                width, height, _, pixels = trasko_native.read(out)
                assert (width, height) == (6, 6)
                assert [row[0][0] for row in pixels[::-1]] == [40 + f, 200 + f] * 3
            out.unlink()
        assert sorted(p.name for p in work.iterdir()) == sorted(
            f"{n} {folder}.{f:04d}.{kind}" for n in ("odd", "even") for f in (1, 2))


@pytest.mark.parametrize("args", [["-h"], ["--help"], ["a.ppm"], ["a.ppm", "b.ppm"], ["-x", "a", "b", "c"],
                                  ["a", "", "c"]])
@pytest.mark.parametrize("display", ["", ":99"])
def test_a_bad_command_line_prints_the_usage_and_starts_no_toolkit(tmp_path, args, display):
    r = weftor(*args, cwd=tmp_path, display=display)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", USAGE)
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize("display", ["", ":99", "127.0.0.1:99"])
def test_three_names_need_no_display_that_can_be_opened(tmp_path, display):
    fields(tmp_path, (1, 2))
    r = weftor("o.0001.ppm", "e.0001.ppm", "f.0001.ppm", cwd=tmp_path, display=display)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert frame_ok(tmp_path / "f.0001.ppm", 1) and frame_ok(tmp_path / "f.0002.ppm", 2)


def test_an_interrupted_run_leaves_no_temporary_file_and_no_part_frame(tmp_path):
    for name in ("o", "e"):
        Image.new("RGB", (3000, 2000), (10, 20, 30)).save(tmp_path / f"{name}.0001.ppm")
    env = dict(os.environ, DISPLAY="", WAYLAND_DISPLAY="")
    proc = subprocess.Popen([str(BIN / "Weftor"), "o.0001.ppm", "e.0001.ppm", "f.0001.ppm"], cwd=tmp_path,
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not list(tmp_path.glob(".f.0001.*.ppm")):  # the frame is being written
            assert proc.poll() is None, "the frame was written before it could be interrupted"
            time.sleep(0.002)
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=30) == -signal.SIGTERM
    finally:
        if proc.poll() is None:
            proc.kill()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["e.0001.ppm", "o.0001.ppm"]
