# trasko when things go wrong: the input is never destroyed, a failed or interrupted step leaves no file under
# the output name (and an existing one untouched), and every failed step is counted in the summary and status.
import os
import resource
import signal
import subprocess
import sys
import time

import pytest

BIN = os.environ.get("FL_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
FIXTURES = os.environ.get("FL_FIXTURES", os.path.join(os.path.dirname(__file__), "../fixtures"))
TRASKO = os.path.join(BIN, "trasko")
sys.path.insert(0, FIXTURES)
import trasko_native as native  # noqa: E402

OLD = b"an older file of that name\n"


def run(args, cwd, stdin=subprocess.DEVNULL, env=None, preexec_fn=None):
    return subprocess.run([TRASKO] + args, stdin=stdin, capture_output=True, cwd=cwd, env=env, timeout=60,
                          preexec_fn=preexec_fn)


def picture(path, width=8, height=6, seed=1):
    native.write(path, width, height, native.pattern(width, height, seed))
    return path.read_bytes()


def leftovers(directory):
    """Temporary files a step may have left behind (hidden names)."""
    return sorted(p.name for p in directory.iterdir() if p.name.startswith("."))


def file_size_limit(limit):
    def apply():
        # A write past the limit then fails with EFBIG instead of killing the program.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


# (case, output name, output word or None, how the input is spoiled, preexec, expected message)
FAILING_STEPS = [
    ("missing folder", "nodir/out.tga", None, None, None, b"trasko, file out.tga : (40) No such file or directory\n"),
    ("disk full", "/dev/full", "tga", None, None, b"trasko, file full : (40) No space left on device\n"),
    ("write fails in a regular file", "out.tga", None, None, file_size_limit(300),
     b"trasko, file out.tga : (40) File too large\n"),
    ("truncated input, targa", "out.tga", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("truncated input, native", "out.iff", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("truncated input, jpeg", "out.jpg", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("truncated input, tiff", "out.tif", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("truncated input, png", "out.png", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("truncated input, gif", "out.gif", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("truncated input, rgb", "out.rgb", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("truncated input, yuv", "out.yuv", None, "truncate", None, b"trasko, file in.iff : (8) file incomplete\n"),
    ("empty input", "out.tga", None, "empty", None, b"trasko, file in.iff : (100) no image in file\n"),
    ("folder as input", "out.tga", None, "folder", None, b"trasko, file in.iff : (40) Is a directory\n"),
]


@pytest.mark.parametrize("case,output,word,spoil,preexec,message", FAILING_STEPS, ids=[c[0] for c in FAILING_STEPS])
def test_failed_step_is_counted_and_leaves_no_file(tmp_path, case, output, word, spoil, preexec, message):
    data = picture(tmp_path / "in.iff", 40, 30)
    if spoil == "truncate":
        (tmp_path / "in.iff").write_bytes(data[:len(data) // 2])
    elif spoil == "empty":
        (tmp_path / "in.iff").write_bytes(b"")
    elif spoil == "folder":
        (tmp_path / "in.iff").unlink()
        (tmp_path / "in.iff").mkdir()
    target = tmp_path / output
    if not output.startswith("/dev/") and target.parent.exists():
        target.write_bytes(OLD)
    r = run(["-v"] + (["-t", word] if word else []) + ["in.iff", output], tmp_path, preexec_fn=preexec)
    assert r.returncode == 1
    assert message in r.stderr
    assert r.stderr.endswith(b"0 image converted, 1 error\n")
    if target.parent.exists() and not output.startswith("/dev/"):
        assert target.read_bytes() == OLD  # the earlier file of that name is untouched
    assert not (tmp_path / "nodir").exists()
    assert leftovers(tmp_path) == []


def test_silent_failures_still_count(tmp_path):
    picture(tmp_path / "in.iff")
    r = run(["-s", "in.iff", "nodir/out.tga"], tmp_path)
    assert (r.returncode, r.stderr) == (1, b"")


def test_a_good_step_replaces_the_file_and_keeps_its_mode(tmp_path):
    picture(tmp_path / "in.iff")
    (tmp_path / "out.iff").write_bytes(OLD)
    os.chmod(tmp_path / "out.iff", 0o640)
    os.symlink("out.iff", tmp_path / "link.iff")
    r = run(["in.iff", "link.iff"], tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")
    assert os.path.islink(tmp_path / "link.iff")  # the link stays, the file it names is replaced
    assert native.read(tmp_path / "out.iff")[3] == native.pattern(8, 6, 1)
    assert os.stat(tmp_path / "out.iff").st_mode & 0o777 == 0o640
    assert leftovers(tmp_path) == []


def test_sequence_counts_each_failed_frame_and_goes_on(tmp_path):
    for n in (1, 2, 3):
        picture(tmp_path / ("in.%d.iff" % n), seed=n)
    data = (tmp_path / "in.2.iff").read_bytes()
    (tmp_path / "in.2.iff").write_bytes(data[:len(data) - 40])
    r = run(["-v", "-r", "1-4", "in.@.iff", "out.@.jpg"], tmp_path)
    assert r.returncode == 1
    assert b"trasko, file in.2.iff : (8) file incomplete\n" in r.stderr
    assert r.stderr.endswith(b"2 images converted, 2 errors\n")
    assert sorted(p.name for p in tmp_path.glob("out.*")) == ["out.1.jpg", "out.3.jpg"]


def test_jpeg_error_ends_only_its_frame(tmp_path):
    # The first frame's output is a full disk: the library stops on the write error, the next frame is
    # still converted.
    for n in (1, 2):
        picture(tmp_path / ("in.%d.iff" % n), seed=n)
    os.symlink("/dev/full", tmp_path / "out.1.jpg")
    r = run(["-v", "-r", "1-2", "in.@.iff", "out.@.jpg"], tmp_path)
    assert r.returncode == 1
    assert b"trasko, file out.1.jpg : (40) No space left on device\n" in r.stderr
    assert r.stderr.endswith(b"1 image converted, 1 error\n")
    assert (tmp_path / "out.2.jpg").read_bytes()[:3] == b"\xff\xd8\xff"


@pytest.mark.parametrize("output_name", ["./in.iff", "link.iff", "sub/../in.iff"])
def test_same_file_by_another_name_is_refused(tmp_path, output_name):
    data = picture(tmp_path / "in.iff")
    os.symlink("in.iff", tmp_path / "link.iff")
    (tmp_path / "sub").mkdir()
    r = run(["in.iff", output_name], tmp_path)
    assert (r.returncode, r.stderr) == (0, b"trasko: in.iff is used for input and output\n")
    assert (tmp_path / "in.iff").read_bytes() == data


def test_same_file_within_a_sequence_is_refused_before_anything_is_written(tmp_path):
    for n in (1, 2):
        picture(tmp_path / ("in.%d.iff" % n), seed=n)
    os.symlink("in.2.iff", tmp_path / "out.2.iff")
    data = (tmp_path / "in.2.iff").read_bytes()
    r = run(["-r", "1-2", "in.@.iff", "out.@.iff"], tmp_path)
    assert (r.returncode, r.stderr) == (0, b"trasko: in.2.iff is used for input and output\n")
    assert not (tmp_path / "out.1.iff").exists()
    assert (tmp_path / "in.2.iff").read_bytes() == data


def test_empty_standard_input_is_no_image(tmp_path):
    r = run(["out.tga"], tmp_path)
    assert (r.returncode, r.stderr) == (1, b"trasko, file stdin : (100) no image in file\n")
    assert not (tmp_path / "out.tga").exists()


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
@pytest.mark.parametrize("existing", [False, True], ids=["new", "existing"])
def test_signal_mid_conversion_leaves_no_file(tmp_path, sig, existing):
    width, height = 200, 200
    native.write(tmp_path / "big.iff", width, height, native.pattern(width, height, 4))
    data = (tmp_path / "big.iff").read_bytes()
    if existing:
        (tmp_path / "out.tga").write_bytes(OLD)
    proc = subprocess.Popen([TRASKO, "-v", "stdin", "out.tga"], stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=tmp_path)
    # Half the picture: the writer has started and waits for the rest, which never comes.
    proc.stdin.write(data[:len(data) // 2])
    proc.stdin.flush()
    deadline = time.time() + 30
    while not leftovers(tmp_path) and time.time() < deadline:
        time.sleep(0.02)
    assert leftovers(tmp_path), "the writer never started"
    proc.send_signal(sig)
    _, err = proc.communicate(timeout=30)
    proc.stdin.close()
    assert proc.returncode == 1
    assert b"converted" not in err
    assert leftovers(tmp_path) == []
    if existing:
        assert (tmp_path / "out.tga").read_bytes() == OLD
    else:
        assert not (tmp_path / "out.tga").exists()


def test_jpeg_through_stream_names(tmp_path):
    picture(tmp_path / "in.iff")
    r = run(["-t", "jpg", "in.iff", "|cat > p.jpg"], tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (tmp_path / "p.jpg").read_bytes()[:3] == b"\xff\xd8\xff"
    assert not (tmp_path / "|cat > p.jpg").exists()
    r = run(["in.iff", "a.jpg.Z"], tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (tmp_path / "a.jpg.Z").read_bytes()[:2] == b"\x1f\x9d"
    unpacked = subprocess.run(["zcat"], input=(tmp_path / "a.jpg.Z").read_bytes(), capture_output=True, check=True)
    assert unpacked.stdout == (tmp_path / "p.jpg").read_bytes()


def test_echo_of_a_filter_program_stays_out_of_image_data(tmp_path):
    # 800 wide is shrunk to the 720-wide video frame through the "sinc" filter, found first in the current folder.
    native.write(tmp_path / "in.iff", 800, 10, native.pattern(800, 10, 5))
    (tmp_path / "sinc").write_text('echo("ECHOED")\ny = 1\n')
    env = dict(os.environ, HOME=str(tmp_path))
    r = run(["-t", "yuv", "in.iff", "stdout"], tmp_path, env=env)
    assert r.returncode == 0
    assert len(r.stdout) == 720 * 486 * 2 and b"ECHOED" not in r.stdout
    assert b"ECHOED" in r.stderr
    r = run(["-t", "yuv", "in.iff", "out.yuv"], tmp_path, env=env)
    assert r.returncode == 0 and b"ECHOED" in r.stdout
