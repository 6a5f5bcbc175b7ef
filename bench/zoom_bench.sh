#!/usr/bin/env bash
# Resampled reading against ImageMagick: the same shrink (3840x2160 -> 720x405, windowed sinc) and grow
# (720x405 -> 3840x2160, box) in one run each; prints wall time and peak memory, and the ratio of times.
set -euo pipefail
bench="${FL_BIN:-build-bench/bin}/../bench/zoom_bench"
[ -x "$bench" ] || { echo "zoom_bench.sh: $bench not built" >&2; exit 1; }
dir="${ZOOM_BENCH_DIR:-/tmp/zoom_bench}"
"$bench" --prepare "$dir"

measure() {  # prints "seconds peak-KiB"
  local out
  out=$( { /usr/bin/time -f "%e %M" "$@" >/dev/null; } 2>&1 | tail -n 1)
  echo "$out"
}

for job in "shrink 3840x2160 720x405 Hann" "grow 720x405 3840x2160 Box"; do
  set -- $job
  read -r ft fm <<<"$(measure "$bench" --once "$1" "$dir")"
  read -r it im <<<"$(measure convert "$dir/in_$2.pam" -filter "$4" -resize "$3!" null:)"
  ratio=$(awk -v a="$ft" -v b="$it" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf "zoom %-6s %s -> %s: flib %6.2fs %7d KiB | ImageMagick %6.2fs %7d KiB | time ratio %s (target <= 0.5, memory <= 32768 KiB)\n" \
    "$1" "$2" "$3" "$ft" "$fm" "$it" "$im" "$ratio"
done
