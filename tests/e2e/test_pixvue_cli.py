"""pixvue command line end to end: usage and help, refusals, file counts, inline ranges, names ending in a
period and the frame names they lead to. No display is needed: every case ends before a window would open."""
import re
import sys

from conftest import FIXTURES, run

sys.path.insert(0, str(FIXTURES))
import pixvue_containers as pc  # noqa: E402

NO_DISPLAY = {"DISPLAY": ""}
HEADINGS = ["pixvue, command line options:", "pixvue, keyboard controls:", "pixvue, mouse controls:",
            "pixvue, lookup manipulations", "pixvue, animation controls:", "pixvue, image formats compatibility:"]


def small_image():
    return pc.image(2, 1, [pc.raw_tile(0, 0, 1, 0, [[(1, 2, 3, 4)] * 2])])


def test_usage_for_unknown_letters_b_and_missing_range_words():
    for args in (["-x"], ["-b", "3", "f.iff"], ["-n", "1", "10", "2"], ["f.iff", "-n", "1", "2"]):
        r = run("pixvue", "-c", *args, env=NO_DISPLAY)
        assert r.returncode == 1, args
        last = r.stderr.decode().splitlines()[-1]
        assert last.startswith("Usage: ") and last.endswith(" [options] files... "), args


def test_help_prints_the_six_texts_in_order():
    r = run("pixvue", "-h", env=NO_DISPLAY)
    assert r.returncode == 0
    out = r.stdout.decode()
    positions = [out.index(h) for h in HEADINGS]
    assert positions == sorted(positions)
    options = out[positions[0]:positions[1]]
    letters = [m.group(1) for m in re.finditer(r"^\t(\w)( <\w+>)*: ", options, re.M)]
    assert letters == list("dghpvwzBDFGKSZCRTmskrne")
    assert "default is 1%, <Shift> = 10%" in out and "%%" not in out
    assert "\t\tpixvue -n <start> <end> <step> image.#.rla\n" in out


def test_refused_options_print_their_text_without_a_display(tmp_path):
    (tmp_path / "a.iff").write_bytes(small_image())
    r = run("pixvue", "-c", "-C", "word", "-R", "x", "-D", "a.iff", cwd=tmp_path, env=NO_DISPLAY)
    assert r.returncode == 0
    assert r.stderr.decode() == "-C option not supported\n-R option not supported\nStereo Mode Not Supported\n"


def test_files_are_counted_with_their_errors(tmp_path):
    (tmp_path / "a.iff").write_bytes(small_image())
    r = run("pixvue", "-v", "-c", "a.iff", "missing.iff", "a.iff", cwd=tmp_path, env=NO_DISPLAY)
    assert r.returncode == 1
    err = r.stderr.decode()
    assert err == "missing.iff: No such file or directory\n3 file(s) checked, 1 error(s)\n"
    assert r.stdout.decode().count("File : ") == 3


def test_inline_range_applies_to_the_next_file_only(tmp_path):
    (tmp_path / "a.iff").write_bytes(small_image())
    # -n 5 1 -1: ends swapped, step made positive: frames 1..5; the first is missing.
    r = run("pixvue", "-v", "-c", "a.iff", "-n", "5", "1", "-1", "shot.#.iff", cwd=tmp_path, env=NO_DISPLAY)
    assert r.stdout.decode().count("TBHD") == 1
    assert r.stderr.decode() == "animation shot.#.iff not found\n2 file(s) checked, 1 error(s)\n"


def test_skipping_missing_leading_frames_finds_the_first_that_exists(tmp_path):
    # Frame 5 exists but holds nothing a converter can read: its report names the frame that was opened.
    (tmp_path / "shot.0005.iff").write_bytes(b"")
    r = run("pixvue", "-f", "-n", "1", "9", "2", "shot.#.iff", cwd=tmp_path, env=NO_DISPLAY)
    assert r.stderr.decode().splitlines()[-1] == "shot.0005.iff : the converter pelk failed: empty input"


def test_a_name_ending_in_a_period_finds_its_numbered_files(tmp_path):
    for n in ("take.003", "take.005", "take.007"):
        (tmp_path / n).write_bytes(b"")
    (tmp_path / "take.txt").write_bytes(b"")
    r = run("pixvue", "take.", cwd=tmp_path, env=NO_DISPLAY)
    # Detected: start 3, step 2, padding 3; the first frame is take.003.
    assert r.stderr.decode().splitlines()[-1] == "take.003 : the converter pelk failed: empty input"


def test_a_name_ending_in_a_period_finds_numbered_files_with_an_extension(tmp_path):
    (tmp_path / "seq").mkdir()
    for f in (1, 2, 3):
        (tmp_path / "seq" / f"hd.{f:04d}.iff").write_bytes(small_image())
    # Other extensions, below and above: not frames of this sequence, which has the most files.
    (tmp_path / "seq" / "hd.0000.tga").write_bytes(b"")
    (tmp_path / "seq" / "hd.0004.tga").write_bytes(b"")
    r = run("pixvue", "-v", "-c", "seq/hd.", cwd=tmp_path, env=NO_DISPLAY)
    assert (r.returncode, r.stderr.decode()) == (0, "1 file(s) checked, 0 error(s)\n")
    out = r.stdout.decode()
    assert ".TBHD       32     2x1 Color, 8 bits without Mask, 1 tile\n" in out
    assert ('Sequence seq/hd. : frames 1 to 3 step 1, extension ".iff" (2 file(s) with other extensions left '
            'out)\n') in out


def test_a_name_ending_in_a_period_without_files_is_opened_as_it_stands(tmp_path):
    r = run("pixvue", "-c", "alone.", cwd=tmp_path, env=NO_DISPLAY)
    assert r.stderr.decode() == "alone.: No such file or directory\n"
