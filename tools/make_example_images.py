#!/usr/bin/env python3
"""Writes the example image sequence: 8 numbered 64 x 48 binary PPM frames
(examples/images/frame0000.ppm ... frame0007.ppm) of a synthetic scene, a
red disc rolling across a blue-to-green gradient past a yellow square.
Run from anywhere; the frames are written next to examples/images.cfg."""

import os

WIDTH, HEIGHT, FRAMES = 64, 48, 8


def pixel(frame, x, y):
    cx, cy, radius = 8 + 6 * frame, 24, 7
    if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
        return (220, 30, 40)
    if 38 <= x < 50 and 6 <= y < 18:
        return (240, 220, 40)
    return (20, 40 + 3 * y, 200 - 2 * x)


def main():
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "images")
    os.makedirs(directory, exist_ok=True)
    for frame in range(FRAMES):
        body = bytearray()
        for y in range(HEIGHT):
            for x in range(WIDTH):
                body.extend(pixel(frame, x, y))
        path = os.path.join(directory, "frame%04d.ppm" % frame)
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
            out.write(body)


if __name__ == "__main__":
    main()
