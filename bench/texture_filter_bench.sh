#!/usr/bin/env bash
# Texture filtering quality and cost: the sample scene at 320x240 with 4 samples, with texture filtering on
# and off, against a 256-sample reference with filtering off (the texture's true average over each pixel).
# Prints the mean absolute error in 8-bit levels over the far floor (the top quarter of the frame; goal: half
# of what filtering off gives), and the CPU time of one 640x480 frame at 4 samples with filtering on and off.
set -euo pipefail
bin="${FL_BIN:?set FL_BIN to the directory of the built programs}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/out" "$work/scene"
cp "$root"/data/samples/* "$work/scene/"
scene="$work/scene/still_life.ksl"
# The same scene with point sampling, as the renderer did before filtering.
cp "$scene" "$work/scene/still_life_point.ksl"
echo 'renderGlobals -textureFilter off;' >>"$work/scene/still_life_point.ksl"

# render SCENE NAME SAMPLES WIDTH HEIGHT: one frame as Targa; prints user CPU seconds.
render() {
  /usr/bin/time -f "%U" -o "$work/time" env HOME="$work/home" "$bin/kovabatch" -render -x "$4" -y "$5" \
    -ss "$3" -n "${RENDER_THREADS:-2}" -s 1 -e 1 -of tga -im "$2" -rd "$work/out" "$1" >/dev/null
  cat "$work/time"
}

render "$work/scene/still_life_point.ksl" reference 256 320 240 >/dev/null
render "$work/scene/still_life_point.ksl" point 4 320 240 >/dev/null
render "$scene" filtered 4 320 240 >/dev/null

"${PYTHON:-/usr/bin/python3}" - "$work/out" <<'PY'
import sys
from PIL import Image

out = sys.argv[1]
def rows(name):
    im = Image.open(f"{out}/{name}.0001.tga").convert("RGB")
    w, h = im.size
    return list(im.crop((0, 0, w, h // 4)).getdata())

ref = rows("reference")
def mae(name):
    px = rows(name)
    return sum(abs(a - b) for p, q in zip(px, ref) for a, b in zip(p, q)) / (3 * len(ref))

point, filtered = mae("point"), mae("filtered")
print(f"far floor error, 320x240, 4 samples vs 256-sample reference: point sampling {point:.2f} levels, "
      f"filtered {filtered:.2f} levels ({filtered / point:.0%} of point; goal <= 50%)")
PY

point_cpu=$(RENDER_THREADS=1 render "$work/scene/still_life_point.ksl" speed_point 4 640 480)
filtered_cpu=$(RENDER_THREADS=1 render "$scene" speed_filtered 4 640 480)
echo "one frame 640x480, 4 samples, 1 thread, CPU time: point sampling ${point_cpu} s, filtered ${filtered_cpu} s"
