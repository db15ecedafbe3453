#!/usr/bin/env python3
"""Tells whether a screenshot of the wizard shows its drawn images.

The drawn images are in colour; a window without them is grey and white.
Usage: welcome_has_images.py PICTURE  (exits 0 when it has more than 5000
coloured pixels)
"""
import sys

from PIL import Image

picture = Image.open(sys.argv[1]).convert("RGB")
coloured = sum(1 for r, g, b in picture.getdata() if max(r, g, b) - min(r, g, b) > 60)
print(f"welcome screen: {coloured} coloured pixels")
sys.exit(0 if coloured > 5000 else 1)
