#!/usr/bin/env bash
# Weftor assembling 100 pairs of 1920x540 native fields into 1920x1080 frames, next to trasko copying 100
# 1920x1080 native frames (the cost of reading and writing alone): frames per second and ratio.
set -euo pipefail
bin="${FL_BIN:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import random
from PIL import Image
w, h = 1920, 1080
random.seed(2)
data = bytearray()
for y in range(h):
    data += bytes(v for x in range(w) for v in ((x * 255 // w + random.randrange(6)) & 255, y * 255 // h,
                                                  (x + y) & 255))
frame = Image.frombytes("RGB", (w, h), bytes(data))
frame.save("frame.ppm")
rows = [frame.crop((0, y, w, y + 1)) for y in range(h)]
for name, first in (("odd", 0), ("even", 1)):
    field = Image.new("RGB", (w, h // 2))
    for i, y in enumerate(range(first, h, 2)):
        field.paste(rows[y], (0, i))
    field.save(name + ".ppm")
PY
"$bin/trasko" frame.ppm src.0001.iff
"$bin/trasko" odd.ppm odd.0001.iff
"$bin/trasko" even.ppm even.0001.iff
for i in $(seq 2 100); do
  n=$(printf %04d "$i")
  cp src.0001.iff "src.$n.iff"; cp odd.0001.iff "odd.$n.iff"; cp even.0001.iff "even.$n.iff"
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_of() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v a="$s" -v b="$e" "BEGIN{print b - a}"; }
t_weftor=$(for i in 1 2 3; do time_of env -u DISPLAY -u WAYLAND_DISPLAY "$bin/Weftor" odd.0001.iff even.0001.iff out.0001.iff; done | median)
[ -f out.0100.iff ] && [ ! -f out.0101.iff ] || { echo "weftor bench: the run did not make 100 frames" >&2; exit 1; }
t_trasko=$(for i in 1 2 3; do time_of "$bin/trasko" -n 1 100 1 src.#.iff copy.#.iff; done | median)
[ -f copy.0100.iff ] || { echo "weftor bench: trasko did not copy 100 frames" >&2; exit 1; }
printf 'field assembly, 100 frames 1920x1080 native: Weftor %.2fs (%.1f frames/s), trasko copy %.2fs (%.1f frames/s), ratio %.2f (goal <= 1.3)\n' \
  "$t_weftor" "$(awk -v t="$t_weftor" 'BEGIN{print 100 / t}')" "$t_trasko" "$(awk -v t="$t_trasko" 'BEGIN{print 100 / t}')" \
  "$(awk -v a="$t_weftor" -v b="$t_trasko" 'BEGIN{print a / b}')"

# The window's log over a long run: 5,000 failing frames whose log lines name fields of 130 characters,
# run in the window (three names with a display) on a private X server until the program quits.
xvfb_fd=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$xvfb_fd" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$work" "$xvfb_fd"' EXIT
for _ in $(seq 50); do [ -s "$xvfb_fd" ] && break; sleep 0.1; done
display=":$(head -1 "$xvfb_fd")"
long="$work/field_sequences_of_the_long_take"
mkdir -p "$long"
first=$(/usr/bin/python3 - "$long" <<'PY'
import os, sys
from PIL import Image
folder = sys.argv[1]
Image.new("RGB", (4, 2)).save(f"{folder}/odd.ppm")
Image.new("RGB", (4, 3)).save(f"{folder}/even.ppm")
stem = "f" * (130 - len(folder) - len("/odd_.0001.ppm"))
for f in range(1, 5001):
    for kind in ("odd", "even"):
        os.link(f"{folder}/{kind}.ppm", f"{folder}/{kind}_{stem}.{f:04d}.ppm")
print(f"odd_{stem}.0001.ppm")
PY
)
name_len=${#long}
s=$(date +%s.%N)
status=0
DISPLAY="$display" HOME="$work" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  "$bin/Weftor" "$long/$first" "$long/${first/odd_/even_}" "$long/out.0001.ppm" >/dev/null 2>"$work/window.err" || status=$?
e=$(date +%s.%N)
lines=$(grep -c 'Images are different sizes' "$work/window.err" || true)
[ "$status" = 1 ] && [ "$lines" = 5000 ] || { echo "weftor bench: the window run did not fail 5000 frames ($status, $lines)" >&2; exit 1; }
printf 'window log, 5000 failing frames, names of %d characters: %.2fs (goal < 10 s)\n' \
  "$((name_len + 1 + ${#first}))" "$(awk -v a="$s" -v b="$e" 'BEGIN{print b - a}')"
