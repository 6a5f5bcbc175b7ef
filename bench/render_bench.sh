#!/usr/bin/env bash
# Renderer benchmark: frames per second of the sample scene at 640x480 with 4 shading samples on 1 and 2
# threads (goal: at least 1.8x from the second thread), and peak memory for 2 and for 8 frames (it should
# not grow with the frame count); then meshes: thread scaling on 1M triangles, 200 imports of one file
# against one, and the peak memory of 5M triangles.
set -euo pipefail
bin="${FL_BIN:?set FL_BIN to the directory of the built programs}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scene="$root/data/samples/still_life.ksl"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/out"
frames="${RENDER_BENCH_FRAMES:-4}"

# run_render N_THREADS LAST_FRAME: prints wall seconds, peak resident kilobytes and user CPU seconds.
run_render() {
  rm -f "$work"/out/*
  /usr/bin/time -f "%e %M %U" -o "$work/time" env HOME="$work/home" "$bin/kovabatch" -render -x 640 -y 480 -ss 4 \
    -n "$1" -s 1 -e "$2" -of iff -rd "$work/out" "$scene" >/dev/null
  cat "$work/time"
}

read -r one_s one_kb one_cpu < <(run_render 1 "$frames")
read -r two_s two_kb two_cpu < <(run_render 2 "$frames")
# On a busy machine the wall-clock speed-up says little; the CPU seconds show what the threads cost.
awk -v f="$frames" -v a="$one_s" -v b="$two_s" -v ca="$one_cpu" -v cb="$two_cpu" 'BEGIN {
  printf "render 640x480, 4 samples, %d frames: 1 thread %.2f fps, 2 threads %.2f fps, speed-up %.2fx (goal >= 1.8x)\n",
         f, f / a, f / b, a / b
  printf "render CPU time: 1 thread %.2f s, 2 threads %.2f s (%.2f s per frame)\n", ca, cb, ca / f }'
read -r _ short_kb _ < <(run_render 2 2)
read -r _ long_kb _ < <(run_render 2 8)
echo "render peak memory: 2 frames ${short_kb} KB, 8 frames ${long_kb} KB"

load() { cut -d' ' -f1 /proc/loadavg; }

# mesh_render NAME THREADS WIDTH HEIGHT SAMPLES: the frame's own seconds (from the progress line), the whole
# run's wall and CPU seconds and peak resident kilobytes, and the load before the run.
mesh_render() {
  rm -f "$work"/out/*
  local before; before=$(load)
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" env HOME="$work/home" "$bin/kovabatch" -render -x "$3" -y "$4" \
    -ss "$5" -n "$2" -of iff -rd "$work/out" "$work/$1.ksl" >"$work/log"
  local frame; frame=$(sed -n 's/.*, \([0-9.]*\) s$/\1/p' "$work/log" | head -1)
  read -r wall user sys kb < "$work/time"
  echo "$frame $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $kb $before"
}

# Generated rippled tori of 1,000,000 and 5,000,000 triangles, and 200 of the first placed side by side.
python3 "$root/tools/make_mesh.py" --triangles 1000000 "$work/mesh.ply" 2>/dev/null
python3 "$root/tools/make_mesh.py" --triangles 5000000 "$work/mesh5.ply" 2>/dev/null
scene() {
  echo "camera -name persp -position 0 2.2 3 -aim 0 0 0 -fov 45;"
  echo "directionalLight -name sun -direction -0.5 -1 -0.6;"
  echo "plane -name ground -point 0 -0.5 0;"
}
{ scene; echo "importPly -file \"$work/mesh.ply\" -name torus;"; } >"$work/one.ksl"
{ scene; echo "importPly -file \"$work/mesh5.ply\" -name torus;"; } >"$work/five.ksl"
{ scene; for i in $(seq 0 199); do
    echo "importPly -file \"$work/mesh.ply\" -name t$i -position $(( i % 20 * 3 - 30 )) 0 $(( i / 20 * -3 ));"
  done; } >"$work/many.ksl"

# Thread scaling on the 1M mesh at 1920x1080, 9 samples (goal: 2 threads at least 1.8x one, on an idle
# machine): the frame's time covers building the mesh's hierarchy too.
read -r f1 w1 c1 k1 l1 < <(mesh_render one 1 1920 1080 9)
read -r f2 w2 c2 k2 l2 < <(mesh_render one 2 1920 1080 9)
awk -v a="$f1" -v b="$f2" -v c1="$c1" -v c2="$c2" -v l1="$l1" -v l2="$l2" 'BEGIN {
  printf "render 1M-triangle mesh 1920x1080, 9 samples: frame %.2f s on 1 thread (load %s, CPU %.2f s), %.2f s on 2 (load %s, CPU %.2f s): %.2fx (goal >= 1.8x on an idle machine)\n", a, l1, c1, b, l2, c2, a / b }'
echo "render 1M-triangle mesh, -n 1: CPU ${c1} s over ${w1} s of wall time (one thread: CPU <= wall)"

# Sharing: 200 imports of one file against one import (goal: at most 1.3x the memory and time).
read -r _ wa ca ka la < <(mesh_render one 2 640 480 1)
read -r _ wb cb kb lb < <(mesh_render many 2 640 480 1)
awk -v wa="$wa" -v wb="$wb" -v ca="$ca" -v cb="$cb" -v ka="$ka" -v kb="$kb" -v la="$la" -v lb="$lb" 'BEGIN {
  printf "render 200 imports of a 1M-triangle mesh against 1: peak %d KB vs %d KB (%.2fx), CPU %.2f s vs %.2f s (%.2fx), wall %.2f s vs %.2f s, load %s/%s (goal <= 1.3x)\n", kb, ka, kb / ka, cb, ca, cb / ca, wb, wa, lb, la }'

# The 5M mesh: peak memory of the whole render (goal: at most 500 MB).
read -r f5 w5 c5 k5 l5 < <(mesh_render five 2 640 480 1)
echo "render 5M-triangle mesh 640x480: peak ${k5} KB, frame ${f5} s, wall ${w5} s (load ${l5}; goal <= 500 MB)"
