#!/usr/bin/env bash
# OpenEXR against oiiotool, on a 3840x2160 RGBA photo-like picture in the same run: trasko writing EXR (ZIP,
# half) from a TIFF against oiiotool doing the same, cpu time and peak memory; pelk reading the EXR against
# oiiotool reading it. Goals: trasko cpu <= 0.8x oiiotool's and peak memory <= 1/3 of it; pelk no slower.
set -euo pipefail
bin="${FL_BIN:?FL_BIN must name the directory of the built programs}"
runs="${EXR_BENCH_RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command -v oiiotool >/dev/null || { echo "exr_bench: oiiotool is not installed" >&2; exit 1; }

# Detail everywhere and a soft matte, so that neither side profits from flat areas.
convert -size 3840x2160 plasma:fractal -seed 7 -attenuate 0.3 +noise Gaussian \
  \( -size 3840x2160 gradient:white-gray20 \) -alpha off -compose CopyOpacity -composite \
  -depth 8 -compress lzw "$work/in.tif"

# measure CMD... : "cpu_ms peak_kb" of the best (least cpu) of $runs runs.
# shellcheck source=timing.bash
source "$(dirname "${BASH_SOURCE[0]}")/timing.bash"

# time(1) must see the program itself, not a shell around it.
read -r t_cpu t_mem < <(measure env EXR_COMPRESSION=zip "$bin/trasko" "$work/in.tif" "$work/trasko.exr")
read -r o_cpu o_mem < <(measure oiiotool "$work/in.tif" -d half --compression zip -o "$work/oiio.exr")
read -r p_cpu p_mem < <(measure "$bin/pelk" -s "$work/oiio.exr" stdout)
read -r n_cpu n_mem < <(measure oiiotool "$work/oiio.exr" --printstats)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
within() { awk -v r="$1" -v g="$2" 'BEGIN { exit !(r <= g) }'; }
verdict() { if within "$1" "$2"; then echo ok; else echo "over goal"; fi; }
printf '%-34s %9s %9s\n' "" cpu_ms peak_kb
printf '%-34s %9d %9d\n' "trasko TIFF -> EXR (zip, half)" "$t_cpu" "$t_mem"
printf '%-34s %9d %9d\n' "oiiotool TIFF -> EXR (zip, half)" "$o_cpu" "$o_mem"
printf '%-34s %9d %9d\n' "pelk EXR -> native" "$p_cpu" "$p_mem"
printf '%-34s %9d %9d\n' "oiiotool EXR read (--printstats)" "$n_cpu" "$n_mem"
c=$(ratio "$t_cpu" "$o_cpu"); m=$(ratio "$t_mem" "$o_mem"); p=$(ratio "$p_cpu" "$n_cpu")
echo "trasko/oiiotool cpu ${c}x (goal <= 0.80x): $(verdict "$c" 0.80)"
echo "trasko/oiiotool peak memory ${m}x (goal <= 0.33x): $(verdict "$m" 0.334)"
echo "pelk/oiiotool reading cpu ${p}x (goal <= 1.00x): $(verdict "$p" 1.00)"
within "$c" 0.80 && within "$m" 0.334 && within "$p" 1.00
