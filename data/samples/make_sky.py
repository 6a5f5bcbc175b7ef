#!/usr/bin/env python3
"""Makes sky.ppm, the sample scene's latitude-longitude sky: a blue zenith fading to a warm horizon, a glow
around the sun of the scene, and dark ground below the horizon. Run it again to remake the picture."""
import math
import os
import sys

WIDTH, HEIGHT = 128, 64
SUN = (0.6, 1.0, 0.4)  # towards the scene's sun (its light travels the other way)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def colour(direction):
    x, y, z = direction
    zenith, horizon, ground = (0.18, 0.35, 0.75), (0.95, 0.8, 0.6), (0.25, 0.22, 0.2)
    if y >= 0:
        c = mix(horizon, zenith, math.sqrt(y))
    else:
        c = mix(horizon, ground, min(1.0, -y * 6))
    norm = math.sqrt(sum(s * s for s in SUN))
    near = max(0.0, sum(d * s / norm for d, s in zip(direction, SUN)))
    glow = near ** 64 + 0.25 * near ** 8
    return tuple(min(1.0, v + glow * w) for v, w in zip(c, (1.0, 0.9, 0.7)))


def main(path):
    rows = []
    for row in range(HEIGHT):
        # The top row looks straight up; the centre column along -z, u growing towards +x.
        lat = math.pi * (0.5 - (row + 0.5) / HEIGHT)
        for col in range(WIDTH):
            lon = 2 * math.pi * ((col + 0.5) / WIDTH - 0.5)
            d = (math.cos(lat) * math.sin(lon), math.sin(lat), -math.cos(lat) * math.cos(lon))
            rows.append(bytes(round(v * 255) for v in colour(d)))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + b"".join(rows))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "sky.ppm"))
