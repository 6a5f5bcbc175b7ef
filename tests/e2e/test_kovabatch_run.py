"""kovabatch runs: the start-up order, the prompt on a pipe, journal and recovery, archive listing, optimized
scenes, the log copy and the preferences read at start."""
import os
from pathlib import Path

import pytest
from PIL import Image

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


# A scene that fails part way: the line that fails, and what the scene before it was.
FAILING_SCENES = [
    ('sphere -name a;\nbogus;\nsphere -name b;\n', 2),
    ('sphere -name a;\nsphere -name b -radius -1;\n', 2),
    ('sphere -name a;\n\nsphere -name b -material "nosuch";\n', 3),
    ('camera -name c -fov 0;\n', 1),
    ('sphere -name a;\nsetAttr a.bogus 3;\n', 2),
    ('sphere -name a;\nsphere "unterminated;\n', 2),
]
STATE = 'print(`file -q -sn`, "|", `file -q -mf`, "|", `ls -type sphere`, "\\n");'


@pytest.mark.parametrize("text,line", FAILING_SCENES)
def test_a_scene_that_fails_is_never_current_nor_saved(tmp_path, text, line):
    scene = tmp_path / "shot.ksl"
    scene.write_text(text)
    r = kb(tmp_path, "-batch", "-file", "shot.ksl", "-command", STATE + "file -s;")
    assert r.returncode == 1
    assert body(r) == b"|0|\n"  # the new untitled scene, unchanged, without the spheres loaded before the error
    assert f'Cannot open the scene "shot.ksl": line {line} failed'.encode() in r.stderr, r.stderr
    assert scene.read_text() == text


def test_a_failed_open_keeps_the_scene_open_before_as_it_was(tmp_path):
    (tmp_path / "good.ksl").write_text('sphere -name g;\n')
    (tmp_path / "bad.ksl").write_text('sphere -name x;\nbogus;\n')
    statements = f'file -f -o "good.ksl";\nsphere -name extra;\nfile -f -o "bad.ksl";\n{STATE}\n' \
                 f'file -s;\nfile -f -o "bad.ksl";\n{STATE}\n'.encode()
    r = kb(tmp_path, "-prompt", stdin=statements)
    lines = [l for l in body(r).decode().splitlines() if not l.startswith("// Result")]
    assert lines == ["good.ksl|1|g extra", "good.ksl|0|g extra"]
    assert r.stderr.count(b'Cannot open the scene "bad.ksl": line 2 failed') == 2
    assert (tmp_path / "bad.ksl").read_text() == 'sphere -name x;\nbogus;\n'


def test_archive_of_a_missing_scene_says_it_is_missing(tmp_path):
    r = kb(tmp_path, "-archive", "nosuch.ksl")
    assert r.returncode == 1
    assert body(r) == b""
    assert b'The scene file "nosuch.ksl" is missing.' in r.stderr


def test_garbage_scene_is_reported_with_its_bytes_escaped(tmp_path):
    (tmp_path / "junk.ksl").write_bytes(b"\x89PNG\x1b[2J\x07\xff;\n")
    r = kb(tmp_path, "-batch", "-file", "junk.ksl")
    assert r.returncode == 1
    assert b"\x1b" not in r.stderr and b"\x07" not in r.stderr and b"\xff" not in r.stderr
    assert b"\\x89PNG\\x1b[2J\\x07\\xff" in r.stderr, r.stderr


@pytest.mark.parametrize("statement,message", [
    ("sphere -name a; setAttr a.bogus 3;", b'unknown attribute "a.bogus"'),
    ("sphere -name a -material nosuch;", b'no material named "nosuch"'),
    ("sphere -name a -radius -2;", b"radius -2: a radius cannot be negative"),
    ("sphere -name a; setAttr a.radius -1;", b"radius -1: a radius cannot be negative"),
    ("camera -name c -fov 0;", b"fov 0: the field of view lies between 0 and 180 degrees"),
    ("camera -name c; setKey -attribute c.fov -time 2 -value 180;", b"fov 180: the field of view lies between"),
])
def test_scene_commands_refuse_what_cannot_be_rendered(tmp_path, statement, message):
    r = kb(tmp_path, "-batch", "-command", statement)
    assert r.returncode == 1
    assert message in r.stderr, r.stderr


def test_written_scene_defines_its_materials_before_their_use(tmp_path):
    r = kb(tmp_path, "-batch", "-command",
           'sphere -name b; material -name red; setAttr b.material red; material -name gone; '
           'box -name c -material gone; delete gone; file -rn "out.ksl" -s;')
    assert r.returncode == 0, r.stderr
    r = kb(tmp_path, "-batch", "-file", "out.ksl", "-command", 'print `getAttr b.material`;')
    assert r.returncode == 0, r.stderr
    assert body(r) == b"red"


def project(tmp_path):
    """A project folder holding a scene whose texture is named relative to the project, and a folder elsewhere."""
    proj = tmp_path / "p1"
    (proj / "out").mkdir(parents=True)
    Image.new("RGB", (4, 4), (0, 255, 0)).save(proj / "green.ppm")
    (proj / "still_life.ksl").write_text(
        'camera -name persp -position 0 5 0.01 -aim 0 0 0 -fov 40;\n'
        'material -name m -texture "green.ppm" -specular 0;\n'
        'plane -name ground -material m;\n'
        'directionalLight -name sun -direction 0 -1 0;\n')
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    return proj, elsewhere


@pytest.mark.parametrize("flags,image", [
    (["-proj", "{p}", "-render", "-x", "8", "-y", "6", "-of", "tga"], "still_life.0001.tga"),
    (["-render", "-proj", "{p}", "-rd", "out", "-x", "8", "-y", "6", "-of", "tga"], "out/still_life.0001.tga"),
])
def test_project_folder_holds_the_scene_its_textures_and_the_images(tmp_path, flags, image):
    proj, elsewhere = project(tmp_path)
    r = kb(elsewhere, *[f.format(p=proj) for f in flags], "still_life.ksl")
    assert r.returncode == 0, r.stderr
    assert b"texture" not in r.stderr.lower(), r.stderr
    assert [n for n in os.listdir(elsewhere) if not n.startswith(".")] == []
    r_, g, b = Image.open(proj / image).convert("RGB").getpixel((4, 3))
    assert g > 100 and r_ < 40 and b < 40, (r_, g, b)


@pytest.mark.parametrize("program, scene_words", [
    ("kovabatch", ["-file", "still_life.ksl"]),
    ("kovabatch", ["still_life.ksl"]),  # a scene named after the flags is taken wherever it stands
    ("kova", ["still_life.ksl"]),
])
def test_project_folder_holds_the_scene_of_file(tmp_path, program, scene_words):
    proj, elsewhere = project(tmp_path)
    r = run(program, "-proj", str(proj), "-batch", *scene_words, "-command", 'print `file -q -sn`;',
            env={"HOME": str(elsewhere), "KOVA_SCRIPT_PATH": "", "DISPLAY": ""}, cwd=elsewhere)
    assert r.returncode == 0, r.stderr
    # kovabatch prints its banner line first; kova does not
    assert r.stdout.decode().split("\n")[-1] == f"{proj}/still_life.ksl" and b"not used" not in r.stderr, r
