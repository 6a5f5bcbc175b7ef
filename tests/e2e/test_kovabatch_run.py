"""kovabatch runs: the start-up order, the prompt on a pipe, journal and recovery, archive listing, optimized
scenes, the log copy and the preferences read at start."""
from pathlib import Path

from conftest import run

STARTUP = ["createPreferencesOptVars.ksl", "createGlobalOptVars.ksl", "initialStartup.ksl", "initialPlugins.ksl",
           "initialGUI.ksl", "initialLayout.ksl", "initAfter.ksl", "userSetup.ksl"]


def kb(home, *args, stdin=None, env=None):
    full = {"HOME": str(home), "KOVA_SCRIPT_PATH": ""}
    full.update(env or {})
    return run("kovabatch", *args, stdin=stdin, env=full, cwd=home)


def body(r):
    """Standard output after the banner line."""
    return r.stdout.split(b"\n", 1)[1]


def tracing_scripts(tmp_path):
    """A script directory whose start-up scripts say their names, and a current preference file."""
    scripts = tmp_path / "scripts"
    scripts.mkdir()
    for name in STARTUP:
        (scripts / name).write_text(f'print "{name}\\n";\n')
    prefs = tmp_path / ".kova" / "prefs"
    prefs.mkdir(parents=True)
    (prefs / "userPrefs.ksl").write_text(
        '//Kova Ubrant Edition Preference 5.00 (Release 1)\n//\n//\nprint "userPrefs.ksl\\n";\n')
    (tmp_path / "scene.ksl").write_text('print "scene.ksl\\n";\n')
    return {"KOVA_SCRIPT_PATH": str(scripts)}


def test_startup_order_batch_and_default(tmp_path):
    env = tracing_scripts(tmp_path)
    r = kb(tmp_path, "-batch", "-file", "scene.ksl", "-command", 'print "command\\n";', env=env)
    assert r.returncode == 0, r.stderr
    assert body(r).decode().split() == ["createPreferencesOptVars.ksl", "createGlobalOptVars.ksl", "userPrefs.ksl",
                                        "initialStartup.ksl", "userSetup.ksl", "scene.ksl", "command"]
    r = kb(tmp_path, "-default", "-batch", env=env)
    assert body(r).decode().split() == ["createPreferencesOptVars.ksl", "createGlobalOptVars.ksl",
                                        "initialStartup.ksl"]


def test_prompt_from_a_pipe_records_a_journal(tmp_path):
    statements = b'optionVar -iv "n" 41;\n$x = `optionVar -q "n"`;\nprint($x,\n "\\n");\noptionVar -q "n";\nnope;\n' \
                 b'quit;\nprint "never\\n";\n'
    r = kb(tmp_path, "-prompt", stdin=statements)
    assert r.returncode == 0
    assert body(r) == b"41\n// Result: 41\n"
    assert r.stderr == b'// Error: Unknown command "nope".\n'
    journal = (tmp_path / ".kova" / "kovaJournal").read_text()
    assert journal == ('optionVar -iv "n" 41;\n$x = `optionVar -q "n"`;\nprint($x, "\\n");\noptionVar -q "n";\n'
                       'nope;\n')


def test_batch_runs_keep_no_journal(tmp_path):
    kb(tmp_path, "-batch", "-command", 'print "x";')
    assert not (tmp_path / ".kova" / "kovaJournal").exists()


def test_recover_replays_the_last_journal(tmp_path):
    kb(tmp_path, "-prompt", stdin=b'print "first\\n";\nprint "second\\n";\n')
    r = kb(tmp_path, "-batch", "-recover")
    assert r.returncode == 0, r.stderr
    assert body(r) == b"first\nsecond\n"


def test_recover_from_a_given_journal(tmp_path):
    saved = tmp_path / "saved.journal"
    saved.write_text('print "from saved\\n";\nbroken(;\nprint "goes on\\n";\n')
    r = kb(tmp_path, "-recover", str(saved), "-batch")
    assert body(r) == b"from saved\ngoes on\n"
    assert b"kovaJournal line 2: Syntax error" in r.stderr
    assert r.returncode == 1
    assert (tmp_path / ".kova" / "kovaJournal").read_text().startswith('print "from saved\\n";')


def test_archive_lists_files_and_plugins(tmp_path):
    (tmp_path / "textures.ksl").write_text('fileInfo "t" "1";\n')
    (tmp_path / "shot.ksl").write_text(f'requires "strakel" "2.1";\nsource "{tmp_path}/textures.ksl";\n')
    r = kb(tmp_path, "-archive", "shot.ksl")
    assert r.returncode == 0, r.stderr
    assert body(r).decode() == f"{tmp_path}/textures.ksl\nshot.ksl\nplugin: strakel version: 2.1\n"  # sorted


def test_optimize_writes_the_output_scene(tmp_path):
    (tmp_path / "in.ksl").write_text('requires "strakel" "2.1";\nfileInfo "shot" "12 \\"b\\"";\n')
    r = kb(tmp_path, "-optimizeRender", "-botRes", "256", "in.ksl", "out.ksl")
    assert r.returncode == 0, r.stderr
    out = (tmp_path / "out.ksl").read_text()
    assert 'requires "strakel" "2.1";\n' in out and 'fileInfo "shot" "12 \\"b\\"";\n' in out
    # The written scene opens again and says the same.
    r = kb(tmp_path, "-batch", "-file", "out.ksl", "-command", 'print `fileInfo -q "shot"`;')
    assert body(r) == b'12 "b"'


def test_scene_names_cannot_add_commands(tmp_path):
    name = 'x"; print "injected'
    r = kb(tmp_path, "-batch", "-file", name)
    assert r.returncode == 1
    assert b"injected" not in r.stdout


def test_log_copies_both_streams(tmp_path):
    r = kb(tmp_path, "-log", "run.log", "-batch", "-command", 'print "out\\n"; warning "careful";')
    assert r.returncode == 0
    assert body(r) == b"out\n"
    assert r.stderr == b"// Warning: careful\n"
    log = (tmp_path / "run.log").read_bytes()
    assert b"out\n" in log and b"// Warning: careful\n" in log


def test_preferences_of_the_last_run_are_read(tmp_path):
    prefs = tmp_path / ".kova" / "prefs"
    prefs.mkdir(parents=True)
    (prefs / "userPrefs.ksl").write_text('//Kova Ubrant Edition Preference 5.00 (Release 1)\n//\n//\n'
                                         'optionVar -sv "look" "dark";\n')
    r = kb(tmp_path, "-batch", "-command", 'print `optionVar -q "look"`;')
    assert body(r) == b"dark"
    (prefs / "userPrefs.ksl").write_text('//Kova Ubrant Edition Preference 4.0 (Release 1)\noptionVar -sv "look" "x";\n')
    r = kb(tmp_path, "-batch", "-command", 'print `optionVar -q "look"`;')
    assert body(r) == b"0"
    assert b"older version" in r.stderr
