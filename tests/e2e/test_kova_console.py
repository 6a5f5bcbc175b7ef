"""kova's console modes: they run exactly as the launch modes say and need no display."""
import os

import pytest

from conftest import run


def console_env(home):
    env = {"HOME": str(home)}
    return env


@pytest.fixture
def no_display(monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)
    monkeypatch.delenv("WAYLAND_DISPLAY", raising=False)


CASES = [
    # (arguments, standard input, expected status, text expected on standard output, on standard error)
    (["-v"], None, 0, b"Kova Ubrant Edition ", b""),
    (["-batch", "-command", 'print "batch says hello\\n"'], None, 0, b"batch says hello", b""),
    (["-prompt"], b'print "prompt says hello\\n";\nquit;\n', 0, b"prompt says hello", b""),
    (["-help"], None, 0, b"", b"-prompt                  for interactive non-gui mode"),
    (["-nonsense"], None, 1, b"", b"Flags:"),
    (["-c"], None, 1, b"", b'No command string supplied for "-command" flag.'),
]


@pytest.mark.parametrize("args,stdin,status,out,err", CASES, ids=[" ".join(c[0]) for c in CASES])
def test_console_modes_need_no_display(tmp_path, no_display, args, stdin, status, out, err):
    r = run("kova", *args, stdin=stdin, env=console_env(tmp_path), cwd=tmp_path)
    assert r.returncode == status, r.stderr
    assert out in r.stdout
    assert err in r.stderr
    assert b"Unable to initialize" not in r.stderr  # the window system was never asked


def test_batch_mode_opens_the_scene_and_writes_it_back(tmp_path, no_display):
    scene = tmp_path / "in.ksl"
    scene.write_text('fileInfo "madeBy" "kova test";\n')
    out = tmp_path / "out.ksl"
    r = run("kova", "-batch", "-file", scene, "-command", f'file -f -ea "{out}"', env=console_env(tmp_path),
            cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert 'kova test' in out.read_text()


def test_start_failure_is_reported_and_fails(tmp_path, no_display):
    # A journal that cannot be copied into place stops the launch before anything starts.
    r = run("kova", "-prompt", "-recover", tmp_path / "missing-journal", env=console_env(tmp_path), cwd=tmp_path)
    assert r.returncode == 1
    assert b"Cannot recover from journal file " in r.stderr
