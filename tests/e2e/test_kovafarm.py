"""kovafarm end to end, on both engines: a private single-node Slurm cluster and this machine (-local).
The same table of cases runs on each: chunked renders equal one kovabatch render, a failing chunk is retried
and reported, cancel leaves no partial frame, conversions equal one trasko run, bad input is refused before
anything runs."""
import math
import os
import re
import shutil
import subprocess
import time

import pytest
from PIL import Image

from conftest import BIN, run
from slurm_cluster import PrivateSlurm, SlurmUnavailable

SCENE = BIN.parents[1] / "data" / "samples" / "still_life.ksl"
if not SCENE.exists():
    SCENE = os.path.join(os.path.dirname(__file__), "..", "..", "data", "samples", "still_life.ksl")


@pytest.fixture(scope="module")
def slurm(tmp_path_factory):
    cluster = PrivateSlurm(tmp_path_factory.mktemp("slurm"), max_time="12:00:00")
    try:
        cluster.start()
    except SlurmUnavailable as e:
        pytest.skip(f"no private Slurm cluster on this machine: {e}")
    yield cluster
    cluster.stop()


@pytest.fixture(params=["local", "slurm"])
def engine(request, tmp_path):
    """How to run kovafarm: the environment (its own HOME and runs folder) and the farm options."""
    env = {"HOME": str(tmp_path / "home"), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    (tmp_path / "home").mkdir()
    if request.param == "slurm":
        env["SLURM_CONF"] = str(request.getfixturevalue("slurm").conf)
        return {"name": "slurm", "env": env, "options": [], "first": "kovafarm: Slurm engine"}
    env["SLURM_CONF"] = str(tmp_path / "no-slurm.conf")
    return {"name": "local", "env": env, "options": ["-local"], "first": "kovafarm: local engine"}


def farm(engine, *args, cwd, timeout=120):
    return run("kovafarm", *args, env=engine["env"], cwd=cwd, timeout=timeout)


def start(engine, command, farm_options, work_args, cwd):
    """Starts a run and waits for its end with "kovafarm wait" (a local run is over when it returns).
    Returns the start's result, the wait's result and the run's name."""
    r = farm(engine, command, *engine["options"], *farm_options, "--", *work_args, cwd=cwd)
    out = r.stdout.decode()
    assert out.startswith(engine["first"]), out + r.stderr.decode()
    name = re.search(r"^kovafarm: run (\S+): ", out, re.M).group(1)
    waited = farm(engine, "wait", name, cwd=cwd)
    return r, waited, name


def render_args(*extra, first=1, last=12, samples=1):
    return ["-s", str(first), "-e", str(last), "-x", "64", "-y", "48", "-ss", str(samples), "-of", "tga", "-rd", "out",
            *extra, str(SCENE)]


def same_frames(tmp_path, count):
    made = sorted(os.listdir(tmp_path / "out"))
    assert made == sorted(os.listdir(tmp_path / "ref")) and len(made) == count
    return [leaf for leaf in made if (tmp_path / "out" / leaf).read_bytes() != (tmp_path / "ref" / leaf).read_bytes()]


def test_chunked_render_equals_one_kovabatch_render(engine, tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "ref").mkdir()
    r, waited, name = start(engine, "render", ["-chunk", "3"], render_args(), tmp_path)
    assert r.returncode == 0 and waited.returncode == 0, r.stderr.decode() + waited.stdout.decode()
    assert f"kovafarm: run {name} finished: 12 of 12 frames made\n" in waited.stdout.decode()
    ref = run("kovabatch", "-render", *render_args()[:-3], "-rd", "ref", str(SCENE), cwd=tmp_path,
              env=engine["env"])
    assert ref.returncode == 0, ref.stderr
    assert same_frames(tmp_path, 12) == []
    # Logs name the chunk and its frames; status from another shell tells the same as wait.
    logs = sorted(os.listdir(tmp_path / "runs" / name / "logs"))
    assert logs == [f"{name}.chunk000{k}.frames{3 * k - 2}-{3 * k}.try1.log" for k in range(1, 5)]
    status = farm(engine, "status", name, cwd=tmp_path)
    assert status.returncode == 0 and b"12 of 12 frames made" in status.stdout


def test_sampled_frames_do_not_depend_on_their_chunk(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "ref").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    r = run("kovafarm", "render", "-local", "-chunk", "2", "--", *render_args(last=4, samples=4), cwd=tmp_path, env=env)
    assert r.returncode == 0, r.stderr
    ref = run("kovabatch", "-render", *render_args(last=4, samples=4)[:-3], "-rd", "ref", str(SCENE), cwd=tmp_path,
              env=env)
    assert ref.returncode == 0
    assert same_frames(tmp_path, 4) == []


def test_failing_chunk_is_retried_then_reported(engine, tmp_path):
    (tmp_path / "out").mkdir()
    # A folder where frame 7 should go: kovabatch cannot put the frame there, on any try.
    (tmp_path / "out" / "still_life.0007.tga").mkdir()
    r, waited, name = start(engine, "render", ["-chunk", "3", "-retries", "1"], render_args(), tmp_path)
    assert waited.returncode == 1
    summary = waited.stdout.decode()
    assert f"kovafarm: run {name} finished: 9 of 12 frames made, 3 missing\n" in summary
    log = tmp_path / "runs" / name / "logs" / f"{name}.chunk0003.frames7-9.try2.log"
    assert f"  frames 7, 8, 9 missing: chunk 3, 2 tries, last exit status 1, log {log}\n" in summary
    assert b"still_life.0007.tga failed: " in log.read_bytes()
    assert (tmp_path / "runs" / name / "logs" / f"{name}.chunk0003.frames7-9.try1.log").exists()
    assert not (tmp_path / "runs" / name / "logs" / f"{name}.chunk0002.frames4-6.try2.log").exists()
    assert len([p for p in os.listdir(tmp_path / "out") if p.endswith(".tga")]) == 12 - 2  # 8, 9 stay unmade
    status = farm(engine, "status", name, cwd=tmp_path)
    assert status.returncode == 1 and status.stdout.decode() == summary[summary.index("kovafarm: run " + name):]


def test_retry_with_rep_goes_to_the_missing_frame(engine, tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "still_life.0002.tga").mkdir()
    r, waited, name = start(engine, "render", ["-chunk", "3", "-retries", "1"],
                            render_args("-rep", "-cont", last=3), tmp_path)
    second = (tmp_path / "runs" / name / "logs" / f"{name}.chunk0001.frames1-3.try2.log").read_text()
    # The retry goes to the missing frame alone; the user's own -rep stays in its command.
    assert " -render -s 2 -e 2 -b 1 " in second and " -rep " in second
    assert "still_life.0001.tga" not in second and "still_life.0003.tga" not in second
    assert waited.returncode == 1 and "2 of 3 frames made, 1 missing" in waited.stdout.decode()


def test_cancel_leaves_no_partial_frame(engine, tmp_path):
    (tmp_path / "out").mkdir()
    args = ["-s", "1", "-e", "40", "-x", "320", "-y", "240", "-ss", "9", "-of", "tga", "-rd", "out", str(SCENE)]
    cmd = [str(BIN / "kovafarm"), "render", *engine["options"], "-chunk", "20", "--", *args]
    proc = subprocess.Popen(cmd, cwd=tmp_path, env=dict(os.environ, **engine["env"]), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    first = proc.stdout.readline().decode()
    second = proc.stdout.readline().decode()
    name = re.search(r"^kovafarm: run (\S+): ", second).group(1)
    logs = tmp_path / "runs" / name / "logs"
    deadline = time.time() + 60
    while time.time() < deadline and not any("-> " in p.read_text() for p in logs.glob("*.log")):
        time.sleep(0.2)
    cancel = farm(engine, "cancel", name, cwd=tmp_path)
    assert cancel.returncode == 0, cancel.stderr
    assert f"kovafarm: run {name} cancelled: " in cancel.stdout.decode()
    proc.wait(timeout=60)
    assert first.startswith(engine["first"])
    made = [p for p in os.listdir(tmp_path / "out") if not p.startswith(".")]
    assert 0 < len(made) < 40
    for leaf in made:
        with Image.open(tmp_path / "out" / leaf) as im:
            im.load()
            assert im.size == (320, 240)
    time.sleep(1)
    assert sorted(p for p in os.listdir(tmp_path / "out") if not p.startswith(".")) == sorted(made)
    status = farm(engine, "status", name, cwd=tmp_path)
    assert status.returncode == 1 and f"{len(made)} of 40 frames made" in status.stdout.decode()


def test_cancel_ends_the_tasks_of_a_killed_local_engine(tmp_path):
    """The engine dies (SIGKILL) while its tasks render: cancel finds their process groups in the run folder,
    ends them, says so, and nothing is written afterwards."""
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    args = ["-s", "1", "-e", "20", "-x", "320", "-y", "240", "-ss", "9", "-of", "tga", "-rd", "out", str(SCENE)]
    proc = subprocess.Popen([str(BIN / "kovafarm"), "render", "-local", "-chunk", "10", "--", *args], cwd=tmp_path,
                            env=dict(os.environ, **env), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.readline()
    name = re.search(r"^kovafarm: run (\S+): ", proc.stdout.readline().decode()).group(1)
    groups = tmp_path / "runs" / name / "groups"
    deadline = time.time() + 60
    while time.time() < deadline and len(list(groups.glob("chunk-*"))) < 2:
        time.sleep(0.1)
    proc.kill()
    proc.wait()
    leaders = sorted(int(p.read_text().split()[0]) for p in groups.glob("chunk-*"))
    cancel = run("kovafarm", "cancel", name, env=env, cwd=tmp_path)
    out = cancel.stdout.decode()
    assert cancel.returncode == 0, cancel.stderr
    assert out.startswith("kovafarm: ended chunk 1 try 1 (process group %d), chunk 2 try 1 (process group %d)\n"
                          % tuple(leaders)), out
    assert f"kovafarm: run {name} cancelled: " in out
    for leader in leaders:
        with pytest.raises(ProcessLookupError):
            os.killpg(leader, 0)
    made = sorted(os.listdir(tmp_path / "out"))
    time.sleep(2)
    assert sorted(os.listdir(tmp_path / "out")) == made
    again = run("kovafarm", "cancel", name, env=env, cwd=tmp_path)
    assert again.stdout.decode() == f"kovafarm: run {name} has already ended\n"


def test_second_run_writing_the_same_names_is_refused(engine, tmp_path):
    """A run holds its output names: another run of the same frames into the same folder is refused, naming the
    first, while one of other frames goes ahead; once the first is cancelled the folder is free again."""
    (tmp_path / "out").mkdir()
    args = ["-s", "1", "-e", "20", "-x", "320", "-y", "240", "-ss", "9", "-of", "tga", "-rd", "out", str(SCENE)]
    proc = subprocess.Popen([str(BIN / "kovafarm"), "render", *engine["options"], "-chunk", "10", "--", *args],
                            cwd=tmp_path, env=dict(os.environ, **engine["env"]), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    proc.stdout.readline()
    first = re.search(r"^kovafarm: run (\S+): ", proc.stdout.readline().decode()).group(1)
    second = farm(engine, "render", *engine["options"], "--", *render_args(first=5, last=6, samples=1), cwd=tmp_path)
    err = second.stderr.decode()
    assert second.returncode == 2 and err.startswith(f"kovafarm: the run {first} ("), err
    assert " is writing the same frames into " in err and "wait for it or cancel it first" in err
    assert sorted(os.listdir(tmp_path / "runs")) == [first]
    other, waited, _ = start(engine, "render", [], render_args(first=30, last=30), tmp_path)
    assert other.returncode == 0 and waited.returncode == 0, other.stderr.decode()
    assert farm(engine, "cancel", first, cwd=tmp_path).returncode == 0
    proc.wait(timeout=60)
    again, waited, _ = start(engine, "render", [], render_args(first=5, last=6), tmp_path)
    assert again.returncode == 0 and waited.returncode == 0, again.stderr.decode()
    assert not [p for p in os.listdir(tmp_path / "out") if p.startswith(".kovafarm-run.")]


def counts(text, what):
    m = re.search(rf"^{what}: (\d+) \((\d+) done, (\d+) running, (\d+) pending, (\d+) failed\)$", text, re.M)
    assert m, text
    return [int(g) for g in m.groups()]


def test_status_tells_pending_from_running(engine, tmp_path):
    """Four chunks on two task slots: two wait, and status says so per chunk and per frame; chunks that never
    began name no log, during the run and in the summary after a cancel."""
    (tmp_path / "out").mkdir()
    args = ["-s", "1", "-e", "20", "-x", "320", "-y", "240", "-ss", "9", "-of", "tga", "-rd", "out", str(SCENE)]
    proc = subprocess.Popen([str(BIN / "kovafarm"), "render", *engine["options"], "-chunk", "5", "-cpus", "1", "--",
                             *args], cwd=tmp_path, env=dict(os.environ, **engine["env"]), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    proc.stdout.readline()
    name = re.search(r"^kovafarm: run (\S+): ", proc.stdout.readline().decode()).group(1)
    logs = tmp_path / "runs" / name / "logs"
    deadline = time.time() + 60
    while time.time() < deadline and len(list(logs.glob("*.log"))) < 2:
        time.sleep(0.1)
    status = farm(engine, "status", name, cwd=tmp_path).stdout.decode()
    chunks, frames = counts(status, "chunks"), counts(status, "frames")
    assert chunks[0] == 4 and chunks[3] == 2 and chunks[1] + chunks[2] == 2 and chunks[4] == 0, status
    assert frames[0] == 20 and frames[3] == 10 and frames[1] + frames[2] == 10, status
    named = re.findall(r", log (\S+)$", status, re.M)
    assert len(named) == chunks[2] and all(os.path.exists(p) for p in named), status
    cancel = farm(engine, "cancel", name, cwd=tmp_path)
    proc.wait(timeout=60)
    summary = cancel.stdout.decode()
    assert "frames 16, 17, 18, 19, 20 missing: chunk 4, never ran\n" in summary, summary
    assert all(os.path.exists(p) for p in re.findall(r", log (\S+)$", summary, re.M))


def test_retry_renders_only_missing_frames_and_stops_on_a_repeated_failure(engine, tmp_path):
    """Frame 4's name is taken by a folder: try 1 makes 1-3 and stops; try 2 renders from 4 only, fails the same
    way, and no third try follows although -retries allows it."""
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "still_life.0004.tga").mkdir()
    r, waited, name = start(engine, "render", ["-chunk", "6", "-retries", "3"], render_args(last=6), tmp_path)
    logs = tmp_path / "runs" / name / "logs"
    second = (logs / f"{name}.chunk0001.frames1-6.try2.log").read_text()
    assert " -render -s 4 -e 6 -b 1 " in second and "still_life.0001.tga" not in second
    assert not (logs / f"{name}.chunk0001.frames1-6.try3.log").exists()
    assert waited.returncode == 1
    assert (f"  frames 4, 5, 6 missing: chunk 1, 2 tries, the same failure twice (not retried), last exit status 1, "
            f"log {logs}/{name}.chunk0001.frames1-6.try2.log\n") in waited.stdout.decode()


def test_retry_converts_only_missing_frames(tmp_path):
    """Inputs 2 and 4 of 1-5 are not images: the retry converts those two and nothing else."""
    (tmp_path / "in").mkdir()
    (tmp_path / "out").mkdir()
    for n in range(1, 6):
        Image.new("RGB", (16, 8), (n * 12, 0, n)).save(tmp_path / "in" / f"pic.{n}.ppm")
    for n in (2, 4):
        (tmp_path / "in" / f"pic.{n}.ppm").write_bytes(b"P6\n16 8\n255\n")  # no pixels
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    r = run("kovafarm", "convert", "-local", "-chunk", "5", "--", "-n", "1", "5", "1", "in/pic.@.ppm", "out/pic.#.tga",
            env=env, cwd=tmp_path)
    assert r.returncode == 1, r.stderr
    argv = (tmp_path / "runs" / "pic-1" / "argv" / "chunk-1.try2").read_text().split("\n")
    assert argv[argv.index("-r") + 1] == "2,4" and argv[argv.index("-R") + 1] == "2,4"
    assert "frames 2, 4 missing: chunk 1, 2 tries, the same failure twice" in r.stdout.decode()
    assert sorted(os.listdir(tmp_path / "out")) == ["pic.0001.tga", "pic.0003.tga", "pic.0005.tga"]


def test_partial_files_of_the_runs_own_names_are_removed(engine, tmp_path):
    """Hidden temporaries left by a stopped writer go at the final check, but only those of this run's names."""
    (tmp_path / "out").mkdir()
    own = [".still_life.0002.tga.Ab12Cd", ".still_life.0003.tga.x9Y8z7"]
    foreign = [".other.0002.tga.Ab12Cd", ".still_life.0099.tga.Ab12Cd", ".still_life.0002.tga.keep",
               ".still_life.0003.exr.x9Y8z7"]
    for leaf in own + foreign:
        (tmp_path / "out" / leaf).write_bytes(b"partial")
    r, waited, name = start(engine, "render", [], render_args(last=3), tmp_path)
    assert waited.returncode == 0, waited.stdout.decode()
    assert sorted(p for p in os.listdir(tmp_path / "out") if p.startswith(".")) == sorted(foreign)


@pytest.mark.parametrize("folder", ["x failed: y", "two\nlines -> here, kept"])
def test_output_folder_names_do_not_fool_the_check(engine, tmp_path, folder):
    """Frames count from the files on disk under the renderer's own names, whatever the output folder is called:
    no chunk goes again."""
    (tmp_path / folder).mkdir()
    args = render_args(last=4)
    args[args.index("out")] = folder
    r, waited, name = start(engine, "render", ["-chunk", "2"], args, tmp_path)
    assert waited.returncode == 0 and "finished: 4 of 4 frames made\n" in waited.stdout.decode(), waited.stdout
    assert sorted(os.listdir(tmp_path / folder)) == [f"still_life.000{n}.tga" for n in range(1, 5)]
    logs = os.listdir(engine["env"]["KOVAFARM_RUNS"] + f"/{name}/logs")
    assert sorted(re.sub(r".*\.(try\d)\.log", r"\1", leaf) for leaf in logs) == ["try1", "try1"], logs


@pytest.mark.parametrize("options, message", [
    (["-partition", "nope"], "kovafarm: the partition nope is unknown to Slurm (partitions: main)\n"),
    (["-time", "soon"], "kovafarm: sbatch refused the job: Invalid --time specification\n"),
    # Requests no node can meet would stay pending for ever: refused with the figures.
    (["-cpus", "4096"], "kovafarm: no node of the partition main can run a task: 4096 CPUs asked, the most a node has is 2\n"),
    (["-mem", "64G"], "kovafarm: no node of the partition main can run a task: -mem 64G (65536 MB) asked, the most a "
                      "node has is 1 MB\n"),
    (["-time", "1-0", "-partition", "main"],
     "kovafarm: no node of the partition main can run a task: -time 1-0 asked, the partition allows at most 12:00:00\n"),
])
def test_slurm_refusals_leave_no_run_folder(slurm, tmp_path, options, message):
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs"), "SLURM_CONF": str(slurm.conf)}
    r = run("kovafarm", "render", *options, "--", *render_args(last=2), cwd=tmp_path, env=env)
    assert r.returncode == 2 and r.stderr.decode() == message, r.stderr
    assert not (tmp_path / "runs").exists() or os.listdir(tmp_path / "runs") == []
    assert os.listdir(tmp_path / "out") == []


@pytest.mark.parametrize("retries_cancelled", [False, True])
def test_tasks_cancelled_behind_kovafarms_back(slurm, tmp_path, retries_cancelled):
    """scancel of the job array: its tries end as "CANCELLED by user" and go again only with -retries-cancelled."""
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs"), "SLURM_CONF": str(slurm.conf)}
    args = ["-s", "1", "-e", "4", "-x", "320", "-y", "240", "-ss", "9", "-of", "tga", "-rd", "out", str(SCENE)]
    options = ["-chunk", "2"] + (["-retries-cancelled"] if retries_cancelled else [])
    r = run("kovafarm", "render", *options, "--", *args, cwd=tmp_path, env=env)
    assert r.returncode == 0, r.stderr
    name = re.search(rb"^kovafarm: run (\S+): ", r.stdout, re.M).group(1).decode()
    logs = tmp_path / "runs" / name / "logs"
    deadline = time.time() + 60
    while time.time() < deadline and len(list(logs.glob("*.try1.log"))) < 2:
        time.sleep(0.1)
    array = next(line.split()[1] for line in (tmp_path / "runs" / name / "jobs.txt").read_text().splitlines()
                 if line.startswith("array "))
    assert subprocess.run(["scancel", array], env=slurm.env).returncode == 0
    waited = run("kovafarm", "wait", name, cwd=tmp_path, env=env, timeout=180)
    summary = waited.stdout.decode()
    if retries_cancelled:
        assert waited.returncode == 0 and "finished: 4 of 4 frames made\n" in summary, summary
        assert summary.count("ended by Slurm: CANCELLED by user (tried again)\n") == 2, summary
    else:
        assert waited.returncode == 1 and list(logs.glob("*.try2.log")) == [], summary
        assert summary.count("ended by Slurm: CANCELLED by user (not tried again without -retries-cancelled)\n") == 2
        assert re.search(r"missing: chunk 1, 1 try, last try ended by Slurm: CANCELLED by user, log ", summary), summary


def test_ctrl_c_stops_a_local_run_with_status_130(tmp_path):
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    args = ["-s", "1", "-e", "20", "-x", "320", "-y", "240", "-ss", "9", "-of", "tga", "-rd", "out", str(SCENE)]
    proc = subprocess.Popen([str(BIN / "kovafarm"), "render", "-local", "--", *args], cwd=tmp_path,
                            env=dict(os.environ, **env), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.readline()
    proc.stdout.readline()
    time.sleep(1)
    proc.send_signal(2)
    out, _ = proc.communicate(timeout=60)
    assert proc.returncode == 130 and b" cancelled: " in out, out


def test_missing_texture_is_said_in_the_summary(tmp_path):
    """Without -amt kovabatch renders on without its pictures: the frames count, and the summary says so."""
    (tmp_path / "out").mkdir()
    shutil.copy(SCENE, tmp_path / "lost.ksl")  # its pictures stay behind
    # The frames are named after the scene's own image name, not its file: so are the partial files that go.
    (tmp_path / "out" / ".still_life.0001.tga.Ab12Cd").write_bytes(b"partial")
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    r = run("kovafarm", "render", "-local", "-chunk", "1", "--", *render_args(last=2)[:-1], "lost.ksl", env=env,
            cwd=tmp_path)
    out = r.stdout.decode()
    assert r.returncode == 0 and "finished: 2 of 2 frames made\n" in out, out
    assert ("  missing picture, rendered without it: texture sunrise.ppm: (40) No such file or directory; the "
            "material's colour is used. (2 chunks, log ") in out, out
    assert sorted(os.listdir(tmp_path / "out")) == ["still_life.0001.tga", "still_life.0002.tga"]


def test_convert_equals_one_trasko_run(engine, tmp_path):
    (tmp_path / "in").mkdir()
    for n in range(1, 21):
        Image.new("RGB", (16, 8), (n * 12, 255 - n * 10, n)).save(tmp_path / "in" / f"pic.{n}.ppm")
    (tmp_path / "out").mkdir()
    (tmp_path / "ref").mkdir()
    # The colour options go through to every chunk: the frames match one trasko run with them.
    colour = ["-cs", "sRGB", "Rec.1886 Rec.709"]
    r, waited, name = start(engine, "convert", ["-chunk", "6"],
                            colour + ["-n", "1", "20", "1", "in/pic.@.ppm", "out/pic.#.tga"], tmp_path)
    assert waited.returncode == 0, waited.stdout.decode() + r.stderr.decode()
    assert "20 of 20 frames made" in waited.stdout.decode()
    ref = run("trasko", *colour, "-n", "1", "20", "1", "in/pic.@.ppm", "ref/pic.#.tga", cwd=tmp_path)
    assert ref.returncode == 0
    assert same_frames(tmp_path, 20) == []


def movie_frames(folder, count):
    """Scene-linear half frames that change from frame to frame, written by oiiotool."""
    folder.mkdir()
    for i in range(1, count + 1):
        r = subprocess.run(["oiiotool", "--pattern", "constant:color=0.18,0.18,0.18", "8x8", "3", "--pattern",
                            "fill:topleft=0.02,0.05,0.3:topright=4,0.8,0.1:bottomleft=0.1,1.5,0.02:bottomright=0.5,0.2,2",
                            "64x32", "3", "--paste", f"+{2 * i}+10", "-d", "half", "-o", str(folder / f"f.{i:04d}.exr")],
                           capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr


def decoded_frames(movie, folder):
    folder.mkdir()
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(movie), "-pix_fmt", "rgb24", str(folder / "%d.png")],
                       capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return [Image.open(folder / f"{i}.png").convert("RGB") for i in range(1, len(os.listdir(folder)) + 1)]


@pytest.mark.skipif(shutil.which("ffprobe") is None or shutil.which("oiiotool") is None,
                    reason="ffmpeg or oiiotool is not installed")
def test_conversion_ending_in_a_movie(engine, tmp_path):
    """The chunks make the frames, one last task the movie: it equals trasko's own movie of the same command."""
    from PIL import ImageChops, ImageStat
    movie_frames(tmp_path / "in", 20)
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "broken.mov").mkdir()  # a movie that cannot be put in place
    words = ["-n", "1", "20", "1", "-display", "sRGB", "-view", "Standard", "-fps", "25", "in/f.#.exr"]
    r, waited, name = start(engine, "convert", ["-chunk", "7"], words + ["out/daily.mov"], tmp_path)
    summary = waited.stdout.decode()
    assert waited.returncode == 0 and "20 of 20 frames made\n" in summary, summary + r.stderr.decode()
    assert f"  movie {tmp_path}/out/daily.mov written\n" in summary, summary
    assert sorted(os.listdir(tmp_path / "out")) == ["broken.mov", "daily.mov"]
    assert not (tmp_path / "runs" / name / ".frames").exists()
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                            "stream=codec_name,nb_read_frames,r_frame_rate", "-of", "csv=p=0",
                            str(tmp_path / "out" / "daily.mov")], capture_output=True, timeout=60)
    assert probe.stdout.decode().strip() == "prores,25/1,20", probe
    assert run("trasko", *words, "ref.mov", cwd=tmp_path).returncode == 0
    ours, theirs = decoded_frames(tmp_path / "out" / "daily.mov", tmp_path / "ours"), decoded_frames(
        tmp_path / "ref.mov", tmp_path / "theirs")
    assert len(ours) == len(theirs) == 20
    for i, (a, b) in enumerate(zip(ours, theirs), 1):
        mse = sum(v * v for v in ImageStat.Stat(ImageChops.difference(a, b)).rms) / 3
        assert mse == 0 or 10 * math.log10(255 * 255 / mse) >= 45.0, f"frame {i}"
    # A movie task that fails is told like a failed chunk: status 1 and its log; the frames stay for a look.
    r, waited, name = start(engine, "convert", ["-chunk", "10"], words + ["out/broken.mov"], tmp_path)
    log = tmp_path / "runs" / name / "logs" / f"{name}.movie.log"
    assert waited.returncode == 1, waited.stdout
    assert (f"  movie {tmp_path}/out/broken.mov not written: the movie task ended with exit status 1, log {log}\n"
            in waited.stdout.decode()), waited.stdout
    assert len(os.listdir(tmp_path / "runs" / name / ".frames")) == 20


@pytest.mark.parametrize("command, work, message", [
    ("render", ["-s", "5", "-e", "1", "-rd", "out", str(SCENE)], "kovafarm: the frame range 5 to 1 by 1 holds no frame\n"),
    ("render", ["-rd", "out", "missing.ksl"], "kovafarm: the render of missing.ksl cannot run:\n"),
    ("render", ["-rd", "out", "-cam", "nobody", str(SCENE)], "Camera \"nobody\" does not exist"),
    ("render", ["-rd", "nowhere", str(SCENE)], "/nowhere does not exist\n"),
    ("render", ["-rd", "file", str(SCENE)], "/file is not a folder\n"),
    ("render", ["-rd", "out"], "kovafarm: no scene file among the kovabatch arguments\n"),
    ("convert", ["in.@.ppm", "out.#.tga"], "kovafarm: a farm conversion needs a sequence (-n start end step)\n"),
    ("convert", ["-n", "1", "3", "1", "in.@.ppm", "nowhere/out.#.tga"], "/nowhere does not exist\n"),
    # A movie's own words are checked before any frame is made.
    ("convert", ["-n", "1", "3", "1", "-codec", "nope", "in.@.ppm", "out/daily.mov"], "nope"),
])
def test_bad_input_is_refused_before_anything_runs(engine, tmp_path, command, work, message):
    (tmp_path / "out").mkdir()
    (tmp_path / "file").write_text("")
    r = farm(engine, command, *engine["options"], "--", *work, cwd=tmp_path)
    assert r.returncode == 2
    assert message in r.stderr.decode()
    assert not (tmp_path / "runs").exists() or os.listdir(tmp_path / "runs") == []
    assert os.listdir(tmp_path / "out") == []


def test_chunks_beyond_the_controllers_array_limit(tmp_path):
    """A controller whose job arrays hold indices 0-3 only still gets all 6 chunks, in several arrays."""
    cluster = PrivateSlurm(tmp_path / "slurm", extra="MaxArraySize=4\n")
    try:
        cluster.start()
    except SlurmUnavailable as e:
        pytest.skip(f"no private Slurm cluster on this machine: {e}")
    try:
        (tmp_path / "out").mkdir()
        env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs"), "SLURM_CONF": str(cluster.conf)}
        r = run("kovafarm", "render", "-wait", "-chunk", "1", "--", *render_args(last=6), cwd=tmp_path, env=env)
        assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
        assert "kovafarm: run still_life-1 finished: 6 of 6 frames made\n" in r.stdout.decode()
        arrays = [line.split() for line in (tmp_path / "runs" / "still_life-1" / "jobs.txt").read_text().splitlines()
                  if line.startswith("array ")]
        assert [(offset, chunks) for _, _, offset, chunks in arrays] == [("0", "1,2,3"), ("4", "4,5,6")]
    finally:
        cluster.stop()


def test_where_slurm_is_not_configured_the_local_engine_runs(tmp_path):
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs"), "SLURM_CONF": ""}
    r = run("kovafarm", "render", "--", *render_args(last=2), cwd=tmp_path, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().split("\n")[0].startswith("kovafarm: local engine, ")
    assert "(Slurm is not configured here)" in r.stdout.decode().split("\n")[0]
    assert sorted(os.listdir(tmp_path / "out")) == ["still_life.0001.tga", "still_life.0002.tga"]


@pytest.mark.parametrize("accident, cause", [
    ("no configuration file", "SLURM_CONF names no readable file ("),
    ("controller stopped", "the controller at "),
    ("munged stopped", "munge: Failed to access "),
])
def test_configured_slurm_that_does_not_answer_is_refused(tmp_path, accident, cause):
    """No silent fall-back to this machine: a one-line cause, status 2, nothing made, decided within 10 s;
    -local still renders here."""
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs"), "SLURM_CONF": str(tmp_path / "none.conf")}
    cluster = None
    if accident != "no configuration file":
        cluster = PrivateSlurm(tmp_path / "slurm")
        try:
            cluster.start()
        except SlurmUnavailable as e:
            pytest.skip(f"no private Slurm cluster on this machine: {e}")
        env["SLURM_CONF"] = str(cluster.conf)
        daemon = "slurmctld" if accident == "controller stopped" else "munged"
        os.kill(int((cluster.dir / f"{daemon}.pid").read_text()), 15)
        time.sleep(1)
    try:
        began = time.monotonic()
        r = run("kovafarm", "render", "--", *render_args(last=2), cwd=tmp_path, env=env)
        took = time.monotonic() - began
        err = r.stderr.decode()
        assert r.returncode == 2 and r.stdout == b"", err
        assert err.startswith("kovafarm: Slurm does not answer (" + cause) and err.count("\n") == 1, err
        assert err.endswith("; -local renders on this machine\n")
        assert took < 10.5 and os.listdir(tmp_path / "out") == [] and not (tmp_path / "runs").exists()
        r = run("kovafarm", "render", "-local", "--", *render_args(last=1), cwd=tmp_path, env=env)
        assert r.returncode == 0 and os.listdir(tmp_path / "out") == ["still_life.0001.tga"], r.stderr
    finally:
        if cluster:
            cluster.stop()


@pytest.mark.parametrize("args, message", [
    (["render", "-chunk", "0", "--", "x.ksl"], "kovafarm: -chunk needs a number of frames from 1, not \"0\"\n"),
    (["render", "-name", "a/b", "--", "x.ksl"], "kovafarm: -name needs a name of letters, digits"),
    (["render", "x.ksl"], "kovafarm: unknown farm option \"x.ksl\""),
    (["wait"], "kovafarm: wait needs one run"),
    (["requeue"], "kovafarm: requeue needs a run"),
    (["clean", "-older", "soon"], "kovafarm: clean takes only -older DAYS"),
    (["render", "-sbatch", "--comment='x", "--", "x.ksl"], "kovafarm: -sbatch needs sbatch options"),
    (["convert", "-frames", "1-3", "--", "a.#.ppm", "b.#.ppm"], "kovafarm: -frames is for renders"),
    (["wait", "nothing-1"], "kovafarm: no run named nothing-1"),
])
def test_command_line_errors(tmp_path, args, message):
    r = run("kovafarm", *args, env={"KOVAFARM_RUNS": str(tmp_path)}, cwd=tmp_path)
    assert r.returncode == 2 and message in r.stderr.decode()


def test_frame_list_renders_those_frames(engine, tmp_path):
    """-frames takes a list as trasko's sequences write it; each frame equals the same frame of one render."""
    (tmp_path / "out").mkdir()
    (tmp_path / "ref").mkdir()
    args = render_args(last=14)
    r, waited, name = start(engine, "render", ["-chunk", "2", "-frames", "1-3,5,8-12x2,14"], args, tmp_path)
    assert waited.returncode == 0 and "finished: 8 of 8 frames made\n" in waited.stdout.decode(), waited.stdout
    made = sorted(os.listdir(tmp_path / "out"))
    assert made == [f"still_life.{n:04d}.tga" for n in (1, 2, 3, 5, 8, 10, 12, 14)]
    assert run("kovabatch", "-render", *args[:-3], "-rd", "ref", str(SCENE), cwd=tmp_path).returncode == 0
    assert all((tmp_path / "out" / m).read_bytes() == (tmp_path / "ref" / m).read_bytes() for m in made)
    # Each chunk is one even range for kovabatch.
    logs = sorted(os.listdir(tmp_path / "runs" / name / "logs"))
    assert [re.search(r"frames([\d-]+)\.try", leaf).group(1) for leaf in logs] == ["1-2", "3-5", "8-10", "12-14"]


@pytest.mark.parametrize("frames, message", [
    ("1-3,x", "has a bad item \"x\""),
    ("1-5,3", "names frame 3 twice"),
    ("9-1,7,2", "names frame 7 twice"),  # the first repeat in the list's order, not the smallest frame
    ("1-600000,600001-1000001", "holds more than 1000000 frames"),
    ("1-5x0", "has a bad item \"1-5x0\""),
    ("inf", "has a bad item \"inf\""),
])
def test_bad_frame_lists_are_refused(tmp_path, frames, message):
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    r = run("kovafarm", "render", "-local", "-frames", frames, "--", *render_args(), cwd=tmp_path, env=env)
    assert r.returncode == 2 and message in r.stderr.decode(), r.stderr
    assert os.listdir(tmp_path / "out") == []


@pytest.mark.parametrize("extension", ["tga", "exr", "iff"])
def test_a_frame_cut_short_is_made_again(tmp_path, extension):
    """The check decodes every frame whole: a frame cut short counts as broken and a requeue makes it again."""
    (tmp_path / "in").mkdir()
    (tmp_path / "out").mkdir()
    for n in range(1, 4):
        Image.new("RGB", (64, 48), (n * 60, 90, 200 - n * 30)).save(tmp_path / "in" / f"pic.{n}.ppm")
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    r = run("kovafarm", "convert", "-local", "-chunk", "1", "-name", "cut", "--", "-n", "1", "3", "1", "in/pic.@.ppm",
            f"out/pic.#.{extension}", cwd=tmp_path, env=env)
    assert r.returncode == 0 and b"3 of 3 frames made" in r.stdout, r.stdout + r.stderr
    whole = (tmp_path / "out" / f"pic.0002.{extension}").read_bytes()
    (tmp_path / "out" / f"pic.0002.{extension}").write_bytes(whole[:len(whole) * 2 // 3])
    q = run("kovafarm", "requeue", "cut-1", cwd=tmp_path, env=env)
    assert q.returncode == 0 and b"kovafarm: run cut-1: 1 frame(s) of 1 chunk(s) go again\n" in q.stdout, q.stdout
    run("kovafarm", "wait", "cut-1", cwd=tmp_path, env=env)
    if extension != "iff":
        assert (tmp_path / "out" / f"pic.0002.{extension}").read_bytes() == whole
    else:  # the native format stamps the time it was written: its pixels are read back through a PPM
        assert run("trasko", "out/pic.0002.iff", "back.ppm", cwd=tmp_path).returncode == 0
        assert Image.open(tmp_path / "back.ppm").tobytes() == Image.open(tmp_path / "in" / "pic.2.ppm").tobytes()


def test_requeue_makes_missing_and_named_frames_in_the_same_run(engine, tmp_path):
    (tmp_path / "out").mkdir()
    r, waited, name = start(engine, "render", ["-chunk", "3"], render_args(last=6), tmp_path)
    assert waited.returncode == 0
    out = tmp_path / "out"
    (out / "still_life.0002.tga").unlink()
    (out / "still_life.0005.tga").write_bytes(b"broken")
    first_four = (out / "still_life.0004.tga").read_bytes()
    os.utime(out / "still_life.0004.tga", (1, 1))
    q = farm(engine, "requeue", name, cwd=tmp_path)
    assert q.returncode == 0 and f"kovafarm: run {name}: 2 frame(s) of 2 chunk(s) go again\n" in q.stdout.decode()
    waited = farm(engine, "wait", name, cwd=tmp_path)
    assert waited.returncode == 0 and "finished: 6 of 6 frames made\n" in waited.stdout.decode(), waited.stdout
    assert Image.open(out / "still_life.0005.tga").size == (64, 48)
    assert os.stat(out / "still_life.0004.tga").st_mtime == 1  # made frames are kept
    # Named frames are made again even though they exist.
    q = farm(engine, "requeue", name, "4", cwd=tmp_path)
    assert q.returncode == 0, q.stderr
    farm(engine, "wait", name, cwd=tmp_path)
    assert os.stat(out / "still_life.0004.tga").st_mtime > 1
    assert (out / "still_life.0004.tga").read_bytes() == first_four
    assert sorted(os.listdir(tmp_path / "runs")) == [name]
    again = farm(engine, "requeue", name, cwd=tmp_path)
    assert again.returncode == 0 and b"nothing to requeue" in again.stdout


def test_status_lists_runs_with_timing_and_clean_keeps_running_ones(tmp_path):
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    assert run("kovafarm", "render", "-local", "-name", "short", "--", *render_args(last=2), cwd=tmp_path,
               env=env).returncode == 0
    slow = ["-s", "1", "-e", "40", "-x", "320", "-y", "240", "-ss", "9", "-of", "tga", "-rd", "out", "-im", "slow",
            str(SCENE)]
    proc = subprocess.Popen([str(BIN / "kovafarm"), "render", "-local", "-name", "long", "-chunk", "1", "--", *slow],
                            cwd=tmp_path, env=dict(os.environ, **env), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for _ in range(200):
            if len([p for p in os.listdir(tmp_path / "out") if p.startswith("slow.")]) >= 2:
                break
            time.sleep(0.1)
        listed = run("kovafarm", "status", cwd=tmp_path, env=env).stdout.decode().splitlines()
        assert listed[0].split() == ["RUN", "KIND", "ENGINE", "FRAMES", "STATE", "AGE"]
        rows = {line.split()[0]: line.split()[1:5] for line in listed[1:]}
        assert rows["short-1"] == ["render", "local", "2/2", "finished"]
        assert rows["long-1"][:2] == ["render", "local"] and rows["long-1"][3] == "running"
        status = run("kovafarm", "status", "long-1", cwd=tmp_path, env=env).stdout.decode()
        assert re.search(r"^elapsed \d+:\d\d, [\d.]+ s a frame, about \d+:\d\d left$", status, re.M), status
        cleaned = run("kovafarm", "clean", cwd=tmp_path, env=env)
        assert cleaned.stdout.decode() == "kovafarm: removed 1 run folder(s): short-1\nkovafarm: kept 1 run(s) not ended\n"
        assert sorted(os.listdir(tmp_path / "runs")) == ["long-1"]
    finally:
        run("kovafarm", "cancel", "long-1", cwd=tmp_path, env=env)
        proc.communicate(timeout=60)
    assert run("kovafarm", "clean", "-older", "1", cwd=tmp_path, env=env).stdout == b"kovafarm: removed 0 run folder(s)\n"
    assert os.listdir(tmp_path / "runs") == ["long-1"]


def test_run_after_run_starts_when_the_first_has_finished(engine, tmp_path):
    """A conversion after its render: it waits for the render's end, then converts every rendered frame."""
    (tmp_path / "out").mkdir()
    (tmp_path / "web").mkdir()
    r = farm(engine, "render", *engine["options"], "-name", "shot", "-chunk", "2", "--", *render_args(last=4),
             cwd=tmp_path, timeout=300) if engine["name"] == "slurm" else None
    if engine["name"] == "local":
        proc = subprocess.Popen([str(BIN / "kovafarm"), "render", "-local", "-name", "shot", "-chunk", "2", "--",
                                 *render_args(last=4)], cwd=tmp_path, env=dict(os.environ, **engine["env"]),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for _ in range(100):
            if (tmp_path / "runs" / "shot-1" / "run.txt").exists():
                break
            time.sleep(0.1)
    c = farm(engine, "convert", *engine["options"], "-after", "shot-1", "--", "-n", "1", "4", "1",
             "out/still_life.#.tga", "web/still.#.ppm", cwd=tmp_path, timeout=300)
    assert b"starts when run shot-1 has finished with every frame made" in c.stdout, c.stdout + c.stderr
    name = re.search(rb"^kovafarm: run (\S+): ", c.stdout, re.M).group(1).decode()
    waited = farm(engine, "wait", name, cwd=tmp_path, timeout=300)
    if engine["name"] == "local":
        proc.communicate(timeout=60)
    assert waited.returncode == 0 and "finished: 4 of 4 frames made" in waited.stdout.decode(), waited.stdout
    rendered = os.stat(tmp_path / "runs" / "shot-1" / "status.txt").st_mtime
    assert all(os.stat(tmp_path / "web" / f"still.{n:04d}.ppm").st_mtime >= rendered for n in range(1, 5))
    # A run that ended with frames missing is not followed.
    (tmp_path / "out" / "still_life.0003.tga").unlink()
    (tmp_path / "out" / "still_life.0003.tga").mkdir()
    assert farm(engine, "requeue", "shot-1", cwd=tmp_path).returncode in (0, 1)
    farm(engine, "wait", "shot-1", cwd=tmp_path)
    refused = farm(engine, "convert", *engine["options"], "-after", "shot-1", "--", "-n", "1", "4", "1",
                   "out/still_life.#.tga", "web/again.#.ppm", cwd=tmp_path)
    assert refused.returncode == 2 and b"the run shot-1 ended with frames missing" in refused.stderr


def test_sbatch_words_reach_sbatch_one_by_one(slurm, tmp_path):
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs"), "SLURM_CONF": str(slurm.conf)}
    r = run("kovafarm", "render", "-sbatch", "--comment='two words; $(touch x)' --nice=7", "--",
            *render_args(last=2), cwd=tmp_path, env=env)
    assert r.returncode == 0, r.stderr
    array = re.search(rb"job array (\d+)", r.stdout).group(1).decode()
    shown = subprocess.run(["scontrol", "show", "job", array], env=dict(os.environ, **env), capture_output=True).stdout
    assert b"Comment=two words; $(touch x)" in shown and b"Nice=7" in shown, shown
    name = re.search(rb"^kovafarm: run (\S+): ", r.stdout, re.M).group(1).decode()
    assert run("kovafarm", "wait", name, cwd=tmp_path, env=env).returncode == 0
    assert not (tmp_path / "x").exists()
    bad = run("kovafarm", "render", "-sbatch", "--constraint=nosuchfeature", "--", *render_args(last=2), cwd=tmp_path, env=env)
    assert bad.returncode == 2 and bad.stderr.decode().startswith("kovafarm: sbatch refused the job: "), bad.stderr


def test_three_nodes_share_the_frames_and_a_stopped_node_is_survived(tmp_path_factory, tmp_path):
    """30 frames over three nodes (a slurmd of its own each); one node is stopped while it renders: its frames are
    made elsewhere, the summary names the node failure, and every frame equals one kovabatch render."""
    cluster = PrivateSlurm(tmp_path_factory.mktemp("three"), cpus=1, nodes=["n1", "n2", "n3"])
    try:
        cluster.start(timeout=60)
    except SlurmUnavailable as e:
        pytest.skip(f"no private Slurm cluster on this machine: {e}")
    try:
        (tmp_path / "out").mkdir()
        (tmp_path / "ref").mkdir()
        env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs"), "SLURM_CONF": str(cluster.conf)}
        args = ["-s", "1", "-e", "30", "-x", "160", "-y", "120", "-ss", "4", "-of", "tga", "-rd", "out", str(SCENE)]
        r = run("kovafarm", "render", "-chunk", "2", "--", *args, cwd=tmp_path, env=env)
        assert r.returncode == 0 and r.stdout.startswith(b"kovafarm: Slurm engine, 3 node(s), 3 task(s)"), r.stdout
        name = re.search(rb"^kovafarm: run (\S+): ", r.stdout, re.M).group(1).decode()
        logs = tmp_path / "runs" / name / "logs"
        # Stop n2 while it renders a chunk of its own.
        for _ in range(600):
            if any(b" on n2 (" in (logs / leaf).read_bytes().split(b"\n")[0] for leaf in os.listdir(logs)):
                break
            time.sleep(0.1)
        cluster.stop_node("n2")
        waited = run("kovafarm", "wait", name, cwd=tmp_path, env=env, timeout=300)
        summary = waited.stdout.decode()
        assert waited.returncode == 0 and f"run {name} finished: 30 of 30 frames made\n" in summary, summary
        assert re.search(r"^  chunk \d+ try 1 ended by Slurm: NODE_FAIL on n2 \(tried again\)$", summary, re.M), summary
        nodes = {re.search(rb" on (n\d) \(", (logs / leaf).read_bytes()).group(1) for leaf in os.listdir(logs)}
        assert nodes == {b"n1", b"n2", b"n3"}
        assert run("kovabatch", "-render", *args[:-3], "-rd", "ref", str(SCENE), cwd=tmp_path).returncode == 0
        assert same_frames(tmp_path, 30) == []
    finally:
        cluster.stop()


@pytest.mark.parametrize("table", [b"1\t99999999\t1\t0\t1\t\n", b"-4\t1\n", b"\xff\xff\t\t\n"])
def test_damaged_run_folder_is_told(tmp_path, table):
    (tmp_path / "out").mkdir()
    env = {"HOME": str(tmp_path), "KOVAFARM_RUNS": str(tmp_path / "runs")}
    assert run("kovafarm", "render", "-local", "--", *render_args(last=1), cwd=tmp_path, env=env).returncode == 0
    (tmp_path / "runs" / "still_life-1" / "chunks.txt").write_bytes(table)
    (tmp_path / "runs" / "still_life-1" / "status.txt").unlink()
    r = run("kovafarm", "status", "still_life-1", cwd=tmp_path, env=env)
    assert r.returncode == 2 and r.stderr.startswith(b"kovafarm: the chunk table of run still_life-1 is damaged"), r.stderr
