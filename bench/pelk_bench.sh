#!/usr/bin/env bash
# pelk against ImageMagick: a 3840x2160 PNG, JPEG and TIFF converted to the native format by pelk and to an
# uncompressed TIFF by ImageMagick's convert, best of a few runs each; target: pelk <= 1.0x ImageMagick.
set -euo pipefail
bin="${FL_BIN:?FL_BIN must name the directory of the built programs}"
pelk="$bin/pelk"
runs="${PELK_BENCH_RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A picture with detail everywhere, so that neither side profits from flat areas.
convert -size 3840x2160 plasma:fractal -seed 7 -attenuate 0.3 +noise Gaussian "$work/src.ppm"
convert "$work/src.ppm" "$work/in.png"
convert "$work/src.ppm" -quality 90 "$work/in.jpg"
convert "$work/src.ppm" -compress lzw "$work/in.tif"

# best_time CMD... : the shortest wall time of $runs runs, in milliseconds.
best_time() {
  local best="" t start
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null
    t=$((($(date +%s%N) - start) / 1000000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

pelk_run() { "$pelk" -s "$1" stdout >"$work/out.iff"; }
magick_run() { convert "$1" -compress none "$work/out.tif"; }

status=0
printf '%-6s %10s %10s %7s\n' input pelk_ms magick_ms ratio
for f in in.png in.jpg in.tif; do
  p=$(best_time pelk_run "$work/$f")
  m=$(best_time magick_run "$work/$f")
  [ "$m" -gt 0 ] || m=1
  per_cent=$((p * 100 / m))
  verdict=ok
  if [ "$p" -gt "$m" ]; then verdict="over target"; status=1; fi
  printf '%-6s %10d %10d %3d.%02dx %s\n' "${f#in.}" "$p" "$m" $((per_cent / 100)) $((per_cent % 100)) "$verdict"
done
echo "pelk_bench: target pelk <= 1.0x ImageMagick"

# Memory: the peak of a conversion against what the picture needs (its samples, a 64 MiB allowance for the
# decoding library, and the input, which is mapped); a small file claiming a huge allocation stays small.
peak_kb() { { /usr/bin/time -f %M "$pelk" -s "$1" stdout 2>&1 >/dev/null || true; } | tail -1; }
picture_kb=$((3840 * 2160 * 4 / 1024))
printf '%-6s %10s %10s %s\n' input peak_kb bound_kb verdict
for f in in.png in.jpg in.tif; do
  p=$(peak_kb "$work/$f")
  bound=$((picture_kb + 65536 + $(stat -c %s "$work/$f") / 1024))
  verdict=ok
  if [ "$p" -gt "$bound" ]; then verdict="over bound"; status=1; fi
  printf '%-6s %10d %10d %s\n' "${f#in.}" "$p" "$bound" "$verdict"
done
fixture="$(dirname "$0")/../tests/fixtures/pelk_png_huge_allocation.png"
if [ -f "$fixture" ]; then
  p=$(peak_kb "$fixture")
  verdict=ok
  if [ "$p" -gt 65536 ]; then verdict="over bound"; status=1; fi
  printf '%-6s %10d %10d %s (219-byte PNG claiming 1.98 GB)\n' hostile "$p" 65536 "$verdict"
fi
exit $status
