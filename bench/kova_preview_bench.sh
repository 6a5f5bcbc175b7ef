#!/usr/bin/env bash
# kova's preview under a private 1280x1024 X server, on scenes of 10,000 and 20,000 spheres under 64 lights: how soon the
# first picture rows and the whole first preview show after start-up (screenshots of the 480x360 preview),
# and how long a statement typed in the command window takes to answer (Return to its printed line) while
# the first preview renders and right after an edit that makes the preview render again. Goal: statements
# answer within 100 ms at 20,000 objects; the first preview of 10,000 objects appears progressively.
set -euo pipefail
bin="${FL_BIN:?set FL_BIN to the directory of the built programs}"
# shellcheck source=xvfb.bash
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"


/usr/bin/python3 - "$bin" "$work" <<'PY'
import io, os, subprocess, sys, threading, time
from PIL import Image

bin_dir, work = sys.argv[1], sys.argv[2]


def make_scene(n, path):
    with open(path, "w") as f:
        f.write("camera -name persp -position 48 44 260 -aim 48 44 41 -fov 40;\n")
        # Many lights make each picture cost seconds, as a heavy scene's would.
        for k in range(64):
            f.write(f"pointLight -position {k * 2} {100 + k} 200 -intensity 0.02;\n")
        for i in range(n):
            f.write(f'sphere -name "s{i}" -center {i % 97} {i % 89} {i % 83} -radius 0.6;\n')


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, check=True).stdout


def shot():
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True).stdout
    png = subprocess.run(["convert", "xwd:-", "png:-"], input=xwd, capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGB")


def window(name, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], capture_output=True,
                           text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(0.05)
    raise SystemExit(f"no window {name}")


def geometry(wid):
    text = xdotool("getwindowgeometry", wid)
    pos = text.split("Position: ")[1].split()[0].split(",")
    size = text.split("Geometry: ")[1].split()[0].split("x")
    return int(pos[0]), int(pos[1]), int(size[0]), int(size[1])


class Kova:
    def __init__(self, scene):
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, KOVA_SCRIPT_PATH="")
        self.start = time.time()
        self.proc = subprocess.Popen([os.path.join(bin_dir, "kova"), "-nosplash", scene], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append((time.time(), line.decode(errors="replace").strip()))
                self.cond.notify_all()

    def answer(self, word):
        """Seconds from Return to the printed word (the statement is typed first, untimed)."""
        wid = window("Command")
        x, y, w, h = geometry(wid)
        xdotool("mousemove", x + w // 2, y + h - 12, "click", "1")
        xdotool("type", "--delay", "5", f'print "{word}\\n";')
        sent = time.time()
        xdotool("key", "Return")
        with self.cond:
            self.cond.wait_for(lambda: any(t for t, l in self.lines if l == word), timeout=60)
            return next((t for t, l in self.lines if l == word), float("nan")) - sent

    def statement(self, text):
        wid = window("Command")
        x, y, w, h = geometry(wid)
        xdotool("mousemove", x + w // 2, y + h - 12, "click", "1")
        xdotool("type", "--delay", "5", text)
        xdotool("key", "Return")

    def quit(self):
        self.statement("quit -abort;")
        self.proc.wait(timeout=60)


def preview_box():
    mx, my, _, _ = geometry(window("Kova"))
    img = shot()
    y = my
    while min(img.getpixel((mx + 2, y))) > 180:
        y += 1
    return mx + 4, y + 4, mx + 4 + 480, y + 4 + 360


def watch_first_preview(k, box, background):
    """Seconds after start when the first rows of objects show and when the picture stops changing."""
    first = last = None
    previous = None
    end = time.time() + 120
    while time.time() < end:
        img = shot().crop(box)
        now = time.time() - k.start
        data = img.tobytes()
        if first is None and any(abs(a - b) > 6 for a, b in zip(img.getpixel((240, 180)), background)) or \
                (first is None and data != previous and previous is not None):
            first = now
        if data != previous:
            last = now
        elif first is not None and now - last > 3:
            break
        previous = data
    return first, last


for n in (10000, 20000):
    scene = os.path.join(work, f"s{n}.ksl")
    make_scene(n, scene)
    k = Kova(scene)
    box = preview_box()
    background = shot().getpixel((box[0] + 2, box[3] - 2))
    seen = {}
    watcher = threading.Thread(target=lambda: seen.update(zip(("first", "whole"),
                                                              watch_first_preview(k, box, background))))
    watcher.start()
    typed_during = k.answer("during")
    watcher.join()
    first, whole = seen["first"], seen["whole"]
    answers = []
    for i in range(5):
        k.statement(f"setAttr s{i * 7}.translateX {i + 200};")  # an edit: the preview renders again
        answers.append(k.answer(f"after{i}"))
    k.quit()
    shown = (f"first preview whole at {whole:.1f} s after start (its bands all came between two screenshots)"
             if whole - first < 0.05 else f"first rows at {first:.1f} s, whole first preview at {whole:.1f} s after start")
    print(f"kova preview {n} objects: {shown}, start-up included; a statement answers in {typed_during * 1000:.0f} ms while it renders, "
          f"{max(answers) * 1000:.0f} ms at most (median {sorted(answers)[2] * 1000:.0f} ms) right after an edit "
          f"(goal: within 100 ms)")
PY
echo "load: $(uptime)"
