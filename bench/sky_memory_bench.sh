#!/usr/bin/env bash
# Peak memory of a render with a large sky: an 8192x4096 8-bit environment (as PPM, read through pelk, and as
# a native image, read in the renderer's process) on a 160x120 frame, with its mip levels (goal: at most 300 MB);
# and a 4096x2048 half-float EXR sky (held as half). Prints the renderer's and the converter's peaks in MB.
set -euo pipefail
bin="${FL_BIN:?set FL_BIN to the directory of the built programs}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/out"

oiiotool --pattern checker:width=64:height=64:color1=0.9,0.5,0.1:color2=0.1,0.3,0.8 8192x4096 3 -d uint8 \
  -o "$work/sky.ppm"
oiiotool --pattern fill:top=4,4,5:bottom=0.1,0.1,0.05 4096x2048 3 -d half -o "$work/sky.exr"
"$bin/trasko" "$work/sky.ppm" "$work/sky.iff"

# peak SKY: renders a 160x120 frame looking at the sky; prints the peak resident size in MB.
peak() {
  printf 'renderGlobals -environment "%s";\ncamera -name persp -position 0 0 0 -aim 0 0 -10 -fov 60;\n' "$1" \
    >"$work/scene.ksl"
  /usr/bin/time -f "%M" -o "$work/mem" env HOME="$work/home" "$bin/kovabatch" -render -x 160 -y 120 \
    -of tga -rd "$work/out" "$work/scene.ksl" >/dev/null
  echo $(($(cat "$work/mem") / 1024))
}

echo "8192x4096 8-bit sky, PPM through pelk:   $(peak "$work/sky.ppm") MB (goal <= 300)"
echo "8192x4096 8-bit sky, native:             $(peak "$work/sky.iff") MB (goal <= 300)"
echo "4096x2048 half EXR sky:                  $(peak "$work/sky.exr") MB"
echo "load: $(uptime)"
