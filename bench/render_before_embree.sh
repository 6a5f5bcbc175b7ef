#!/usr/bin/env bash
# The renderer against the build before Embree, side by side in one run: CPU seconds (user + sys) of the
# sample scene of that time at 640x480, 4 samples, 1 thread (goal: at most 1.0x), each program run in turn
# several times, with the machine's load beside each figure. The old build is made once from git (its
# commit is the parent of the one that brought embree_accel.cpp) in build-before-embree/.
set -euo pipefail
bin="${FL_BIN:?set FL_BIN to the directory of the built programs}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${RENDER_BENCH_RUNS:-5}"
added="$(git -C "$root" log --diff-filter=A --format=%H -- '*embree_accel.cpp' | tail -1)"
old="${RENDER_OLD_COMMIT:-$added^}"
old_dir="${RENDER_OLD_BUILD:-$root/build-before-embree}"
if [ ! -x "$old_dir/bin/kovabatch" ] || [ ! -x "$old_dir/bin/pelk" ] || [ ! -f "$old_dir/bin/libRenderSlice.so" ]; then
  mkdir -p "$old_dir/src"
  git -C "$root" archive "$old" | tar -x -C "$old_dir/src"
  CCACHE_BASEDIR="$old_dir/src" cmake -S "$old_dir/src" -B "$old_dir" -G Ninja -DCMAKE_BUILD_TYPE="${RENDER_OLD_TYPE:-Release}" \
    -DFL_SKIP="pixvue;weftor;farm;gui" >/dev/null
  cmake --build "$old_dir" -j 2 --target kovabatch RenderSlice pelk >/dev/null
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/out"
# The sample scene as it was then (no sky: the old renderer knows none), beside its texture.
git -C "$root" show "$old:data/samples/still_life.ksl" >"$work/still_life.ksl"
cp "$root/data/samples/sunrise.ppm" "$work/"

# cpu BIN SCENE: user + sys seconds of one render of three frames.
cpu() {
  rm -f "$work"/out/*
  /usr/bin/time -f "%U %S" -o "$work/time" env HOME="$work/home" "$1/kovabatch" -render -x 640 -y 480 -ss 4 -n 1 \
    -of iff -rd "$work/out" "$2" >/dev/null 2>&1
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}
load() { cut -d' ' -f1 /proc/loadavg; }

for scene in still_life; do
  old_all="" new_all=""
  for ((i = 0; i < runs; ++i)); do
    o=$(cpu "$old_dir/bin" "$work/$scene.ksl"); lo=$(load)
    n=$(cpu "$bin" "$work/$scene.ksl"); ln=$(load)
    old_all="$old_all $o" new_all="$new_all $n"
    echo "  $scene run $((i + 1)): before Embree ${o} s (load $lo), now ${n} s (load $ln)"
  done
  mo=$(tr ' ' '\n' <<<"$old_all" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  mn=$(tr ' ' '\n' <<<"$new_all" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  awk -v s="$scene" -v mo="$mo" -v mn="$mn" 'BEGIN {
    printf "render %s 640x480, 4 samples, 1 thread, 3 frames: median CPU %.2f s now vs %.2f s before Embree: %.2fx (goal <= 1.0x)\n", s, mn, mo, mn / mo }'
done
