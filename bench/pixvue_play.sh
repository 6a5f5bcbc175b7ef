#!/usr/bin/env bash
# Playback of RGBA RLE sequences by pixvue under a private 1280x1024 X server: frames per second shown,
# frames dropped in real-time mode and frames from the cache vs the files, with and without decoding ahead,
# as the viewer's own statistics line (PIXVUE_STATS) reports them (times from the first frame change), and
# the peak memory and (minor) page faults of each run. 1080p: 60 frames; 4K: 240 frames (hard links to four
# pictures, so the disk holds four files; each frame is still opened and decoded on its own).
# PIXVUE_BENCH_ONLY=4k-F runs only the 4K first pass at full size; PIXVUE_BENCH_ONLY=movies only the movies
# (a 1080p H.264 movie, goal: first pass in real time at 24 fps with at most 1% dropped; 4K ProRes reported).
set -euo pipefail
bin="${FL_BIN:?}"
frames_1080="${PIXVUE_BENCH_FRAMES:-60}"
frames_4k="${PIXVUE_BENCH_FRAMES_4K:-240}"
# shellcheck source=xvfb.bash
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash"
cd "$work"


# Four distinct RGBA pictures (a gradient with noise and a checkered matte, as rendered frames look to RLE),
# repeated over the sequence:
# every frame is still a file of its own that is decoded on its own.
make_sequence() {
  local w="$1" h="$2" dir="$3"
  mkdir -p "$dir"
  /usr/bin/python3 - "$w" "$h" "$dir" <<'PY'
import random, sys
from PIL import Image
w, h, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
for k in range(4):
    random.seed(k)
    ramp = bytes((x * 255 // w + k * 40) & 255 for x in range(w))
    out = bytearray()
    for y in range(h):
        noise = bytes(random.randrange(4) for _ in range(64)) * (w // 64 + 1)
        row = bytearray(w * 4)
        row[0::4] = bytes((a + b) & 255 for a, b in zip(ramp, noise))
        row[1::4] = ramp[::-1]
        row[2::4] = bytes([(y * 255 // h) & 255]) * w
        row[3::4] = bytes([255 if (x // 256 + y // 256) % 2 else 128 for x in range(w)])
        out += row
    Image.frombytes("RGBA", (w, h), bytes(out)).save(f"{d}/p{k}.png")
PY
  for k in 0 1 2 3; do "$bin/trasko" "$dir/p$k.png" "$dir/p$k.iff"; done
  for ((f = 1; f <= frames; f++)); do ln -f "$dir/p$((f % 4)).iff" "$dir/f.$f.iff"; done
}

# play <dir> <shown frames> <decode ahead 0/1> <rate> <keys...>: the statistics line of one run. Options
# for the viewer in $play_options (-F for full size).
play_options=""
play() {
  local dir="$1" count="$2" ahead="$3" rate="$4"
  shift 4
  local what=(-n 1 "${frames:-1}" 1 "$dir/f.@.iff")
  [ -n "${movie:-}" ] && what=("$movie")
  # shellcheck disable=SC2086
  PIXVUE_STATS="$count" PIXVUE_DECODE_AHEAD="$ahead" /usr/bin/time -o "$work/peak" -f '%M %R' \
    "$bin/pixvue" $play_options -r "$rate" "${what[@]}" 2>"$work/err" &
  local pid=$!
  local win=""
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name '^PixVue: ' 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 0.3
  xdotool windowfocus --sync "$win" key --delay 50 "$@"
  wait "$pid" || true
  local stats
  stats=$(grep '^pixvue stats:' "$work/err") || { echo "no statistics:"; cat "$work/err"; return; }
  local peak faults
  read -r peak faults < <(tail -1 "$work/peak")
  echo "$stats, peak memory $((peak / 1024)) MB, $faults page faults"
}

echo "load: $(uptime)"
# The goal for 4K at full size (-F): a first pass in real time at 24 fps with at most 1% dropped, under
# 1 GB, with the cache's default ceiling; beside it the same with a 256 MB cache.
if [ "${PIXVUE_BENCH_ONLY:-}" = "4k-F" ] || [ -z "${PIXVUE_BENCH_ONLY:-}" ]; then
  frames=$frames_4k
  make_sequence 3840 2160 "$work/4kF"
  play_options="-F"
  echo "3840x2160 RLE at full size (-F), $frames frames, first pass at 24 fps in real-time mode:"
  echo "  default cache ceiling: $(play "$work/4kF" "$frames" 1 24 T period)"
  echo "  256 MB cache:          $(PIXVUE_CACHE_MB=256 play "$work/4kF" "$frames" 1 24 T period)"
  echo "load: $(uptime)"
  play_options=""
  rm -rf "$work/4kF"
  [ "${PIXVUE_BENCH_ONLY:-}" = "4k-F" ] && exit 0
fi

if [ "${PIXVUE_BENCH_ONLY:-}" = "movies" ] || [ -z "${PIXVUE_BENCH_ONLY:-}" ]; then
  ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 240 -c:v libx264 -crf 18 \
    -pix_fmt yuv420p "$work/hd.mp4"
  ffmpeg -v error -f lavfi -i testsrc2=size=3840x2160:rate=24 -frames:v 96 -c:v prores_ks -profile:v hq \
    "$work/uhd.mov"
  echo "1920x1080 H.264 movie, 240 frames, first pass at 24 fps in real-time mode, decode ahead 1:"
  echo "  $(movie="$work/hd.mp4" play "" 240 1 24 T period)"
  echo "3840x2160 ProRes 422 HQ movie, 96 frames, first pass at 24 fps in real-time mode, decode ahead 1:"
  echo "  $(movie="$work/uhd.mov" play "" 96 1 24 T period)"
  echo "load: $(uptime)"
  rm -f "$work/hd.mp4" "$work/uhd.mov"
  [ "${PIXVUE_BENCH_ONLY:-}" = "movies" ] && exit 0
fi

for size in 1920x1080 3840x2160; do
  w="${size%x*}" h="${size#*x}"
  frames=$frames_1080
  rate=25
  if [ "$w" -gt 2000 ]; then frames=$frames_4k; rate=24; fi
  make_sequence "$w" "$h" "$work/$size"
  for ahead in 0 1; do
    echo "$size RLE, $frames frames, first pass at $rate fps in real-time mode, decode ahead $ahead:"
    echo "  $(play "$work/$size" "$frames" "$ahead" "$rate" T period)"
  done
  echo "$size RLE, $frames frames, first pass as fast as it goes (rate 300), decode ahead 1:"
  echo "  $(play "$work/$size" "$frames" 1 300 period)"
  echo "$size RLE, from the cache (20 frames played 10 times, rate 300):"
  frames_saved=$frames
  frames=20
  echo "  $(play "$work/$size" 200 1 300 period)"
  frames=$frames_saved
  rm -rf "$work/$size"
done
