#!/usr/bin/env bash
# Renderer benchmark: frames per second of the sample scene at 640x480 with 4 shading samples on 1 and 2
# threads (goal: at least 1.8x from the second thread), and peak memory for 2 and for 8 frames (it should
# not grow with the frame count).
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

# A generated 1,000,000-triangle mesh at 1920x1080, 1 sample, with shadows: time and peak memory of the whole
# render on 1 and 2 threads (rays per second against bare Embree: render_mesh_bench).
python3 "$root/tools/make_mesh.py" --triangles 1000000 "$work/mesh.ply" 2>/dev/null
cat > "$work/mesh.ksl" <<SCENE
camera -name persp -position 0 2.2 3 -aim 0 0 0 -fov 45;
importPly -file "$work/mesh.ply" -name torus;
plane -name ground -point 0 -0.5 0;
directionalLight -name sun -direction -0.5 -1 -0.6;
SCENE
for n in 1 2; do
  rm -f "$work"/out/*
  /usr/bin/time -f "%e %M" -o "$work/time" env HOME="$work/home" "$bin/kovabatch" -render -x 1920 -y 1080 -ss 1 \
    -n "$n" -of iff -rd "$work/out" "$work/mesh.ksl" >/dev/null
  read -r secs kb < "$work/time"
  echo "render 1M-triangle mesh 1920x1080, 1 sample, $n thread(s): ${secs} s, peak memory ${kb} KB"
done
