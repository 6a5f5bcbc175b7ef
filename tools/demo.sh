#!/usr/bin/env bash
# What ./dev demo shows: trasko and pelk at work on the shipped sample picture.
set -euo pipefail
bin="${FL_BIN:?}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sample="$root/data/samples/sunrise.ppm"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$sample" .

say() { printf '\n$ %s\n' "$*"; "$@"; }

echo "== the sample: $(head -c 2 sunrise.ppm) $(sed -n 2p sunrise.ppm) (a PPM picture)"
echo "== foreign in, native out: trasko hands the PPM to pelk and writes the tiled native format"
say "$bin/trasko" -v sunrise.ppm sunrise.iff
echo "== one native picture into several formats"
for ext in tga bmp png tif jpg gif rgb; do
  "$bin/trasko" -v sunrise.iff "sunrise.$ext"
done
echo "== a numbered sequence: three frames, names with frame numbers"
say "$bin/trasko" -v -n 1 3 1 sunrise.iff "frame.#.tga"
echo "== a filter: native image on standard input, Targa on standard output"
say sh -c "\"$bin/trasko\" -st tga < sunrise.iff > piped.tga"
echo "== resampled for PAL video (720x576, picture fitted with the resampler)"
say env VIDEO=PAL "$bin/trasko" -v -t yuv sunrise.iff sunrise.yuv
echo
echo "== what was written"
ls -l
if command -v identify >/dev/null; then
  echo "== read back by ImageMagick"
  identify sunrise.tga sunrise.bmp sunrise.png sunrise.tif sunrise.jpg sunrise.gif frame.0002.tga piped.tga 2>/dev/null
fi
if [ -x "$bin/kovabatch" ]; then
  echo
  echo "== the renderer: kovabatch renders three frames of the sample scene, trasko turns them into PNG"
  mkdir -p render home
  say env HOME="$work/home" "$bin/kovabatch" -render -s 1 -e 3 -rd render "$root/data/samples/still_life.ksl"
  for f in render/still_life.000?.iff; do "$bin/trasko" -v "$f" "${f%.iff}.png"; done
  ls -l render
  echo
  echo "== a mesh from a PLY file: a generated rippled torus of 200,000 triangles, smooth-shaded, as EXR and PNG"
  say python3 "$root/tools/make_mesh.py" --triangles 200000 torus.ply
  cat > torus.ksl <<'SCENE'
camera -name persp -position 0 2.2 3 -aim 0 0 0 -fov 45;
material -name copper -color 0.9 0.5 0.3 -specular 0.6 -shininess 40;
importPly -file "torus.ply" -name torus -material copper;
plane -name ground -position 0 -0.5 0;
directionalLight -name sun -direction -0.5 -1 -0.6 -intensity 1.2;
SCENE
  say env HOME="$work/home" "$bin/kovabatch" -render -x 640 -y 480 -of exr -rd render torus.ksl
  say env HOME="$work/home" "$bin/kovabatch" -render -x 640 -y 480 -of png -rd render torus.ksl
fi
