"""Shared pytest set-up: where the built programs and the fixtures are, and a runner for the programs."""
import os
import subprocess
from pathlib import Path

import pytest

BIN = Path(os.environ.get("FL_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))
FIXTURES = Path(os.environ.get("FL_FIXTURES", Path(__file__).resolve().parents[1] / "fixtures"))


@pytest.fixture
def bin_dir():
    return BIN


@pytest.fixture
def fixtures():
    return FIXTURES


def run(program, *args, stdin=None, env=None, cwd=None, timeout=120):
    """Runs a built program of the suite; returns the CompletedProcess with bytes output."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([str(BIN / program), *map(str, args)], input=stdin, capture_output=True,
                          env=full_env, cwd=cwd, timeout=timeout)
