"""pixvue loading end to end: the analysis print-out of hand-made container files, byte for byte, reader
errors, test mode, standard input, and foreign files through pelk."""
import os
import pty
import struct
import subprocess
import sys
import time
from pathlib import Path

import pytest
from PIL import Image

from conftest import BIN, FIXTURES, run, screenshot, xdotool

sys.path.insert(0, str(FIXTURES))
import pixvue_containers as pc  # noqa: E402

RED = (255, 0, 0, 255)


def line(depth, cid, size, gtype=None, text=None):
    """One line of the chunk tree as the analysis prints it."""
    size_text = "%8d" % size if size < 0x80000000 else ("Not yet written" if size == 0x80000001 else "Unknown")
    head = "." * depth + cid + " " + size_text + " "
    if gtype is not None:
        return head + gtype + "\n"
    return head + ("    " + text + "\n" if text is not None else "\n")


def size_of(data):
    return struct.unpack(">I", data[4:8])[0]


def analyse(tmp_path, data, *options, name="in.iff"):
    path = tmp_path / name
    path.write_bytes(data)
    return run("pixvue", "-v", "-c", *options, path, env={"DISPLAY": ""}, cwd=tmp_path)


def small_image():
    tiles = [pc.raw_tile(0, 0, 1, 0, [[RED, RED]])]
    return pc.image(2, 1, tiles)


# ---- analysis: each fixture with the tree it must print ----

def nested_file():
    prop = pc.group(b"PRO4", b"CIMG", pc.chunk(b"NAME", b"shared"))
    inner = small_image()
    lis = pc.group(b"LIS4", b"SETS", prop, inner)
    outer = pc.group(b"CAT4", b"IMGS", lis, small_image())
    return outer, lis, prop, inner


def image_lines(depth, img, summary="2x1 Color, 8 bits without Mask, 1 tile"):
    tbmp = img[8 + 4 + 40:]
    return (line(depth, "FOR4", size_of(img), "CIMG") + line(depth + 1, "TBHD", 32, text=summary)
            + line(depth + 1, "FOR4", size_of(tbmp), "TBMP"))


def test_nested_cat_list_prop_and_forms(tmp_path):
    data, lis, prop, inner = nested_file()
    r = analyse(tmp_path, data)
    expected = (f"File : {tmp_path / 'in.iff'}\n" + line(0, "CAT4", size_of(data), "IMGS")
                + line(1, "LIS4", size_of(lis), "SETS") + line(2, "PRO4", size_of(prop), "CIMG")
                + line(3, "NAME", 6, text="shared") + image_lines(2, inner) + image_lines(1, small_image()) + "\n")
    assert r.returncode == 0
    assert r.stdout.decode() == expected
    assert r.stderr.decode() == "1 file(s) checked, 0 error(s)\n"


def test_unknown_sizes_from_a_pipe_end_at_their_terminators(tmp_path):
    tiles = [pc.raw_tile(0, 0, 1, 0, [[RED, RED]])]
    tbmp = pc.group(b"FOR4", b"TBMP", *tiles, size="stream")
    data = pc.group(b"FOR4", b"CIMG", pc.tbhd(2, 1), tbmp, size="stream")
    r = run("pixvue", "-v", "-c", "-a", stdin=data, env={"DISPLAY": ""})
    expected = (line(0, "FOR4", pc.STREAM, "CIMG") + line(1, "TBHD", 32, text="2x1 Color, 8 bits without Mask, 1 tile")
                + line(1, "FOR4", pc.STREAM, "TBMP")
                + line(2, "RGBA", 14, text="x1:    0  y1:    0  x2:    1  y2:    0") + "\n")
    assert (r.returncode, r.stdout.decode(), r.stderr.decode()) == (0, expected, "1 file(s) checked, 0 error(s)\n")


def test_end_markers_between_chunks_are_skipped_and_gend_gives_the_size(tmp_path):
    members = pc.tbhd(2, 1) + pc.eovc() + pc.chunk(b"ANNO", b"hello") + pc.eovc()
    data = pc.group(b"FOR4", b"CIMG", members, size=0x80000001, gend=True)
    r = analyse(tmp_path, data)
    assert r.returncode == 0
    assert r.stdout.decode().splitlines()[1:4] == [
        line(0, "FOR4", 0x80000001, "CIMG").rstrip("\n"),
        line(1, "TBHD", 32, text="2x1 Color, 8 bits without Mask, 1 tile").rstrip("\n"),
        line(1, "ANNO", 5, text="hello").rstrip("\n")]


def test_sixteen_bit_image_with_z_alpha_and_other_chunks(tmp_path):
    extra = [pc.chunk(b"ZPLC", struct.pack("<ff", 1.5, -2.0)), pc.chunk(b"ICON", struct.pack(">HH", 32, 24)),
             pc.chunk(b"USER", b"xy"), pc.chunk(b"ABCD", b"")]
    img = pc.group(b"FOR4", b"CIMG", pc.tbhd(640, 480, flags=0x2 | 0x1 | 0x4 | 0x8, bytes_minus_one=1, tiles=2,
                                             compression=3), *extra)
    r = analyse(tmp_path, img)
    assert r.stdout.decode().splitlines()[2:] == [
        ".TBHD       32     640x480 Color QR4, 16 bits with Mask, ZBuf, ABuf, 2 tiles",
        ".ZPLC        8     1.500000 -2.000000",
        ".ICON        4     32x24 icon, 24 bits",
        ".USER        2     User block",
        ".ABCD        0 ", ""]


@pytest.mark.parametrize("flags,expected", [
    (0x10 | 0x20000, "5x7, 8 bits Mask, Map"),
    (0x1000, "5x7 B&W Badly encoded, Color map without Mask, 1 tile"),
    (0x2000 | 0x1, "5x7 Color Badly encoded, 12 bits without Mask, 1 tile"),
])
def test_header_summaries(tmp_path, flags, expected):
    tiles = 0 if flags & 0x10 else 1
    img = pc.group(b"FOR4", b"CIMG", pc.chunk(b"TBHD", struct.pack(">IIHHIHHI", 5, 7, 1, 1, flags, 0, tiles,
                                                                     0 if flags & 0x10 else 9)))
    assert analyse(tmp_path, img).stdout.decode().splitlines()[2] == ".TBHD       24     " + expected


def test_sound_files_plain_and_compressed(tmp_path):
    plain = pc.aiff(pc.comm(2, 1000, 16, 44100))
    r = analyse(tmp_path, plain)
    assert r.stdout.decode().splitlines()[1:4] == [
        line(0, "FORM", size_of(plain), "AIFF").rstrip("\n"),
        ".COMM       18     1000 Samples, 16 Bits Stereo, 44.1KHz     ",
        ".SSND       24 "]
    packed = pc.aiff(pc.comm(1, 7, 8, 22050, b"ACE2", b"ACE 2-to-1"), form=b"AIFC")
    r = analyse(tmp_path, packed)
    assert r.stdout.decode().splitlines()[2] == ".COMM       33     7 Samples, 8 Bits Mono, 22.1KHz ACE 2-to-1"


def test_sound_data_is_checked_against_the_device_when_display_is_on(tmp_path):
    files = {"plain.aiff": pc.aiff(pc.comm(2, 1000, 16, 44100)),
             "packed.aifc": pc.aiff(pc.comm(1, 7, 8, 22050, b"ACE2", b"ACE 2-to-1"), form=b"AIFC")}
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    r = run("pixvue", "-v", tmp_path / "plain.aiff", tmp_path / "packed.aifc", env={"DISPLAY": ""})
    out = r.stdout.decode()
    has_device = any(n.startswith("pcmC") and n.endswith("p") for n in os.listdir("/dev/snd")) \
        if os.path.isdir("/dev/snd") else False
    if not has_device:
        assert ".SSND       24     No hardware to play sound...\n" in out
    assert ".SSND       24     Unknown sample format...\n" in out


def test_comm_name_that_does_not_fit_is_left_out(tmp_path):
    bad_length = pc.aiff(pc.comm(2, 5, 16, 8000, b"ABCD", None, raw_name=bytes([200]) + b"x" * 10), form=b"AIFC")
    long_comm = pc.aiff(pc.comm(2, 5, 16, 8000, b"ABCD", b"n" * 60) [:0] +
                        pc.chunk(b"COMM", struct.pack(">HIh", 2, 5, 16) + pc.extended(8000) + b"ABCD" +
                                 bytes([5]) + b"named" + b"\0" * 600, align=2), form=b"AIFC")
    for data in (bad_length, long_comm):
        out = analyse(tmp_path, data).stdout.decode().splitlines()[2]
        assert out.endswith("5 Samples, 16 Bits Stereo, 8.0KHz     "), out


def test_image_written_by_trasko(tmp_path):
    ppm = tmp_path / "in.ppm"
    ppm.write_bytes(b"P6\n100 70\n255\n" + bytes(range(256)) * 82 + bytes(100 * 70 * 3 - 256 * 82))
    subprocess.run([str(BIN / "trasko"), ppm, tmp_path / "t.iff"], check=True, capture_output=True)
    r = run("pixvue", "-v", "-a", "-c", tmp_path / "t.iff")
    lines = r.stdout.decode().splitlines()
    assert lines[2] == ".FVER        4 "
    assert lines[3] == ".TBHD       32     100x70 Color RLE, 8 bits without Mask, 4 tiles"
    assert lines[4].startswith(".AUTH ") and lines[5].startswith(".DATE ")
    bounds = [ln[ln.index("x1"):] for ln in lines if ln.startswith("..RGBA")]
    assert bounds == ["x1:    0  y1:    0  x2:   63  y2:   63", "x1:   64  y1:    0  x2:   99  y2:   63",
                      "x1:    0  y1:   64  x2:   63  y2:   69", "x1:   64  y1:   64  x2:   99  y2:   69"]


# ---- reader errors as the user sees them ----

def plain_root():
    return pc.chunk(b"TBHD", b"\0" * 24)


ERROR_CASES = [
    ("plain chunk at the root", plain_root(), "(16) bad root block"),
    ("PROP group at the root", pc.group(b"PRO4", b"CIMG"), "(16) bad root block"),
    ("PATH inside a form", pc.group(b"FOR4", b"CIMG", pc.chunk(b"PATH", b"x")), "(13) function not yet implemented"),
    ("INCL at the root", pc.chunk(b"INCL", b""), "(13) function not yet implemented"),
    ("empty file", b"", "(11) file incomplete"),
    ("file cut in a chunk", small_image()[:-3], "(12) partial IO"),
    ("PROP outside a LIST", pc.group(b"CAT4", b"X   ", pc.group(b"PRO4", b"CIMG")), "(18) unexpected block"),
    ("plain chunk in a CAT", pc.group(b"CAT4", b"X   ", pc.chunk(b"ANNO", b"a")), "(9) bad IFF file"),
    ("id with the top bit", pc.group(b"FOR4", b"CIMG", b"\xc1BCD\0\0\0\0"), "(9) bad IFF file"),
    ("negative size", pc.group(b"FOR4", b"CIMG", b"ANNO\xff\0\0\0"), "(20) bad size"),
    ("chunk past its group", pc.group(b"FOR4", b"CIMG", b"ANNO\0\0\1\0"), "(17) IO past block boundary"),
    ("GEND where the known size disagrees", pc.group(b"FOR4", b"CIMG", pc.chunk(b"ANNO", b"ab"), size=100, gend=True),
     "(24) bad block end"),
    ("GEND with a size", pc.group(b"FOR4", b"CIMG", b"GEND\0\0\0\4"), "(24) bad block end"),
    ("tile before the header", pc.group(b"FOR4", b"CIMG", pc.raw_tile(0, 0, 0, 0, [[RED]])), "(100) no image header"),
    ("width 0", pc.group(b"FOR4", b"CIMG", pc.tbhd(0, 5)), "(101) bad image header"),
    ("width above 32768", pc.group(b"FOR4", b"CIMG", pc.tbhd(40000, 5)), "(102) bad image size"),
    ("header cut short", pc.group(b"FOR4", b"CIMG", pc.chunk(b"TBHD", b"\0" * 20)), "(8) block too short"),
    ("stream-size chunk without its marker", pc.group(b"FOR4", b"CIMG", b"ANNO\x80\0\0\2abcd", size="stream"),
     "(19) no end marker"),
    ("stream-size chunk with a bad marker", pc.group(b"FOR4", b"CIMG", b"ANNO\x80\0\0\2abcdEOVC\x80\0\0\1"),
     "(23) bad end marker"),
    ("chunk not yet written", pc.group(b"FOR4", b"CIMG", b"ANNO\x80\0\0\1abcd"), "(32) file in use"),
]


@pytest.mark.parametrize("label,data,text", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_reader_errors_are_reported_with_their_code(tmp_path, label, data, text):
    # Standard input from a file: read directly whatever its first bytes say, and seekable.
    (tmp_path / "in.iff").write_bytes(data)
    with open(tmp_path / "in.iff", "rb") as f:
        r = subprocess.run([str(BIN / "pixvue"), "-v", "-c"], stdin=f, capture_output=True, env={"DISPLAY": ""})
    assert r.returncode == 1
    assert r.stderr.decode() == f"stdin : {text}\n1 file(s) checked, 1 error(s)\n"


def test_groups_nested_past_the_limit_end_the_parse(tmp_path):
    data = pc.chunk(b"ANNO", b"x")
    for _ in range(1100):
        data = pc.group(b"FOR4", b"DEEP", data)
    r = run("pixvue", "-c", stdin=data, env={"DISPLAY": ""})
    assert r.stderr.decode() == "stdin : (9) bad IFF file\n"


def test_nesting_limit_skips_deeper_groups(tmp_path):
    data, _, _, _ = nested_file()
    r = analyse(tmp_path, data, "-l", "1")
    assert r.stdout.decode().splitlines()[1:] == [line(0, "CAT4", size_of(data), "IMGS").rstrip("\n"),
                                                  line(1, "LIS4", size_of(nested_file()[1]), "SETS").rstrip("\n"),
                                                  line(1, "FOR4", size_of(small_image()), "CIMG").rstrip("\n"), ""]


# ---- inputs: test mode, standard input, pipes, foreign files ----

def test_test_mode_reads_the_default_test_picture():
    r = run("pixvue", "-t", "-v", "-c", env={"DISPLAY": ""})
    assert r.returncode == 0
    assert ".TBHD       32     256x256 Color, 8 bits with Mask, 16 tiles\n" in r.stdout.decode()
    assert r.stderr.decode() == "1 file(s) checked, 0 error(s)\n"


def test_test_mode_runs_the_fctest_command_and_drops_animation(tmp_path):
    r = run("pixvue", "-t", "-v", "-n", "1", "3", "1", "-c", env={"FCTEST": f"{BIN / 'timg'} 7 5", "DISPLAY": ""})
    assert r.stderr.decode() == "No animation in test mode\n1 file(s) checked, 0 error(s)\n"
    assert ".TBHD       32     7x5 Color, 8 bits with Mask, 1 tile\n" in r.stdout.decode()
    bad = run("pixvue", "-t", "-c", "-v", env={"FCTEST": "exit 0", "DISPLAY": ""})
    assert bad.stderr.decode().endswith(": (10) broken pipe\n1 file(s) checked, 1 error(s)\n")


def test_standard_input_named_stdin_and_animation_refused(tmp_path):
    r = run("pixvue", "-v", "-n", "1", "2", "1", "-c", "STDIN", stdin=small_image(), env={"DISPLAY": ""})
    assert r.stderr.decode() == "No animation in pipe mode\n1 file(s) checked, 0 error(s)\n"
    assert r.stdout.decode().startswith("File : STDIN\nFOR4 ")
    empty = run("pixvue", "-c", stdin=b"", env={"DISPLAY": ""})
    assert empty.stderr.decode() == "stdin : (10) broken pipe\n"


def test_pipe_names_run_their_command_with_the_frame(tmp_path):
    (tmp_path / "img.iff").write_bytes(small_image())
    r = run("pixvue", "-v", "-c", "pipe:echo $FRAME >&2; cat img.iff", cwd=tmp_path, env={"DISPLAY": ""})
    assert r.stderr.decode() == "1\n1 file(s) checked, 0 error(s)\n"
    assert "TBHD       32     2x1 Color" in r.stdout.decode()


def test_foreign_file_goes_through_pelk(tmp_path):
    (tmp_path / "a.ppm").write_bytes(b"P6\n4 3\n255\n" + bytes(range(36)))
    r = run("pixvue", "-v", "-c", "a.ppm", cwd=tmp_path, env={"DISPLAY": ""})
    assert r.returncode == 0
    assert ".TBHD       32     4x3 Color, 8 bits without Mask, 1 tile\n" in r.stdout.decode()


def test_exr_files_go_through_pelk(tmp_path):
    # Written by an independent tool; the viewer hands it to pelk as any foreign file.
    subprocess.run(["oiiotool", "--create", "40x30", "4", "--fill:color=1,0,0,1", "40x30", "-d", "half", "-o",
                    tmp_path / "red.exr"], check=True, capture_output=True)
    r = run("pixvue", "-v", "-c", "red.exr", cwd=tmp_path, env={"DISPLAY": ""})
    pelk_reads_exr = run("pelk", tmp_path / "red.exr").returncode == 0
    if pelk_reads_exr:
        assert r.returncode == 0, r.stderr
        assert "\n.TBHD       32     40x30 Color" in r.stdout.decode()
    else:
        assert r.returncode == 1
        assert r.stderr.decode().startswith("red.exr : the converter pelk failed: ")


def test_files_of_the_skarn_kinds_name_the_missing_converter(tmp_path):
    (tmp_path / "x.img").write_bytes(bytes([0x87, 0xCF, 0x03, 0x2B, 2, 0, 0, 0]) + b"\0" * 16)
    r = run("pixvue", "-c", "x.img", cwd=tmp_path, env={"DISPLAY": "", "PATH": "/usr/bin:/bin"})
    assert "skarn" in r.stderr.decode()


def test_missing_file_and_names_found_in_the_search_directories(tmp_path):
    r = run("pixvue", "-c", "nothere.iff", cwd=tmp_path, env={"DISPLAY": ""})
    assert r.stderr.decode() == "nothere.iff: No such file or directory\n"
    root = tmp_path / "graph"
    (root / "image" / "proj").mkdir(parents=True)
    (root / "image" / "proj" / "found.iff").write_bytes(small_image())
    r = run("pixvue", "-v", "-c", "-W", root, "-P", "proj", "found.iff", cwd=tmp_path, env={"DISPLAY": ""})
    assert r.stderr.decode() == "1 file(s) checked, 0 error(s)\n"
    r = run("pixvue", "-v", "-c", "found.iff", cwd=tmp_path, env={"DISPLAY": "", "GRAPH": str(root), "PROJ": "proj"})
    assert r.stderr.decode() == "1 file(s) checked, 0 error(s)\n"


def test_wait_mode_reads_a_file_that_is_still_being_written(tmp_path):
    data = small_image()
    path = tmp_path / "growing.iff"
    path.write_bytes(data[:30])
    proc = subprocess.Popen([str(BIN / "pixvue"), "-w", "-v", "-c", str(path)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=dict(os.environ, DISPLAY=""))
    time.sleep(0.3)
    with open(path, "ab") as f:
        f.write(data[30:])
    out, err = proc.communicate(timeout=60)
    assert err.decode() == "1 file(s) checked, 0 error(s)\n"
    assert ".TBHD       32     2x1 Color, 8 bits without Mask, 1 tile\n" in out.decode()


def test_long_texts_are_listed_without_their_text(tmp_path):
    img = pc.group(b"FOR4", b"CIMG", pc.chunk(b"ANNO", b"a" * 255), pc.chunk(b"HIST", b"b" * 256),
                   pc.chunk(b"(c) ", b"me"))
    assert analyse(tmp_path, img).stdout.decode().splitlines()[2:5] == [
        ".ANNO      255     " + "a" * 255, ".HIST      256 ", ".(c)         2     me"]


def test_a_picture_opened_from_the_empty_start_up_window_is_shown(xdisplay, tmp_path):
    (tmp_path / "img.iff").write_bytes(pc.image(100, 50, [pc.raw_tile(0, 0, 99, 49, [[RED] * 100] * 50)]))
    home = tmp_path / "home"
    home.mkdir()
    leader, follower = pty.openpty()  # no file and a terminal on standard input: the empty window
    env = dict(os.environ, DISPLAY=xdisplay, HOME=str(home), GSETTINGS_BACKEND="memory")
    proc = subprocess.Popen([str(BIN / "pixvue")], stdin=follower, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=tmp_path, env=env)

    def windows(name):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True,
                              text=True, env={"DISPLAY": xdisplay}).stdout.split()

    try:
        window, deadline = None, time.time() + 30
        while not window and time.time() < deadline and proc.poll() is None:
            found = windows("^PixVue$")
            window = found[-1] if found else None
            time.sleep(0.2)
        assert window, proc.stderr.read().decode() if proc.poll() is not None else "no window"
        time.sleep(1)  # the window settles in its place
        geo = xdotool(xdisplay, "getwindowgeometry", window)
        x, y = (int(n) for n in geo.split("Position: ")[1].split()[0].split(","))
        # The menu bar: the first row of its light grey at the window's left edge.
        img = Image.open(screenshot(xdisplay, tmp_path / "empty.png")).convert("RGB")
        bar = next(row for row in range(max(0, y - 60), y + 60) if img.getpixel((x + 5, row)) == (246, 245, 244))
        for at in ((x + 18, bar + 12), (x + 60, bar + 42)):  # File, then Open Image...
            xdotool(xdisplay, "mousemove", *at, "click", "1")
            time.sleep(1.5)
        # The dialog opens in the current folder; the name typed goes to its location field.
        xdotool(xdisplay, "type", "--delay", "60", "img.iff")
        time.sleep(1)
        xdotool(xdisplay, "key", "Return")
        title, deadline = "", time.time() + 20
        while title != "PixVue: img.iff - 100x50 - 1:1" and time.time() < deadline:
            time.sleep(0.3)
            shown = windows("^PixVue: ")
            title = xdotool(xdisplay, "getwindowname", shown[-1]).strip() if shown else ""
        assert title == "PixVue: img.iff - 100x50 - 1:1"
        time.sleep(1)
        img = Image.open(screenshot(xdisplay, tmp_path / "shot.png")).convert("RGB")
        assert sum(1 for px in img.getdata() if px == (255, 0, 0)) == 100 * 50
        xdotool(xdisplay, "key", "alt+F4")
        out, err = proc.communicate(timeout=20)
        # The picture, not the chunk tree; a clean end.
        assert (proc.returncode, out) == (0, b"")
    finally:
        if proc.poll() is None:
            proc.kill()
        os.close(leader)
        os.close(follower)
