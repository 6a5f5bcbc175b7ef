#!/usr/bin/env bash
# Scene loading benchmark: kovabatch opens scenes of 10k, 50k and 200k objects (spheres, lights, materials
# and planes, named and unnamed, with a few display layers and keys) and quits. Prints the wall time of each
# and CPU time of each (goal: 200k objects in under 2 s, and time growing in step with the count) and the
# resident memory each object costs (peak of the load minus the peak of an empty scene, per object).
set -euo pipefail
bin="${FL_BIN:?set FL_BIN to the directory of the built programs}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

# make_scene N FILE: N objects in the mixes a scene file holds.
make_scene() {
  python3 - "$1" "$2" <<'PY'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w") as f:
    f.write("// Kova scene\nrenderGlobals -size 320 240;\n")
    for layer in range(4):
        f.write(f'displayLayer -name "layer{layer}";\n')
    for i in range(n):
        k = i % 8
        if k == 0:
            f.write(f'material -name "m{i}" -color {i % 7 / 7} 0.5 0.5;\n')
        elif k == 1:
            f.write(f'pointLight -name "l{i}" -position {i % 13} 5 3 -intensity 0.2;\n')
        elif k == 2:
            f.write(f'plane -name "p{i}" -point 0 {i % 5} 0 -normal 0 1 0;\n')
        elif k == 3:
            f.write("sphere -radius 0.5;\n")  # a made-up name
        else:
            f.write(f'sphere -name "s{i}" -center {i % 97} {i % 89} {i % 83} -radius 0.25 -material "m{i - i % 8}";\n')
        if i % 1000 == 5:
            f.write(f'setKey -attribute "s{i}.translateY" -time 1 -value 0;\n')
PY
}

# load FILE: wall seconds and peak resident kilobytes of opening it.
load() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" env HOME="$work/home" KOVA_SCRIPT_PATH="" \
    "$bin/kovabatch" -batch -file "$1" >/dev/null
  cat "$work/time"
}

make_scene 0 "$work/empty.ksl"
read -r _ base_kb _ _ < <(load "$work/empty.ksl")
for n in 10000 50000 200000; do
  make_scene "$n" "$work/s$n.ksl"
  read -r secs kb user sys < <(load "$work/s$n.ksl")
  # On a shared machine the wall time says little; the CPU seconds show what the load costs.
  awk -v n="$n" -v s="$secs" -v cpu="$(echo "$user + $sys" | bc)" -v kb="$kb" -v base="$base_kb" 'BEGIN {
    printf "scene load %6d objects: %.2f s wall, %.2f s CPU (%.1f us CPU per object; goal 200k under 2 s), peak %d KB, %.0f bytes per object\n",
           n, s, cpu, cpu * 1e6 / n, kb, (kb - base) * 1024 / n }'
done
