#!/usr/bin/env bash
# Float playback of pixvue under a private 1280x1024 X server: a 1080p half-float OpenEXR (ZIP) sequence next
# to the same pictures as an 8-bit RLE sequence, first pass in real time at 24 fps and from the cache at
# 24 fps, as the viewer's statistics line (PIXVUE_STATS) reports them; then exposure changes on a 4K float
# picture, timed from the key to the picture on screen. Float pictures are measured on both routes of the
# display transform: the GPU shader (the default) and the CPU (PIXVUE_COLOUR=cpu). The statistics line says
# how many of the dropped frames the cache held (a drawing too slow, not a load): from the cache, none should be. 1080p and 4K pictures are shrunk to fit the screen
# (1080p drawn at 960x540, 4K at 960x540), as on such a monitor.
set -euo pipefail
bin="${FL_BIN:?}"
frames="${PIXVUE_BENCH_FRAMES:-96}"
# shellcheck source=xvfb.bash
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
cd "$work"


# Four distinct pictures of scene-linear values up to 4 with noise (so that ZIP has work to do), repeated
# over the sequence by hard links: each frame is still opened and decoded on its own.
make_pictures() {
  local w="$1" h="$2" dir="$3"
  mkdir -p "$dir"
  for k in 0 1 2 3; do
    oiiotool --pattern "fill:topleft=0,0,0,1:topright=4,1,0.5,1:bottomleft=0,0.2,1,1:bottomright=2,2,2,1" \
      "${w}x${h}" 4 --pattern "noise:type=gaussian:mean=0:stddev=0.05:seed=$k" "${w}x${h}" 4 --add \
      --chnames R,G,B,A -d half --compression zip -o "$dir/p$k.exr"
  done
}

sequence() {
  local dir="$1" ext="$2"
  for ((f = 1; f <= frames; f++)); do ln -f "$dir/p$((f % 4)).$ext" "$dir/f.$f.$ext"; done
}

window() {
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name '^PixVue: ' 2>/dev/null | head -1) && [ -n "$win" ] && return
    sleep 0.1
  done
}

# play <pattern> <count> <last frame> <keys...>: the statistics line of one run at 24 fps.
play() {
  local pattern="$1" count="$2" last="$3"
  shift 3
  PIXVUE_STATS="$count" /usr/bin/time -o "$work/peak" -f '%M' \
    "$bin/pixvue" -r film -n 1 "$last" 1 "$pattern" 2>"$work/err" &
  local pid=$!
  window
  sleep 0.3
  xdotool windowfocus --sync "$win" key --delay 50 "$@"
  wait "$pid" || true
  local stats
  stats=$(grep '^pixvue stats:' "$work/err") || { echo "no statistics:"; cat "$work/err"; return; }
  echo "$stats, peak memory $(( $(tail -1 "$work/peak") / 1024 )) MB"
}

make_pictures 1920 1080 "$work/hd"
for k in 0 1 2 3; do "$bin/trasko" "$work/hd/p$k.exr" "$work/hd/p$k.iff"; done
sequence "$work/hd" exr
sequence "$work/hd" iff
echo "load: $(uptime)"
for run in exr:gpu exr:cpu iff:cpu; do
  ext="${run%%:*}" route="${run##*:}"
  kind="half-float OpenEXR ZIP, $route route"
  [ "$ext" = iff ] && kind="8-bit RLE (integer path)"
  export PIXVUE_COLOUR="$route"
  echo "1920x1080 $kind, $frames frames, first pass at 24 fps in real-time mode:"
  echo "  $(play "$work/hd/f.@.$ext" "$frames" "$frames" T period)"
  echo "1920x1080 $kind, from the cache (24 frames played 8 times at 24 fps, real time):"
  echo "  $(play "$work/hd/f.@.$ext" 192 24 T period)"
  echo "load: $(uptime)"
done
rm -rf "$work/hd"

make_pictures 3840 2160 "$work/uhd"
for route in gpu cpu; do
  echo "3840x2160 half-float OpenEXR, exposure steps (J, H) and a gamma step, $route route:"
  PIXVUE_COLOUR="$route" PIXVUE_STATS=0 "$bin/pixvue" "$work/uhd/p0.exr" 2>"$work/err" &
  pid=$!
  window
  sleep 1
  for key in j j j h h h h shift+j ctrl+shift+h ctrl+h; do
    xdotool windowfocus --sync "$win" key "$key"
    sleep 0.4
  done
  xdotool key alt+F4
  wait "$pid" || true
  echo "  $(grep '^pixvue exposure' "$work/err" || cat "$work/err")"
done
echo "load: $(uptime)"
