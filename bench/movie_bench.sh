#!/usr/bin/env bash
# Dailies from 100 1920x1080 half-float EXR renders through the sRGB curve: trasko writing ProRes 422 HQ and
# H.264 (CRF 18, medium) next to the ffmpeg command that makes the same movie from the same frames (its EXR
# reader applying the sRGB curve), cpu time and peak memory side by side (goal: trasko at most 1.0x ffmpeg's
# cpu); then 4K ProRes (goal: peak memory at most 300 MB whatever the length: 10 and 40 frames are shown).
set -euo pipefail
bin="${FL_BIN:?FL_BIN must name the directory of the built programs}"
runs="${MOVIE_BENCH_RUNS:-1}"
frames="${MOVIE_BENCH_FRAMES:-100}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command -v ffmpeg >/dev/null && command -v oiiotool >/dev/null || { echo "movie_bench: needs ffmpeg and oiiotool" >&2; exit 1; }
# shellcheck source=timing.bash
source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"

# A render with detail everywhere, so that the encoders work as on a real one.
oiiotool --pattern fill:topleft=0.01,0.01,0.04:topright=0.8,0.3,0.1:bottomleft=0.04,0.2,0.8:bottomright=1,1,1 \
  1920x1080 3 --pattern noise:type=gaussian:mean=0:stddev=0.02 1920x1080 3 --add -d half --compression zip \
  -o "$work/p.0001.exr"
for i in $(seq 2 "$frames"); do ln -s p.0001.exr "$work/$(printf 'p.%04d.exr' "$i")"; done

t="$bin/trasko"
row() { printf '%-46s %9d %9d\n' "$1" "$2" "$3"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-46s %9s %9s\n' "" cpu_ms peak_kb
ff=(ffmpeg -v error -y -framerate 24 -apply_trc iec61966_2_1 -i "$work/p.%04d.exr")
show=(-display sRGB -view Standard)
read -r a b < <(measure "$t" -n 1 "$frames" 1 "${show[@]}" "$work/p.#.exr" "$work/t.mov"); row "trasko ProRes 422 HQ, $frames frames" "$a" "$b"
read -r c d < <(measure "${ff[@]}" -c:v prores_ks -profile:v hq -pix_fmt yuv422p10le -color_primaries bt709 -color_trc bt709 -colorspace bt709 "$work/f.mov")
row "ffmpeg ProRes 422 HQ, $frames frames" "$c" "$d"; echo "trasko / ffmpeg cpu: $(ratio "$a" "$c")"
read -r a b < <(measure "$t" -n 1 "$frames" 1 "${show[@]}" "$work/p.#.exr" "$work/t.mp4"); row "trasko H.264 CRF 18, $frames frames" "$a" "$b"
read -r c d < <(measure "${ff[@]}" -c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 "$work/f.mp4")
row "ffmpeg H.264 CRF 18, $frames frames" "$c" "$d"; echo "trasko / ffmpeg cpu: $(ratio "$a" "$c")"

oiiotool --pattern fill:topleft=0,0,0:topright=4,1,0.5:bottomleft=0.2,0.5,4:bottomright=1,1,1 3840x2160 3 \
  -d half --compression zip -o "$work/r.0001.exr"
for i in $(seq 2 40); do ln -s r.0001.exr "$work/$(printf 'r.%04d.exr' "$i")"; done
for n in 10 40; do
  read -r a b < <(measure "$t" -n 1 "$n" 1 -display sRGB -view Standard "$work/r.#.exr" "$work/k.mov")
  row "trasko 4K ProRes from EXR, $n frames" "$a" "$b"
done
