#!/usr/bin/env bash
# Colour conversions on a 1920x1080 half-float render (ZIP): trasko through the display transform to an 8-bit
# PNG and through a colour-space conversion to EXR, next to the same conversions without colour and to oiiotool
# with the same configuration; cpu time and peak memory. Goal: the colour step is not dominated by
# OpenColorIO's set-up (a sequence of frames costs about frames x one frame) and stays within oiiotool's time.
set -euo pipefail
bin="${FL_BIN:?FL_BIN must name the directory of the built programs}"
runs="${COLOUR_BENCH_RUNS:-3}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
config="$root/data/ocio/config.ocio"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command -v oiiotool >/dev/null || { echo "colour_bench: oiiotool is not installed" >&2; exit 1; }

# A render-like picture: detail everywhere, values up to 4, a soft matte.
oiiotool --pattern fill:topleft=0,0,0,1:topright=4,1,0.5,1:bottomleft=0.2,0.5,4,0.5:bottomright=1,1,1,0.25 \
  1920x1080 4 --pattern noise:type=gaussian:mean=0:stddev=0.05 1920x1080 4 --add -d half --compression zip \
  -o "$work/r.0001.exr"
for f in 2 3 4 5 6 7 8; do cp "$work/r.0001.exr" "$work/r.000$f.exr"; done

# shellcheck source=timing.bash
source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"

t="$bin/trasko"
row() { printf '%-52s %9d %9d\n' "$1" "$2" "$3"; }
printf '%-52s %9s %9s\n' "" cpu_ms peak_kb
read -r a b < <(measure "$t" "$work/r.0001.exr" "$work/plain.png"); row "trasko EXR -> PNG, no colour (16 bits)" "$a" "$b"
read -r a b < <(measure "$t" -display sRGB -view Standard "$work/r.0001.exr" "$work/d.png")
one=$a; row "trasko EXR -> PNG, -display sRGB (8 bits)" "$a" "$b"
read -r a b < <(measure "$t" -n 1 8 1 -display sRGB -view Standard "$work/r.#.exr" "$work/d.#.png")
row "trasko 8 frames EXR -> PNG, -display sRGB" "$a" "$b"
echo "8 frames / 8 x one frame: $(awk -v a="$a" -v o="$one" 'BEGIN { printf "%.2f", a / (8 * o) }')"
read -r a b < <(measure oiiotool --colorconfig "$config" "$work/r.0001.exr" --iscolorspace "Linear Rec.709 (sRGB)" \
  --ociodisplay:unpremult=1 sRGB Standard -d uint8 -o "$work/o.png"); row "oiiotool EXR -> PNG, --ociodisplay" "$a" "$b"
read -r a b < <(measure "$t" "$work/r.0001.exr" "$work/plain.exr"); row "trasko EXR -> EXR, no colour" "$a" "$b"
read -r a b < <(measure "$t" -cs "Linear Rec.709 (sRGB)" ACEScg "$work/r.0001.exr" "$work/c.exr")
row "trasko EXR -> EXR, -cs lin_rec709 ACEScg" "$a" "$b"
read -r a b < <(measure oiiotool --colorconfig "$config" "$work/r.0001.exr" --colorconvert:unpremult=1 \
  "Linear Rec.709 (sRGB)" ACEScg -d half --compression zip -o "$work/o.exr"); row "oiiotool EXR -> EXR, --colorconvert" "$a" "$b"
