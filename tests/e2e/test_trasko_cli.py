# trasko's command line as a user meets it: help, usage, exit statuses, name defaults and terminals.
import os
import pty
import subprocess
import sys

import pytest

BIN = os.environ.get("FL_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
FIXTURES = os.environ.get("FL_FIXTURES", os.path.join(os.path.dirname(__file__), "../fixtures"))
TRASKO = os.path.join(BIN, "trasko")
sys.path.insert(0, FIXTURES)
import trasko_native as native  # noqa: E402

USAGE = b"Usage: trasko [options] [-f fromformat] [-t toformat] [fromimg] [pelk]\n"


def run(args, stdin=subprocess.DEVNULL, cwd=None, env=None, stdout=subprocess.PIPE):
    return subprocess.run([TRASKO] + args, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                          env=env, timeout=60)


def help_text():
    return open(os.path.join(FIXTURES, "trasko_help.txt"), "rb").read()


def test_help_goes_through_the_pager():
    r = run(["-h", "-x"])  # options after -h are not looked at
    assert r.returncode == 0
    assert r.stdout == help_text()
    assert r.stderr == b""
    # the 87 of old, three lines on OpenEXR, four on colour management and eight on movies
    assert len(help_text().splitlines()) == 102


def test_help_falls_back_to_standard_error_without_the_pager(tmp_path):
    r = run(["-vh"], env={"PATH": str(tmp_path)})
    assert r.returncode == 0
    assert r.stderr == help_text()
    assert r.stdout == b""


def test_help_format_list_keeps_its_columns():
    lines = help_text().splitlines()
    start = next(i for i, line in enumerate(lines) if b"Abekas" in line)
    rows = lines[start:lines.index(b"", start)]
    assert len(rows) == 21
    assert {row.rindex(b" ") + 1 for row in rows} == {67}  # the modes column
    assert {len(row) - len(row[10:].lstrip()) for row in rows} == {10}
    assert {row.index(word) for row, word in zip(rows, [b"yuv", b"ost", b"vrx"])} == {48}


@pytest.mark.parametrize("args", [
    ["-x"], ["--"], ["-:"], ["a", "b", "c"], ["-n", "1", "10"], ["-N", "1"], ["-x", "-h"],
    ["-r", "abc", "a", "b"], ["-r", "1-", "a", "b"], ["-R", "1,,2", "a", "b"], ["-r", "1-5x", "a", "b"],
    ["-cs", "sRGB"], ["-display"], ["-ocio"], ["-fps"], ["-tc"], ["-codec"], ["-crf"], ["-preset"],
])
def test_usage_and_status_1(args, tmp_path):
    r = run(args, cwd=tmp_path)
    assert (r.returncode, r.stderr, r.stdout) == (1, USAGE, b"")


def test_usage_shows_the_program_name_as_called(tmp_path):
    link = tmp_path / "conv"
    os.symlink(TRASKO, link)
    r = subprocess.run([str(link), "-x"], capture_output=True, stdin=subprocess.DEVNULL)
    assert r.stderr == USAGE.replace(b"trasko", b"conv", 1)


def test_same_name_stops_without_converting(tmp_path):
    r = run(["dir/a.iff", "dir/a.iff"], cwd=tmp_path)
    assert (r.returncode, r.stderr) == (0, b"trasko: a.iff is used for input and output\n")
    r = run(["-s", "a.iff", "a.iff"], cwd=tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")


def test_dash_for_both_names_is_no_same_name_stop(tmp_path):
    r = run(["-", "-"], cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr.startswith(b"trasko, file - : (40)")


def test_memory_names_from_the_command_line_are_refused(tmp_path):
    native.write(tmp_path / "in.iff", 2, 2, native.pattern(2, 2, 0))
    for args in (["mem:1234,16", "out.iff"], ["in.iff", "mem:1234,16"]):
        r = run(args, cwd=tmp_path)
        assert r.returncode == 1
        assert r.stderr == b"trasko, file mem:1234,16 : (21) bad file name\n"
    assert not (tmp_path / "out.iff").exists()


def test_zero_step_says_why(tmp_path):
    r = run(["-r", "1-5x0", "a", "b"], cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr == b"trasko: sequence 1-5x0 has a zero step, nothing converted\n"
    r = run(["-n", "1", "5", "0", "a", "b"], cwd=tmp_path)
    assert r.stderr == b"trasko: sequence 1-5x0 has a zero step, nothing converted\n"


def test_frame_variable_with_bad_text(tmp_path):
    r = run(["a", "b"], cwd=tmp_path, env={"FRAME": "x", "PATH": os.environ["PATH"]})
    assert (r.returncode, r.stderr) == (1, USAGE)


def run_on_terminal(args, stdin_tty, stdout_tty, cwd, stdin_data=b""):
    """Runs with standard input and/or output on a pseudo-terminal; returns (status, stdout bytes, stderr)."""
    master, slave = pty.openpty()
    out_r, out_w = os.pipe()
    stdin = slave if stdin_tty else subprocess.PIPE
    stdout = slave if stdout_tty else out_w
    p = subprocess.Popen([TRASKO] + args, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd)
    os.close(slave)
    os.close(out_w)
    if not stdin_tty:
        p.stdin.write(stdin_data)
        p.stdin.close()
    err = p.stderr.read()
    status = p.wait(timeout=60)
    data = b""
    while True:
        chunk = os.read(out_r, 65536)
        if not chunk:
            break
        data += chunk
    os.close(out_r)
    os.close(master)
    return status, data, err


@pytest.mark.parametrize("args,stdin_tty,stdout_tty", [
    ([], True, False),   # would read image data from the terminal
    ([], False, True),   # would write image data to the terminal
    (["x.iff"], True, True),
])
def test_terminal_in_place_of_image_data(args, stdin_tty, stdout_tty, tmp_path):
    status, _, err = run_on_terminal(args, stdin_tty, stdout_tty, tmp_path)
    assert (status, err) == (1, USAGE)


def test_one_name_with_terminal_input_is_the_input(tmp_path):
    native.write(tmp_path / "in.iff", 3, 2, native.pattern(3, 2, 4))
    status, data, err = run_on_terminal(["in.iff"], True, False, tmp_path)
    assert (status, err) == (0, b"")
    # Written to a pipe, the image has no sizes to patch; a second run puts it in a plain file.
    again = subprocess.run([TRASKO, "got.iff"], input=data, capture_output=True, cwd=tmp_path, timeout=60)
    assert again.returncode == 0
    assert native.read(tmp_path / "got.iff")[3] == native.pattern(3, 2, 4)


def test_one_name_with_redirected_input_is_the_output(tmp_path):
    native.write(tmp_path / "in.iff", 3, 2, native.pattern(3, 2, 5))
    status, _, err = run_on_terminal(["out.iff"], False, True, tmp_path,
                                     stdin_data=(tmp_path / "in.iff").read_bytes())
    assert (status, err) == (0, b"")
    assert native.read(tmp_path / "out.iff")[3] == native.pattern(3, 2, 5)


def test_given_names_are_not_tested_for_terminals(tmp_path):
    native.write(tmp_path / "in.iff", 2, 2, native.pattern(2, 2, 6))
    status, _, err = run_on_terminal(["in.iff", "out.iff"], True, True, tmp_path)
    assert (status, err) == (0, b"")
    assert native.read(tmp_path / "out.iff")[3] == native.pattern(2, 2, 6)
