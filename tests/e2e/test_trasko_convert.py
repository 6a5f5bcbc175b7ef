# trasko converting native images and sequences end to end: names with frames, streams, the format rows,
# the summary, and foreign inputs handed to pelk.
import os
import threading
import shutil
import stat
import subprocess
import sys

import pytest

BIN = os.environ.get("FL_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
FIXTURES = os.environ.get("FL_FIXTURES", os.path.join(os.path.dirname(__file__), "../fixtures"))
TRASKO = os.path.join(BIN, "trasko")
sys.path.insert(0, FIXTURES)
import trasko_native as native  # noqa: E402


def run(args, cwd, stdin=subprocess.DEVNULL, env=None, program=TRASKO):
    return subprocess.run([program] + args, stdin=stdin, capture_output=True, cwd=cwd, env=env, timeout=60)


def frames(tmp_path, pattern, numbers, size=(4, 3)):
    """Writes one distinct native image per frame number; returns {number: pixels}."""
    pictures = {}
    for n in numbers:
        pictures[n] = native.pattern(size[0], size[1], n)
        native.write(tmp_path / (pattern % n), size[0], size[1], pictures[n])
    return pictures


def pixels(path):
    return native.read(path)[3]


def test_native_to_native_keeps_every_pixel(tmp_path):
    picture = native.pattern(70, 66, 3)  # more than one tile each way
    native.write(tmp_path / "in.iff", 70, 66, picture)
    r = run(["-v", "in.iff", "out.img"], tmp_path)
    assert r.returncode == 0
    assert r.stderr == (b"trasko : converting in.iff to out.img, IL format 70x66\n"
                        b"1 image converted, 0 error\n")
    width, height, flags, got = native.read(tmp_path / "out.img")
    assert (width, height, flags & 3) == (70, 66, 3)
    assert got == picture


def test_standard_streams_both_ways(tmp_path):
    picture = native.pattern(5, 4, 9)
    native.write(tmp_path / "in.iff", 5, 4, picture)
    with open(tmp_path / "in.iff", "rb") as f:
        first = subprocess.run([TRASKO], stdin=f, capture_output=True, timeout=60)
    assert (first.returncode, first.stderr) == (0, b"")
    second = subprocess.run([TRASKO, "out.iff"], input=first.stdout, capture_output=True, cwd=tmp_path, timeout=60)
    assert (second.returncode, second.stderr) == (0, b"")
    assert pixels(tmp_path / "out.iff") == picture


@pytest.mark.parametrize("args,inputs,outputs", [
    (["-n", "1", "3", "1", "in.@.iff", "out.#.iff"], [1, 2, 3], ["out.0001.iff", "out.0002.iff", "out.0003.iff"]),
    (["-n", "1", "10", "4", "in.@.iff", "out.@.iff"], [1, 5, 9], ["out.1.iff", "out.5.iff", "out.9.iff"]),
    (["-r", "3-1", "-R", "1-3", "in.@.iff", "out.@@@.iff"], [3, 2, 1], ["out.001.iff", "out.002.iff", "out.003.iff"]),
    (["-r", "1-2,5", "in.%d.iff", "out.%03d.iff"], [1, 2, 5], ["out.001.iff", "out.002.iff", "out.005.iff"]),
    (["-r", "1-2", "in.@.iff", "out.#+100.iff"], [1, 2], ["out.0101.iff", "out.0102.iff"]),
    (["-r", "2/4", "in.@.iff", "out.%.2f.iff"], [2, 4], ["out.2.00.iff", "out.4.00.iff"]),
])
def test_sequences_name_each_frame(tmp_path, args, inputs, outputs):
    pictures = frames(tmp_path, "in.%d.iff", set(inputs))
    r = run(["-v"] + args, tmp_path)
    assert r.returncode == 0, r.stderr
    count = len(outputs)
    assert r.stderr.endswith(b"%d image%s converted, 0 error\n" % (count, b"s" if count > 1 else b""))
    for n, name in zip(inputs, outputs):
        assert pixels(tmp_path / name) == pictures[n], name
    assert sorted(p.name for p in tmp_path.glob("out.*")) == sorted(outputs)


def test_frame_variable_gives_the_default_sequence(tmp_path):
    pictures = frames(tmp_path, "in.%d.iff", [7, 8])
    env = dict(os.environ, FRAME="7-8")
    r = run(["in.@.iff", "out.@.iff"], tmp_path, env=env)
    assert r.returncode == 0
    assert pixels(tmp_path / "out.7.iff") == pictures[7]
    assert pixels(tmp_path / "out.8.iff") == pictures[8]


def test_without_sequence_a_name_without_frame_marks_is_used_as_it_stands(tmp_path):
    pictures = frames(tmp_path, "in%d.iff", [1])
    env = {k: v for k, v in os.environ.items() if k != "FRAME"}
    r = run(["-v", "in1.iff", "out.iff"], tmp_path, env=env)
    assert r.stderr.endswith(b"1 image converted, 0 error\n")
    assert pixels(tmp_path / "out.iff") == pictures[1]


def test_missing_frames_are_counted_and_the_loop_goes_on(tmp_path):
    pictures = frames(tmp_path, "in.%d.iff", [1, 3])
    r = run(["-v", "-r", "1-3", "in.@.iff", "out.@.iff"], tmp_path)
    assert r.returncode == 1
    assert b"trasko, file in.2.iff : (40) " in r.stderr
    assert r.stderr.endswith(b"2 images converted, 1 error\n")
    assert pixels(tmp_path / "out.3.iff") == pictures[3]
    assert not (tmp_path / "out.2.iff").exists()
    r = run(["-v", "-r", "4-5", "in.@.iff", "out.@.iff"], tmp_path)
    assert r.stderr.endswith(b"0 image converted, 2 errors\n")
    r = run(["-s", "-v", "-r", "4-5", "in.@.iff", "out.@.iff"], tmp_path)
    assert (r.returncode, r.stderr) == (1, b"")


def test_sequences_of_different_lengths_warn_even_when_silent(tmp_path):
    frames(tmp_path, "in.%d.iff", [1, 2, 3])
    r = run(["-s", "-r", "1-3", "-R", "1-2", "in.@.iff", "out.@.iff"], tmp_path)
    assert (r.returncode, r.stderr) == (0, b"Warning: input and output sequences have different lengths\n")
    assert sorted(p.name for p in tmp_path.glob("out.*")) == ["out.1.iff", "out.2.iff"]


@pytest.mark.parametrize("args,output", [
    (["-t", "iff", "in.iff", "out.dat"], "out.dat"),
    (["-t", "vrx", "in.iff", "picture"], "picture"),
])
def test_format_word_chooses_the_native_row(tmp_path, args, output):
    native.write(tmp_path / "in.iff", 2, 2, native.pattern(2, 2, 1))
    r = run(["-v"] + args, tmp_path)
    assert (r.returncode, r.stderr) == (0, b"trasko : converting in.iff to %s, IL format 2x2\n"
                                           b"1 image converted, 0 error\n" % output.encode())
    assert pixels(tmp_path / output) == native.pattern(2, 2, 1)


def test_unknown_extension_writes_the_native_format(tmp_path):
    native.write(tmp_path / "in.iff", 2, 2, native.pattern(2, 2, 2))
    r = run(["in.iff", "picture"], tmp_path)
    assert r.returncode == 0
    assert pixels(tmp_path / "picture") == native.pattern(2, 2, 2)


def test_map_mode_stores_rows_top_first(tmp_path):
    native.write(tmp_path / "in.iff", 3, 3, native.pattern(3, 3, 2))
    r = run(["-m", "in.iff", "out.iff"], tmp_path)
    assert r.returncode == 0
    assert pixels(tmp_path / "out.iff") == native.pattern(3, 3, 2)


# pelk stand-in: records its arguments, its standard input and GRAPH, then answers with a native image.
FAKE_PELK = """#!/bin/sh
printf '%s\\n' "$@" > "$PELK_LOG/args"
cat > "$PELK_LOG/stdin"
printf '%s' "$GRAPH" > "$PELK_LOG/graph"
cat "$PELK_LOG/answer.iff"
"""


@pytest.fixture
def with_pelk(tmp_path):
    """A trasko beside a recording pelk; returns (program, log dir, answer picture)."""
    bindir = tmp_path / "bin"
    bindir.mkdir()
    shutil.copy(TRASKO, bindir / "trasko")
    pelk = bindir / "pelk"
    pelk.write_text(FAKE_PELK)
    pelk.chmod(0o755)
    log = tmp_path / "log"
    log.mkdir()
    answer = native.pattern(3, 2, 42)
    native.write(log / "answer.iff", 3, 2, answer)
    return str(bindir / "trasko"), log, answer


def pelk_env(log):
    return dict(os.environ, PELK_LOG=str(log))


def test_foreign_file_by_name(tmp_path, with_pelk):
    program, log, answer = with_pelk
    (tmp_path / "pic.png").write_bytes(b"\x89PNG not really")
    r = run(["-W", "/graphics", "pic.png", "out.iff"], tmp_path, env=pelk_env(log), program=program)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (log / "args").read_text().splitlines() == ["-s", "./pic.png", "stdout"]  # the path opened
    assert (log / "graph").read_text() == "/graphics"
    assert pixels(tmp_path / "out.iff") == answer


def test_foreign_data_on_standard_input(tmp_path, with_pelk):
    program, log, answer = with_pelk
    data = b"P6\n1 1\n255\n\x01\x02\x03"
    r = subprocess.run([program, "out.iff"], input=data, capture_output=True, cwd=tmp_path, env=pelk_env(log),
                       timeout=60)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (log / "args").read_text().splitlines() == ["-s"]
    assert (log / "stdin").read_bytes() == data
    assert pixels(tmp_path / "out.iff") == answer


def test_foreign_data_from_a_pipe_name_goes_to_pelk_without_a_hint(tmp_path, with_pelk):
    program, log, answer = with_pelk
    (tmp_path / "pic.x.ppm").write_bytes(b"P6 data, long enough to be looked at")
    r = run(["|cat pic.x.ppm", "out.iff"], tmp_path, env=pelk_env(log), program=program)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (log / "args").read_text().splitlines() == ["-s"]
    assert (log / "stdin").read_bytes() == b"P6 data, long enough to be looked at"


def test_foreign_data_from_a_named_fifo_carries_the_extension_hint(tmp_path, with_pelk):
    program, log, answer = with_pelk
    fifo = tmp_path / "pic.x.ppm"
    os.mkfifo(fifo)
    data = b"P6 data, long enough to be looked at"
    feeder = threading.Thread(target=lambda: fifo.write_bytes(data))
    feeder.start()
    r = run(["pic.x.ppm", "out.iff"], tmp_path, env=pelk_env(log), program=program)
    feeder.join()
    assert (r.returncode, r.stderr) == (0, b"")
    assert (log / "args").read_text().splitlines() == ["-sf", "x.ppm"]  # all after the first '.'
    assert (log / "stdin").read_bytes() == data


def test_format_word_goes_to_pelk_with_the_data(tmp_path, with_pelk):
    program, log, answer = with_pelk
    (tmp_path / "pic").write_bytes(b"GIF89a...")
    r = run(["-f", "gif", "pic", "out.iff"], tmp_path, env=pelk_env(log), program=program)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (log / "args").read_text().splitlines() == ["-f", "gif"]
    assert (log / "stdin").read_bytes() == b"GIF89a..."
    assert pixels(tmp_path / "out.iff") == answer


def test_native_input_does_not_start_pelk(tmp_path, with_pelk):
    program, log, _ = with_pelk
    native.write(tmp_path / "in.iff", 2, 2, native.pattern(2, 2, 8))
    r = run(["in.iff", "out.iff"], tmp_path, env=pelk_env(log), program=program)
    assert r.returncode == 0
    assert not (log / "args").exists()


def test_pelk_answering_no_image_is_not_an_image(tmp_path, with_pelk):
    program, log, _ = with_pelk
    (log / "answer.iff").write_bytes(b"pelk: cannot read pic.png\n")
    (tmp_path / "pic.png").write_bytes(b"junk, long enough to be looked at")
    r = run(["pic.png", "out.iff"], tmp_path, env=pelk_env(log), program=program)
    assert (r.returncode, r.stderr) == (1, b"trasko, file pic.png : (101) not an image file\n")


def test_missing_pelk_is_error_111(tmp_path):
    bindir = tmp_path / "bin"
    bindir.mkdir()
    shutil.copy(TRASKO, bindir / "trasko")
    (tmp_path / "pic.png").write_bytes(b"junk, long enough to be looked at")
    r = run(["pic.png", "out.iff"], tmp_path, env={"PATH": str(tmp_path / "nothing")},
            program=str(bindir / "trasko"))
    assert (r.returncode, r.stderr) == (1, b"trasko, file pic.png : (111) image converter not found\n")


def test_pelk_that_cannot_start_is_error_102(tmp_path):
    bindir = tmp_path / "bin"
    bindir.mkdir()
    shutil.copy(TRASKO, bindir / "trasko")
    (bindir / "pelk").write_bytes(b"\x7fELF broken")
    (bindir / "pelk").chmod(0o755)
    (tmp_path / "pic.png").write_bytes(b"junk, long enough to be looked at")
    r = run(["-s", "pic.png", "out.iff"], tmp_path, program=str(bindir / "trasko"))
    assert (r.returncode, r.stderr) == (1, b"")
    r = run(["pic.png", "out.iff"], tmp_path, program=str(bindir / "trasko"))
    assert (r.returncode, r.stderr) == (1, b"trasko, file pic.png : (102) unknown image format\n")
