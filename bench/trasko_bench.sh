#!/usr/bin/env bash
# Native to native with trasko for a 3840x2160 picture, next to cp of the same file: median times and ratio.
set -euo pipefail
bin="${FL_BIN:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import random
w, h = 3840, 2160
random.seed(1)
row = bytearray()
out = bytearray(b"P6\n%d %d\n255\n" % (w, h))
for y in range(h):
    base = bytes(((x * 255 // w + random.randrange(8)) & 255 for x in range(0, w * 3, 3)))
    out += bytes(v for px in zip(base, base[::-1], [y * 255 // h] * w) for v in px)
open("photo.ppm", "wb").write(out)
PY
"$bin/trasko" photo.ppm in.iff
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_of() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v a="$s" -v b="$e" "BEGIN{print b - a}"; }
t_trasko=$(for i in 1 2 3 4 5; do time_of "$bin/trasko" in.iff out.iff; done | median)
t_cp=$(for i in 1 2 3 4 5; do time_of cp in.iff copy.iff; done | median)
printf 'native to native 3840x2160 (%s bytes): trasko %.3fs, cp %.3fs, ratio %.1f\n' \
  "$(stat -c %s in.iff)" "$t_trasko" "$t_cp" "$(awk -v a="$t_trasko" -v b="$t_cp" "BEGIN{print a / b}")"
