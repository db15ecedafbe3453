#!/usr/bin/python3
"""Write an animated GIF whose frame i is filled with the colour (6*i, 100, 200).

Usage: make_test_gif.py OUTPUT FRAMES [SIZE]   (SIZE x SIZE pixels, 24 unless given)

The window tests tell from a pixel which frame the image panel shows.
"""

import sys

from PIL import Image


def main():
    output, frames = sys.argv[1], int(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 24
    pictures = [Image.new("RGB", (size, size), (6 * i, 100, 200)) for i in range(frames)]
    pictures[0].save(output, save_all=True, append_images=pictures[1:], duration=50, loop=0,
                     disposal=2, optimize=False)


if __name__ == "__main__":
    main()
