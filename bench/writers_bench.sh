#!/usr/bin/env bash
# Writer speed and memory: trasko from a native picture against ImageMagick's convert from an uncompressed TIFF.
# For each output format and picture the two run alternately; each pair prints its median wall time, the
# ratio trasko / convert, both peak resident sizes (from /usr/bin/time -v) and both file sizes.
# Targets: ratio <= 0.5 where the encoder is trasko's own (tga, bmp, ppm, rgb), <= 1.0 where libtiff or
# libjpeg encode (tif, jpg), for PNG <= 0.18 on the photograph (four times faster than the 0.70 of libpng
# with zlib) and <= 0.5 on the flat picture, where ImageMagick's zlib has little to do; trasko's peak memory
# <= 32 MiB everywhere. A target "a/b" is a for the photograph, b for the flat picture.
# WRITERS_BENCH_FORMATS (words separated by blanks) limits the run to those formats.
set -euo pipefail

bin="${FL_BIN:-build/bin}"
runs="${WRITERS_BENCH_RUNS:-5}"
trasko="$bin/trasko"
[ -x "$trasko" ] || { echo "writers_bench: no $trasko" >&2; exit 1; }
command -v convert >/dev/null || { echo "writers_bench: ImageMagick's convert is missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Two 3840 x 2160 RGBA pictures, each as a native file (raw 64 x 64 tiles) and as an uncompressed TIFF.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
from PIL import Image, ImageDraw, ImageFilter

work = sys.argv[1]
W, H = 3840, 2160

def photo():
    # Smooth gradients, soft shapes and grain, as a photograph has them.
    r = Image.linear_gradient("L").resize((W, H))
    g = Image.radial_gradient("L").resize((W, H))
    b = Image.effect_noise((W, H), 40).filter(ImageFilter.GaussianBlur(3))
    im = Image.merge("RGB", (r, g, b))
    d = ImageDraw.Draw(im)
    for i in range(60):
        x, y = (i * 977) % W, (i * 613) % H
        d.ellipse((x, y, x + 300, y + 200), fill=((i * 40) % 256, (i * 90) % 256, (i * 10) % 256))
    im = im.filter(ImageFilter.GaussianBlur(2))
    grain = Image.effect_noise((W, H), 12)
    im = Image.merge("RGB", [Image.blend(c, grain, 0.15) for c in im.split()])
    a = Image.linear_gradient("L").rotate(90).resize((W, H))
    return Image.merge("RGBA", (*im.split(), a))

def flat():
    im = Image.new("RGBA", (W, H), (30, 60, 90, 255))
    d = ImageDraw.Draw(im)
    for i in range(12):
        d.rectangle((i * 320, (i * 170) % H, i * 320 + 600, (i * 170) % H + 500), fill=(i * 20, 200 - i * 10, 50, 255))
    return im

def chunk(cid, data):
    return cid + struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)

def native(im, path):
    r, g, b, a = im.transpose(Image.FLIP_TOP_BOTTOM).split()
    abgr = Image.merge("RGBA", (a, b, g, r))  # coded channel order of the native format
    tiles = []
    for y1 in range(0, H, 64):
        for x1 in range(0, W, 64):
            x2, y2 = min(x1 + 64, W) - 1, min(y1 + 64, H) - 1
            data = struct.pack(">4H", x1, y1, x2, y2) + abgr.crop((x1, y1, x2 + 1, y2 + 1)).tobytes()
            tiles.append(chunk(b"RGBA", data))
    tbmp = b"TBMP" + b"".join(tiles)
    header = struct.pack(">IIHHIHHIII", W, H, 1, 1, 3, 0, len(tiles), 0, 0, 0)
    body = (b"CIMG" + chunk(b"FVER", struct.pack(">I", 0x00010001)) + chunk(b"TBHD", header)
            + b"FOR4" + struct.pack(">I", len(tbmp)) + tbmp)
    with open(path, "wb") as f:
        f.write(b"FOR4" + struct.pack(">I", len(body)) + body)

for name, im in (("photo", photo()), ("flat", flat())):
    native(im, "%s/%s.iff" % (work, name))
    im.save("%s/%s.tif" % (work, name), compression=None)
PY

# run_timed OUTFILE CMD...: wall seconds and peak KiB of one run, as "seconds kib".
run_timed() {
  local log="$work/time.log" start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work/err.log" || { cat "$work/err.log" >&2; return 1; }
  end=$(date +%s%N)
  local kib
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$(( (end - start) / 1000 )) $kib"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Formats: word, ImageMagick output options, target ratio.
formats=(
  "tga|-compress RLE|0.5"
  "bmp||0.5"
  "ppm||0.5"
  "rgb|-compress RLE|0.5"
  "tif|-compress LZW|1.0"
  "jpg|-quality 75|1.0"
  "png||0.18/0.5"
)
only="${WRITERS_BENCH_FORMATS:-}"

printf '%-6s %-6s %10s %10s %7s %8s %8s %10s %10s %s\n' format image trasko_s magick_s ratio tr_MiB im_MiB \
  tr_bytes im_bytes verdict
for entry in "${formats[@]}"; do
  IFS='|' read -r word im_opts target <<<"$entry"
  [ -n "$only" ] && [[ " $only " != *" $word "* ]] && continue
  for picture in photo flat; do
    goal="$target"
    [[ "$target" == */* ]] && { [ "$picture" = photo ] && goal="${target%/*}" || goal="${target#*/}"; }
    : >"$work/t.txt"; : >"$work/m.txt"; : >"$work/tk.txt"; : >"$work/mk.txt"
    out_word="$word"
    [ "$word" = rgb ] && im_out="sgi:$work/m.rgb" || im_out="$work/m.$word"
    for ((i = 0; i < runs; i++)); do
      read -r us kib < <(run_timed "$trasko" -t "$out_word" "$work/$picture.iff" "$work/t.$word")
      echo "$us" >>"$work/t.txt"; echo "$kib" >>"$work/tk.txt"
      # shellcheck disable=SC2086
      read -r us kib < <(run_timed convert "$work/$picture.tif" $im_opts "$im_out")
      echo "$us" >>"$work/m.txt"; echo "$kib" >>"$work/mk.txt"
    done
    t=$(median <"$work/t.txt"); m=$(median <"$work/m.txt")
    tk=$(sort -n "$work/tk.txt" | tail -1); mk=$(sort -n "$work/mk.txt" | tail -1)
    tb=$(stat -c %s "$work/t.$word"); mb=$(stat -c %s "${im_out#sgi:}")
    awk -v w="$word" -v p="$picture" -v t="$t" -v m="$m" -v tk="$tk" -v mk="$mk" -v target="$goal" \
      -v tb="$tb" -v mb="$mb" 'BEGIN {
      ratio = t / m; tm = tk / 1024; mm = mk / 1024
      verdict = (ratio <= target && tm <= 32) ? "ok" : "MISSED"
      printf "%-6s %-6s %10.3f %10.3f %7.2f %8.1f %8.1f %10d %10d %s (target %s, 32 MiB)\n", w, p, t / 1e6, m / 1e6, ratio, tm, mm, tb, mb, verdict, target
    }'
  done
done
