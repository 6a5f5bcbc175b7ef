#!/usr/bin/python3
"""Draws the start-up window's three pictures and writes them as XPM files (run from this directory)."""
import math

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 659, 290

# name -> (title, background top colour, background bottom colour, sphere colour, accent)
PICTURES = {
    "KovaStartupImage.xpm": ("Kova", (40, 44, 52), (96, 104, 118), (200, 205, 215), (255, 255, 255)),
    "KovaUbrStartupImage.xpm": ("Kova Ubrant Edition", (8, 24, 72), (30, 90, 170), (120, 200, 255),
                                (255, 230, 120)),
    "KovaUbrVantaStartupImage.xpm": ("Kova Ubrant Vanta", (72, 10, 8), (190, 80, 20), (255, 190, 90),
                                     (255, 255, 220)),
}


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def draw(title, top, bottom, sphere, accent):
    img = Image.new("RGB", (WIDTH, HEIGHT))
    d = ImageDraw.Draw(img)
    for y in range(HEIGHT):
        d.line([(0, y), (WIDTH, y)], fill=lerp(top, bottom, y / (HEIGHT - 1)))
    # A lit sphere over a ground line: what the application is for.
    cx, cy, r = 500, 140, 95
    for i in range(r, 0, -3):
        t = 1 - i / r
        ox, oy = cx - t * 40, cy - t * 40  # the highlight sits up and to the left
        d.ellipse([ox - i, oy - i, ox + i, oy + i], fill=lerp(lerp(sphere, (0, 0, 0), 0.55), sphere, math.sqrt(t)))
    d.line([(20, 250), (WIDTH - 20, 250)], fill=accent, width=2)
    font = ImageFont.load_default()
    text = Image.new("L", (len(title) * 6 + 4, 13))
    ImageDraw.Draw(text).text((1, 0), title, fill=255, font=font)
    big = text.resize((text.width * 4, text.height * 4), Image.NEAREST)
    img.paste(Image.new("RGB", big.size, accent), (30, 60), big)
    return img.quantize(colors=60, dither=Image.Dither.NONE)


def write_xpm(img, path):
    palette = img.getpalette()
    used = sorted(set(img.getdata()))
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/=.,:;"
    code = {index: chars[n] for n, index in enumerate(used)}
    name = path.replace(".xpm", "").replace("-", "_")
    lines = [f'"{img.width} {img.height} {len(used)} 1",']
    for index in used:
        r, g, b = palette[3 * index:3 * index + 3]
        lines.append(f'"{code[index]} c #{r:02X}{g:02X}{b:02X}",')
    px = img.load()
    for y in range(img.height):
        lines.append('"' + "".join(code[px[x, y]] for x in range(img.width)) + '",')
    lines[-1] = lines[-1].rstrip(",")
    with open(path, "w") as f:
        f.write("/* XPM */\nstatic const char *" + name + "[] = {\n" + "\n".join(lines) + "\n};\n")


if __name__ == "__main__":
    for file, args in PICTURES.items():
        write_xpm(draw(*args), file)
