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
