# Sourced by the benchmark scripts: the best of $runs runs of a command as "cpu_ms peak_kb" (user + system
# time, and the peak resident size of that run). Needs $work (a scratch folder) and $runs.
measure() {
  local best_cpu="" best_mem="" u s cpu mem
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f '%U %S %M' "$@" >/dev/null 2>&1
    read -r u s mem <"$work/time"
    cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%d", (u + s) * 1000 }')
    if [ -z "$best_cpu" ] || [ "$cpu" -lt "$best_cpu" ]; then best_cpu=$cpu; best_mem=$mem; fi
  done
  echo "$best_cpu $best_mem"
}
