#!/usr/bin/env bash
# What ./dev demo shows: the suite at work in a minute, each program in a step of its own, every output left
# in demo-out/ (or $DEMO_OUT) to look at afterwards.
set -euo pipefail
bin="${FL_BIN:?}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${DEMO_OUT:-$root/demo-out}"
frames=9  # rendered frames of the flipbook

say() { printf '\n$ %s\n' "$*"; "$@"; }
step() { printf '\n== %s\n' "$*"; }

# Outputs of an earlier run go, so that everything in the folder comes from this one; a folder the demo did
# not make is never emptied.
if [ -e "$out" ] && [ ! -e "$out/.made-by-demo" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ]; then
  echo "demo: $out holds files the demo did not make; remove them or set DEMO_OUT" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
touch "$out/.made-by-demo"
cd "$out"
cp "$root/data/samples/sunrise.ppm" .

step_convert() {
  step "trasko: a foreign picture in (pelk reads the PPM), the tiled native format out"
  say "$bin/trasko" -v sunrise.ppm sunrise.iff
  step "trasko: one native picture into the formats other tools read"
  local formats="tga bmp png tif jpg gif rgb"
  # EXR where this converter writes it.
  if "$bin/trasko" -h 2>&1 | grep -qw exr; then formats="$formats exr"; fi
  for ext in $formats; do "$bin/trasko" -v sunrise.iff "sunrise.$ext"; done
  step "trasko: a numbered sequence, then a filter from standard input to standard output"
  say "$bin/trasko" -v -n 1 3 1 sunrise.iff "frame.#.tga"
  say sh -c "\"$bin/trasko\" -st tga < sunrise.iff > piped.tga"
  step "trasko: resampled for PAL video (720x576)"
  say env VIDEO=PAL "$bin/trasko" -v -t yuv sunrise.iff sunrise.yuv
  if command -v identify >/dev/null; then
    step "what ImageMagick reads back"
    identify sunrise.tga sunrise.bmp sunrise.png sunrise.tif sunrise.jpg sunrise.gif piped.tga 2>/dev/null || true
  fi
}

step_render() {
  step "kovabatch: the sample scene rendered as a $frames-frame sequence (a ball rolls towards the crate)"
  mkdir -p render home
  # Quarter-frame steps give the flipbook its frames; -se/-be number the files 1, 2, 3...
  say env HOME="$out/home" "$bin/kovabatch" -render -s 1 -e 3 -b 0.25 -se 1 -be 1 -x 240 -y 180 -rd render \
    "$root/data/samples/still_life.ksl"
  step "trasko: the rendered sequence into PNG"
  mkdir -p png
  say "$bin/trasko" -v -n 1 "$frames" 1 "render/still_life.#.iff" "png/still_life.#.png"
}

step_fields() {
  step "Weftor: each frame and the next woven together as odd and even video fields"
  mkdir -p fields
  for ((f = 1; f < frames; f++)); do
    ln -sf "../render/$(printf 'still_life.%04d.iff' "$f")" "fields/odd.$f.iff"
    ln -sf "../render/$(printf 'still_life.%04d.iff' $((f + 1)))" "fields/even.$f.iff"
  done
  say "$bin/Weftor" fields/odd.#.iff fields/even.#.iff fields/woven.#.iff
  echo "$(ls fields/woven.*.iff | wc -l) frames woven"
}

step_mesh() {
  step "kovabatch: a mesh from a PLY file, a generated rippled torus of 200,000 triangles, smooth-shaded, as EXR and PNG"
  mkdir -p mesh
  say python3 "$root/tools/make_mesh.py" --triangles 200000 mesh/torus.ply
  cat > mesh/torus.ksl <<'SCENE'
camera -name persp -position 0 2.2 3 -aim 0 0 0 -fov 45;
material -name copper -color 0.9 0.5 0.3 -specular 0.6 -shininess 40;
importPly -file "mesh/torus.ply" -name torus -material copper;
plane -name ground -position 0 -0.5 0;
directionalLight -name sun -direction -0.5 -1 -0.6 -intensity 1.2;
SCENE
  say env HOME="$out/home" "$bin/kovabatch" -render -x 640 -y 480 -of exr -rd mesh mesh/torus.ksl
  say env HOME="$out/home" "$bin/kovabatch" -render -x 640 -y 480 -of png -rd mesh mesh/torus.ksl
}

step_view() {
  step "pixvue: the first rendered frame's chunks"
  say "$bin/pixvue" -v -c render/still_life.0001.iff
  local flipbook=("$bin/pixvue" -r 12 -n 1 "$frames" 1 "$out/render/still_life.#.iff")
  if [ -n "${DISPLAY:-}" ]; then
    step "pixvue: the rendered sequence as a flipbook (. plays, space pauses, arrows step; close the window to end)"
    say "${flipbook[@]}" && return
  fi
  step "No display here to show the flipbook. Where there is one, run:"
  printf ' %q' "${flipbook[@]}"
  printf '\n'
}

step_convert
step_render
step_fields
step_mesh
step_view
step "everything made is in $out"
