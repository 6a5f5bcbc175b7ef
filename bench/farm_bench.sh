#!/usr/bin/env bash
# kovafarm benchmark: 48 frames of the sample scene at 640x480 through a private single-node Slurm cluster
# and through the local engine, against one "kovabatch -render -n 2" of the same range. Goal: the farm's
# overhead on one node at most 10% of the render time. Prints frames per hour per node, and the fixed cost
# of one Slurm round (submission to summary of a tiny run), which is what chunking has to amortise; then the
# CPU of "status" and "wait" on an idle run of 1,000,000 frames.
set -euo pipefail
bin="${FL_BIN:?set FL_BIN to the directory of the built programs}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
scene="$root/data/samples/still_life.ksl"
frames="${FARM_BENCH_FRAMES:-48}"
work="$(mktemp -d)"
cluster=""
cleanup() {
  [ -n "$cluster" ] && /usr/bin/python3 "$root/tests/e2e/slurm_cluster.py" stop "$work/cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" KOVAFARM_RUNS="$work/runs"
mkdir -p "$HOME"
cd "$work"
render=(-s 1 -e "$frames" -x 640 -y 480 -of iff)

# seconds COMMAND...: runs it with its output in $work/last.log and prints the wall seconds.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >"$work/last.log" 2>&1 || { echo "farm_bench: failed: $*" >&2; tail -5 "$work/last.log" >&2; exit 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}

mkdir -p ref out_local out_slurm tiny
ref_s=$(seconds "$bin/kovabatch" -render "${render[@]}" -n 2 -rd ref "$scene")
local_s=$(seconds env SLURM_CONF=/nonexistent "$bin/kovafarm" render -local -- "${render[@]}" -rd out_local "$scene")
report() {  # report NAME SECONDS
  awk -v n="$1" -v s="$2" -v r="$ref_s" -v f="$frames" 'BEGIN {
    printf "farm %-14s %d frames 640x480: %.1f s (kovabatch -n 2: %.1f s), overhead %+.1f%% (goal <= 10%%), %.0f frames/hour/node\n",
           n, f, s, r, (s - r) / r * 100, f / s * 3600 }'
}
report "local engine" "$local_s"

if [ "$(id -u)" -ne 0 ]; then
  echo "farm Slurm engine: skipped (the private cluster needs root)"
  exit 0
fi
conf=$(/usr/bin/python3 "$root/tests/e2e/slurm_cluster.py" start "$work/cluster") || {
  echo "farm Slurm engine: skipped (the private cluster did not start)"; exit 0; }
cluster=1
export SLURM_CONF="$conf"
slurm_s=$(seconds "$bin/kovafarm" render -wait -- "${render[@]}" -rd out_slurm "$scene")
report "Slurm engine" "$slurm_s"
tiny_s=$(seconds "$bin/kovafarm" render -wait -chunk 1 -- -s 1 -e 2 -x 8 -y 6 -of iff -rd tiny "$scene")
echo "farm Slurm round of 2 tiny frames (submit, 2 tasks, check job, summary): $tiny_s s"
# A run of 1,000,000 frames held in the queue (nothing runs, so the run stays open): the CPU of "status", goal
# under 0.5 s, and of "wait" over 60 s, goal near idle. FARM_BENCH_WAIT sets the wait's seconds.
mkdir -p big
"$bin/kovafarm" render -name big -chunk 1000 -sbatch --hold -frames 1-1000000 -- -x 8 -y 6 -of iff -rd big \
  "$scene" >"$work/big.log" 2>&1 || { echo "farm_bench: the big run did not start" >&2; cat "$work/big.log" >&2; exit 1; }
TIMEFORMAT="%R %U %S"
status_t=$( { time "$bin/kovafarm" status big-1 >/dev/null; } 2>&1 )
wait_s="${FARM_BENCH_WAIT:-60}"
wait_t=$( { time timeout "$wait_s" "$bin/kovafarm" wait big-1 >/dev/null 2>&1 || true; } 2>&1 )
"$bin/kovafarm" cancel big-1 >/dev/null 2>&1 || true
echo "$status_t" | awk '{ printf "farm status of a 1000000-frame run: %.2f s wall, %.2f s CPU (goal < 0.5 s)\n", $1, $2 + $3 }'
echo "$wait_t" | awk -v w="$wait_s" '{ printf "farm wait on an idle 1000000-frame run: %.2f s CPU over %d s (%.2f%% of a core; goal near idle)\n", $2 + $3, w, ($2 + $3) / w * 100 }'
echo "farm load while measuring: $(cut -d" " -f1-3 /proc/loadavg)"
# The frames themselves are compared with one kovabatch render in tests/e2e/test_kovafarm.py (Targa: the native
# files written here carry their time of writing).
for d in out_local out_slurm; do
  echo "farm ${d#out_} frames: $(ls "$d" | wc -l) of $(ls ref | wc -l) made"
done
