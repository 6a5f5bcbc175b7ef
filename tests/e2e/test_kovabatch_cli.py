"""kovabatch's command line as a user meets it: version, usage texts byte for byte, exit statuses."""
import re

import pytest

from conftest import run


def kb(tmp_path, *args, **kw):
    env = {"HOME": str(tmp_path), "KOVA_SCRIPT_PATH": ""}
    env.update(kw.pop("env", {}))
    return run("kovabatch", *args, env=env, cwd=kw.pop("cwd", tmp_path), **kw)


def test_version_line(tmp_path):
    r = kb(tmp_path, "-v", "-bogus")
    assert r.returncode == 0
    assert re.fullmatch(rb"Kova Ubrant Edition 5\.0, Cut Number \d{12}\n", r.stdout)
    assert r.stderr == b""


@pytest.mark.parametrize("args,fixture", [
    (["-help"], "kovabatch_usage_general.txt"),
    (["-render", "-help"], "kovabatch_usage_render.txt"),
    (["-help", "-render", "s.ksl"], "kovabatch_usage_render.txt"),
    (["-optimizeRender", "-help"], "kovabatch_usage_optimize.txt"),
])
def test_usage_texts_byte_for_byte(tmp_path, fixtures, args, fixture):
    r = kb(tmp_path, *args)
    assert r.returncode == 0
    assert r.stdout == b""
    assert r.stderr == (fixtures / fixture).read_bytes()


@pytest.mark.parametrize("args,status,message", [
    (["-bogus"], 1, b""),
    (["-command", "-x"], 1, b""),
    (["-script"], 1, b'No script name supplied for "-script" flag.\n'),
    (["-render", "-x", "5"], 1, b'No file name supplied for "-render" flag.\n'),
    (["-render", "-MB", "on", "s.ksl"], 1, b"Unknown Kova Render Flag '-MB'\n"),
    (["-optimizeRender", "-noBOT", "out.ksl"], 1, b"Missing input file for optimizeRender option.\n"),
    (["-recover", "no-such-journal"], 1, b"Cannot recover from journal file no-such-journal\n"),
    (["-batch", "-file", "no-such-scene.ksl"], 1, b'The scene file "no-such-scene.ksl" is missing.'),
    (["-batch", "-command", "nope;"], 1, b'Unknown command "nope".'),
    (["-batch", "-command", 'print "fine\\n";'], 0, b""),
])
def test_exit_status_reports_failure(tmp_path, args, status, message):
    r = kb(tmp_path, *args)
    assert r.returncode == status, r.stderr
    assert message in r.stderr


def test_needs_no_display(tmp_path):
    r = kb(tmp_path, "-batch", "-command", 'print "ok\\n";', env={"DISPLAY": "", "WAYLAND_DISPLAY": ""})
    assert r.returncode == 0, r.stderr
    assert r.stdout.endswith(b"ok\n")
    assert re.match(rb"Kova Ubrant Edition 5\.0, Cut Number \d{12}\n", r.stdout)
