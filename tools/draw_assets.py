#!/usr/bin/python3
"""Draw every picture the Orvanta remote update wizard shows.

The artwork is built from plain shapes and the system's Roboto fonts, so it
can be restyled in one place and no image files need to be kept by hand.

Run from the repository root (Debian's python3 with python3-pil and
fonts-roboto installed):

    /usr/bin/python3 tools/draw_assets.py

It rewrites the ten files in assets/ and, for screens scaled to 150 % and
more, their @2x versions at twice the size (all but the window icon); the
output is the same on every run.
"""

import math
from contextlib import contextmanager
from functools import lru_cache
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

WINDOWS_ICON = Path(__file__).resolve().parent.parent / "packaging" / "windows" / "orvanta-updater.ico"
ASSETS = Path(__file__).resolve().parent.parent / "assets"
FONT_DIR = Path("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF")

# Shapes are drawn this many times larger and scaled down, which is what
# gives the edges their anti-aliasing.
SUPERSAMPLE = 4

# Wizard pages show their picture at natural size in a 600x300 panel.
PAGE_SIZE = (520, 270)

NAVY = (31, 58, 104)
BLUE = (47, 85, 151)
SKY = (110, 160, 230)
ICE = (176, 200, 238)
MIST = (234, 240, 250)
PAPER = (246, 248, 252)
WHITE = (255, 255, 255)
CLOUD = (226, 230, 237)
STEEL = (190, 197, 208)
GRAPHITE = (40, 44, 52)
GRAPHITE_EDGE = (66, 72, 84)
KEY = (60, 66, 78)
KEY_GLYPH = (170, 178, 192)
BEZEL = (18, 20, 24)
LCD = (19, 33, 58)
GREEN = (46, 160, 92)
GREEN_LIGHT = (84, 190, 126)
GREEN_DARK = (30, 122, 68)
AMBER = (244, 170, 20)
RED = (214, 56, 58)
SHADOW = (16, 28, 52)

# Below this size glyphs blur into grey mush once scaled down.
MIN_TEXT_PX = 6.5

# Height of the handset as a multiple of its width.
REMOTE_ASPECT = 3.6


@lru_cache(maxsize=None)
def roboto(weight, px):
    return ImageFont.truetype(str(FONT_DIR / f"Roboto-{weight}.ttf"), round(px))


def inset(box, amount):
    x0, y0, x1, y1 = box
    return (x0 + amount, y0 + amount, x1 - amount, y1 - amount)


def centre_of(box):
    return ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)


def cubic(p0, p1, p2, p3, steps=64):
    """Points along a cubic Bezier curve, ends included."""
    points = []
    for i in range(steps + 1):
        t = i / steps
        a, b, c, d = (1 - t) ** 3, 3 * t * (1 - t) ** 2, 3 * t * t * (1 - t), t**3
        points.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                       a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return points


# Pixels per logical pixel of the pictures being drawn: 1 for the files the
# window needs, 2 for the @2x files it takes on screens scaled to 150 % and more.
_density = 1


@contextmanager
def drawn_at(density):
    """Canvases made inside the block come out `density` times as large."""
    global _density
    previous, _density = _density, density
    try:
        yield
    finally:
        _density = previous


def double_density_name(name):
    stem, dot, extension = name.rpartition(".")
    return f"{stem}@2x{dot}{extension}"


class Canvas:
    """An RGBA picture whose coordinates are in logical pixels.

    Drawing happens at SUPERSAMPLE times the final size; finish() scales it
    down to the logical size times the density in force (see drawn_at).
    """

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.size = (width * _density, height * _density)
        # Drawing pixels per logical pixel.
        self._scale = SUPERSAMPLE * _density
        self.image = Image.new("RGBA", (width * self._scale, height * self._scale), background)
        self._pen = ImageDraw.Draw(self.image)
        self._casting_shadow = False

    def _ink(self, colour):
        if colour is None:
            return None
        return 255 if self._casting_shadow else colour

    def _scaled(self, values):
        return [v * self._scale for v in values]

    def rounded(self, box, radius, fill, outline=None, width=0):
        self._pen.rounded_rectangle(self._scaled(box), radius=radius * self._scale,
                                    fill=self._ink(fill), outline=self._ink(outline),
                                    width=round(width * self._scale))

    def circle(self, centre, radius, fill, outline=None, width=0):
        x, y = centre
        self._pen.ellipse(self._scaled((x - radius, y - radius, x + radius, y + radius)),
                          fill=self._ink(fill), outline=self._ink(outline),
                          width=round(width * self._scale))

    def polygon(self, points, fill):
        self._pen.polygon([(x * self._scale, y * self._scale) for x, y in points],
                          fill=self._ink(fill))

    def stroke(self, points, width, colour):
        """A pen line with round ends and joints."""
        self._pen.line([(x * self._scale, y * self._scale) for x, y in points],
                       fill=self._ink(colour), width=round(width * self._scale), joint="curve")
        for end in (points[0], points[-1]):
            self.circle(end, width / 2, colour)

    def rounded_polygon(self, points, radius, fill):
        """A filled polygon whose corners are rounded by `radius`.

        The outline grows by `radius`, so pass the corners of the inner shape.
        """
        self.polygon(points, fill)
        self.stroke(list(points) + [points[0]], radius * 2, fill)

    def arc(self, centre, radius, start, end, width, colour):
        """A round-ended arc, angles in degrees clockwise from three o'clock."""
        x, y = centre
        outer = radius + width / 2
        self._pen.arc(self._scaled((x - outer, y - outer, x + outer, y + outer)), start, end,
                      fill=self._ink(colour), width=round(width * self._scale))
        for angle in (start, end):
            a = math.radians(angle)
            self.circle((x + radius * math.cos(a), y + radius * math.sin(a)), width / 2, colour)

    def dots(self, points, spacing, radius, colour):
        """Dots every `spacing` pixels along a polyline."""
        travelled, next_dot = 0.0, 0.0
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            length = math.hypot(x1 - x0, y1 - y0)
            while next_dot <= travelled + length:
                t = (next_dot - travelled) / length if length else 0
                self.circle((x0 + t * (x1 - x0), y0 + t * (y1 - y0)), radius, colour)
                next_dot += spacing
            travelled += length

    def text(self, xy, text, size, colour, weight="Regular", anchor="mm"):
        """Roboto text; at thumbnail sizes a bar stands in for the words."""
        x, y = xy
        face = roboto(weight, size * self._scale)
        origin = (x * self._scale, y * self._scale)
        if size >= MIN_TEXT_PX:
            self._pen.text(origin, text, font=face, fill=self._ink(colour), anchor=anchor)
            return
        left, top, right, bottom = self._pen.textbbox(origin, text, font=face, anchor=anchor)
        middle, half = (top + bottom) / 2, size * self._scale * 0.22
        self._pen.rounded_rectangle((left, middle - half, right, middle + half), radius=half,
                                    fill=self._ink(colour))

    def gradient(self, box, radius, top_colour, bottom_colour):
        """A rounded rectangle shading from top to bottom."""
        if self._casting_shadow:
            self.rounded(box, radius, top_colour)
            return
        x0, y0, x1, y1 = [round(v) for v in self._scaled(box)]
        w, h = x1 - x0, y1 - y0
        ramp = Image.linear_gradient("L").resize((w, h))
        fill = Image.composite(Image.new("RGBA", (w, h), bottom_colour),
                               Image.new("RGBA", (w, h), top_colour), ramp)
        shape = Image.new("L", (w, h), 0)
        ImageDraw.Draw(shape).rounded_rectangle((0, 0, w - 1, h - 1), radius * self._scale, fill=255)
        self.image.paste(fill, (x0, y0), shape)

    @contextmanager
    def shadow(self, offset=(0, 3), blur=5, opacity=0.28):
        """Shapes drawn inside the block land as a soft shadow, not as paint.

        Draw the same shape again afterwards to put the object on top of it.
        """
        silhouette = Image.new("L", self.image.size, 0)
        pen, self._pen, self._casting_shadow = self._pen, ImageDraw.Draw(silhouette), True
        try:
            yield
        finally:
            self._pen, self._casting_shadow = pen, False
        silhouette = silhouette.filter(ImageFilter.GaussianBlur(blur * self._scale))
        alpha = Image.new("L", self.image.size, 0)
        alpha.paste(silhouette.point(lambda v: round(v * opacity)),
                    (round(offset[0] * self._scale), round(offset[1] * self._scale)))
        shade = Image.new("RGBA", self.image.size, SHADOW)
        shade.putalpha(alpha)
        self.image.alpha_composite(shade)
        self._pen = ImageDraw.Draw(self.image)

    def finish(self):
        return self.image.resize(self.size, Image.Resampling.LANCZOS)


# --- small glyphs shared by several pictures ---------------------------------

def draw_arrowhead(c, tip, direction, size, colour):
    dx, dy = direction
    norm = math.hypot(dx, dy)
    dx, dy = dx / norm, dy / norm
    back = (tip[0] - dx * size, tip[1] - dy * size)
    half = size * 0.62
    c.rounded_polygon([tip, (back[0] - dy * half, back[1] + dx * half),
                       (back[0] + dy * half, back[1] - dx * half)], size * 0.08, colour)


def draw_arc_arrow(c, centre, radius, start, end, width, colour):
    """A clockwise arc with an arrowhead at its end."""
    c.arc(centre, radius, start, end, width, colour)
    a = math.radians(end)
    tip = (centre[0] + radius * math.cos(a), centre[1] + radius * math.sin(a))
    draw_arrowhead(c, tip, (-math.sin(a), math.cos(a)), width * 2.2, colour)


def draw_download_arrow(c, centre, size, width, colour):
    """An arrow dropping onto a tray: the wizard's sign for 'update'."""
    x, y = centre
    c.stroke([(x, y - 0.5 * size), (x, y + 0.16 * size)], width, colour)
    c.stroke([(x - 0.3 * size, y - 0.12 * size), (x, y + 0.18 * size),
              (x + 0.3 * size, y - 0.12 * size)], width, colour)
    c.stroke([(x - 0.36 * size, y + 0.48 * size), (x + 0.36 * size, y + 0.48 * size)], width, colour)


def draw_check(c, centre, size, width, colour):
    x, y = centre
    c.stroke([(x - 0.36 * size, y + 0.02 * size), (x - 0.1 * size, y + 0.27 * size),
              (x + 0.38 * size, y - 0.25 * size)], width, colour)


def draw_cross(c, centre, size, width, colour):
    x, y, h = centre[0], centre[1], size / 2
    c.stroke([(x - h, y - h), (x + h, y + h)], width, colour)
    c.stroke([(x - h, y + h), (x + h, y - h)], width, colour)


def draw_menu_lines(c, centre, size, width, colour):
    x, y = centre
    for dy in (-0.32, 0, 0.32):
        c.stroke([(x - 0.42 * size, y + dy * size), (x + 0.42 * size, y + dy * size)], width, colour)


def draw_remote_glyph(c, centre, height, body, detail):
    """The handset reduced to a pill with a screen and one key, for icons."""
    x, y = centre
    w = height * 0.4
    top, bottom = y - height / 2, y + height / 2
    c.rounded((x - w / 2, top, x + w / 2, bottom), w * 0.42, body)
    c.rounded((x - w * 0.28, top + w * 0.24, x + w * 0.28, top + w * 0.84), w * 0.1, detail)
    c.circle((x, top + height * 0.55), w * 0.17, detail)


def draw_badge(c, centre, radius, colour, ring=WHITE):
    """A round status badge with a white rim and a soft shadow."""
    with c.shadow(offset=(0, radius * 0.08), blur=radius * 0.12):
        c.circle(centre, radius, colour)
    c.circle(centre, radius, ring)
    c.circle(centre, radius * 0.86, colour)


# --- the remote ---------------------------------------------------------------

def draw_dpad(c, centre, radius):
    x, y = centre
    c.circle(centre, radius, KEY)
    c.circle(centre, radius * 0.56, GRAPHITE)
    reach, size = radius * 0.78, radius * 0.14
    for dx, dy in ((0, -1), (1, 0), (0, 1), (-1, 0)):
        tip = (x + dx * (reach + size * 0.6), y + dy * (reach + size * 0.6))
        draw_arrowhead(c, tip, (dx, dy), size * 1.3, KEY_GLYPH)
    c.circle(centre, radius * 0.44, BLUE)


def remote_screen_box(centre_x, top, width):
    """Where the display sits on a remote drawn with these measurements."""
    return (centre_x - width * 0.36, top + width * 0.14, centre_x + width * 0.36, top + width * 0.94)


def draw_remote(c, centre_x, top, width, screen=None, menu_lit=False):
    """Draw the Orvanta remote upright; every picture uses this one drawing.

    `screen(canvas, box)` paints the display. Returns what other artwork
    aims at: the screen box and the menu key. The USB-C port is at the
    middle of the bottom edge.
    """
    w = width
    body = (centre_x - w / 2, top, centre_x + w / 2, top + w * REMOTE_ASPECT)
    with c.shadow(offset=(0, w * 0.06), blur=w * 0.08):
        c.rounded(body, w * 0.3, GRAPHITE)
    c.rounded(body, w * 0.3, GRAPHITE_EDGE)
    c.gradient(inset(body, w * 0.03), w * 0.27, (50, 55, 65), GRAPHITE)

    screen_box = remote_screen_box(centre_x, top, w)
    c.rounded(inset(screen_box, -w * 0.04), w * 0.09, BEZEL)
    c.rounded(screen_box, w * 0.05, LCD)
    if screen:
        screen(c, screen_box)

    pad_y = screen_box[3] + w * 0.54
    draw_dpad(c, (centre_x, pad_y), w * 0.33)

    keys_y = pad_y + w * 0.62
    back, menu = (centre_x - w * 0.22, keys_y), (centre_x + w * 0.22, keys_y)
    if menu_lit:
        c.circle(menu, w * 0.19, SKY)
        c.circle(menu, w * 0.15, GRAPHITE)
    for key in (back, menu):
        c.circle(key, w * 0.11, KEY)
    draw_arrowhead(c, (back[0] - w * 0.05, back[1]), (-1, 0), w * 0.08, KEY_GLYPH)
    draw_menu_lines(c, menu, w * 0.1, w * 0.022, KEY_GLYPH)

    colour_y = keys_y + w * 0.36
    for dx, colour in zip((-0.3, -0.1, 0.1, 0.3), (RED, GREEN, AMBER, SKY)):
        c.circle((centre_x + dx * w, colour_y), w * 0.065, colour)

    for row in (0.36, 0.68):
        for dx in (-0.24, 0, 0.24):
            c.circle((centre_x + dx * w, colour_y + row * w), w * 0.09, KEY)

    c.rounded((centre_x - w * 0.11, body[3] - w * 0.09, centre_x + w * 0.11, body[3] - w * 0.05),
              w * 0.02, BEZEL)
    return {"screen": screen_box, "menu_key": menu, "menu_radius": w * 0.19}


# --- what the remote's display shows ------------------------------------------

def home_screen(c, box):
    """The idle display: a clock over four app tiles."""
    x0, y0, x1, _ = box
    bw, mid = x1 - x0, (x0 + x1) / 2
    c.text((mid, y0 + bw * 0.2), "10:24", bw * 0.2, WHITE, "Medium")
    tile, gap = bw * 0.27, bw * 0.08
    colours = iter((BLUE, GREEN, AMBER, SKY))
    for row in range(2):
        for col in range(2):
            left = mid - gap / 2 - tile + col * (tile + gap)
            upper = y0 + bw * 0.42 + row * (tile + gap)
            c.rounded((left, upper, left + tile, upper + tile), tile * 0.25, next(colours))


def menu_screen(c, box):
    """The settings menu with 'Remote' picked: step two of the path."""
    x0, y0, x1, _ = box
    bw = x1 - x0
    c.text((x0 + bw * 0.12, y0 + bw * 0.15), "Menu", bw * 0.13, WHITE, "Bold", "lm")
    for i, name in enumerate(("Display", "Remote", "Network", "About")):
        cy = y0 + bw * (0.4 + i * 0.2)
        picked = name == "Remote"
        if picked:
            c.rounded((x0 + bw * 0.06, cy - bw * 0.08, x1 - bw * 0.06, cy + bw * 0.08), bw * 0.04, BLUE)
        c.text((x0 + bw * 0.12, cy), name, bw * 0.1, WHITE if picked else ICE, anchor="lm")


def update_screen(c, box):
    """What the remote shows while it waits for the wizard to send firmware."""
    x0, y0, x1, y1 = box
    bw, bh, mid = x1 - x0, y1 - y0, (x0 + x1) / 2
    icon = (mid, y0 + bh * 0.33)
    c.circle(icon, bw * 0.19, BLUE)
    draw_download_arrow(c, icon, bw * 0.17, bw * 0.03, WHITE)
    c.text((mid, y0 + bh * 0.6), "UPDATE MODE", bw * 0.105, WHITE, "Bold")
    c.text((mid, y0 + bh * 0.71), "Waiting for connection", bw * 0.072, ICE)
    for i, colour in enumerate((SKY, KEY, KEY)):
        c.circle((mid + (i - 1) * bw * 0.07, y0 + bh * 0.84), bw * 0.022, colour)


def failed_screen(c, box):
    """The display after a failed update."""
    x0, y0, x1, y1 = box
    bw, bh, mid = x1 - x0, y1 - y0, (x0 + x1) / 2
    icon = (mid, y0 + bh * 0.36)
    c.circle(icon, bw * 0.2, RED)
    c.stroke([(icon[0], icon[1] - bw * 0.1), (icon[0], icon[1] + bw * 0.02)], bw * 0.05, WHITE)
    c.circle((icon[0], icon[1] + bw * 0.1), bw * 0.028, WHITE)
    c.text((mid, y0 + bh * 0.68), "Update failed", bw * 0.11, WHITE, "Medium")


# --- the laptop ----------------------------------------------------------------

def wizard_window(c, box):
    """The laptop's screen: the update wizard mid-download."""
    x0, y0, x1, y1 = box
    bw, bh = x1 - x0, y1 - y0
    c.gradient(box, bw * 0.01, (226, 236, 250), (200, 218, 244))
    win = (x0 + bw * 0.16, y0 + bh * 0.14, x1 - bw * 0.16, y1 - bh * 0.14)
    with c.shadow(offset=(0, bh * 0.02), blur=bh * 0.03, opacity=0.2):
        c.rounded(win, bw * 0.02, WHITE)
    c.rounded(win, bw * 0.02, WHITE)
    c.rounded((win[0], win[1], win[2], win[1] + bh * 0.12), bw * 0.02, NAVY)
    c.polygon([(win[0], win[1] + bh * 0.06), (win[2], win[1] + bh * 0.06),
               (win[2], win[1] + bh * 0.12), (win[0], win[1] + bh * 0.12)], NAVY)
    mid = (win[0] + win[2]) / 2
    icon = (mid, win[1] + bh * 0.32)
    c.circle(icon, bh * 0.12, MIST)
    draw_download_arrow(c, icon, bh * 0.12, bh * 0.022, BLUE)
    bar = (win[0] + bw * 0.07, win[1] + bh * 0.52, win[2] - bw * 0.07, win[1] + bh * 0.57)
    c.rounded(bar, bh * 0.025, CLOUD)
    c.rounded((bar[0], bar[1], bar[0] + (bar[2] - bar[0]) * 0.62, bar[3]), bh * 0.025, BLUE)
    c.rounded((mid - bw * 0.1, win[3] - bh * 0.1, mid + bw * 0.1, win[3] - bh * 0.04), bh * 0.03, BLUE)


def draw_laptop(c, centre_x, base_y, width, screen=wizard_window):
    """A laptop seen from the front; returns its lid box and left USB port."""
    lid_w = width * 0.82
    lid = (centre_x - lid_w / 2, base_y - lid_w * 0.64, centre_x + lid_w / 2, base_y)
    deck = (centre_x - width / 2, base_y - width * 0.01, centre_x + width / 2, base_y + width * 0.055)
    with c.shadow(offset=(0, width * 0.02), blur=width * 0.025):
        c.rounded(lid, width * 0.03, GRAPHITE)
        c.rounded(deck, width * 0.02, GRAPHITE)
    c.rounded(lid, width * 0.03, GRAPHITE)
    bezel = width * 0.025
    glass = (lid[0] + bezel, lid[1] + bezel * 1.3, lid[2] - bezel, lid[3] - bezel * 1.2)
    c.circle((centre_x, lid[1] + bezel * 0.65), bezel * 0.18, KEY)
    screen(c, glass)
    c.gradient(deck, width * 0.02, (236, 239, 244), STEEL)
    c.rounded((centre_x - width * 0.09, deck[1], centre_x + width * 0.09, deck[1] + width * 0.014),
              width * 0.007, STEEL)
    return {"usb_port": (deck[0], (deck[1] + deck[3]) / 2), "lid": lid}


# --- the pictures ----------------------------------------------------------------

def welcome_picture():
    c = Canvas(*PAGE_SIZE)
    c.circle((262, 140), 128, MIST)
    for centre, radius, colour in (((452, 46), 5, (200, 232, 212)), ((484, 182), 7, ICE),
                                   ((92, 214), 5, (252, 226, 170))):
        c.circle(centre, radius, colour)
    laptop = draw_laptop(c, 330, 212, 262)
    remote = draw_remote(c, 162, 22, 62, home_screen)
    # A dotted hop from the laptop to the remote: the firmware travelling over.
    start = (laptop["lid"][0] + 34, laptop["lid"][1] - 10)
    end = (remote["screen"][2] + 16, remote["screen"][1] + 18)
    path = cubic(start, (start[0] - 6, start[1] - 52), (end[0] + 22, end[1] - 50), end)
    c.dots(path[:-6], 8.5, 2.4, SKY)
    draw_arrowhead(c, end, (end[0] - path[-8][0], end[1] - path[-8][1]), 12, SKY)
    return c.finish()


def warning_picture():
    c = Canvas(*PAGE_SIZE)
    corners = [(258, 42), (160, 212), (356, 212)]
    with c.shadow(offset=(0, 5), blur=7):
        c.rounded_polygon(corners, 18, AMBER)
    c.rounded_polygon(corners, 18, AMBER)
    c.stroke([(258, 98), (258, 162)], 22, GRAPHITE)
    c.circle((258, 196), 12.5, GRAPHITE)
    # The clock in the corner says the remote's time will be reset.
    clock = (372, 200)
    draw_badge(c, clock, 46, WHITE, ring=WHITE)
    draw_arc_arrow(c, clock, 29, -70, 215, 6, NAVY)
    c.stroke([clock, (clock[0], clock[1] - 16)], 5.5, NAVY)
    c.stroke([clock, (clock[0] + 11, clock[1] + 5)], 5.5, NAVY)
    c.circle(clock, 4.5, NAVY)
    return c.finish()


def draw_step(c, box, icon, name, final):
    """One box of the menu path: an icon over its label."""
    face, ink = (GREEN, WHITE) if final else (WHITE, NAVY)
    with c.shadow(offset=(0, 3), blur=4, opacity=0.22):
        c.rounded(box, 12, face)
    c.rounded(box, 12, face, outline=None if final else ICE, width=2)
    x, _ = centre_of(box)
    icon(c, (x, box[1] + 25), ink, face)
    c.text((x, box[3] - 17), name, 14, ink, "Medium")


def menu_path_picture():
    c = Canvas(*PAGE_SIZE)
    remote = draw_remote(c, 60, 10, 66, menu_screen, menu_lit=True)
    steps = (("Menu", lambda c, at, ink, _: draw_menu_lines(c, at, 20, 3.2, ink)),
             ("Remote", lambda c, at, ink, face: draw_remote_glyph(c, at, 28, ink, face)),
             ("Update", lambda c, at, ink, _: draw_download_arrow(c, at, 22, 3.2, ink)),
             ("Confirm", lambda c, at, ink, _: draw_check(c, at, 24, 3.6, ink)))
    row_y, width, height, left, right = remote["menu_key"][1], 80, 74, 146, 510
    gap = (right - left - width * len(steps)) / (len(steps) - 1)
    key = remote["menu_key"]
    start = (key[0] + remote["menu_radius"] + 6, key[1])
    end = (left - 8, row_y)
    c.dots(cubic(start, (start[0] + 20, start[1]), (end[0] - 20, end[1]), end), 7, 2, SKY)
    for i, (name, icon) in enumerate(steps):
        x = left + i * (width + gap)
        draw_step(c, (x, row_y - height / 2, x + width, row_y + height / 2), icon, name,
                  final=i == len(steps) - 1)
        if i < len(steps) - 1:
            chevron_x = x + width + gap / 2
            c.stroke([(chevron_x - 3, row_y - 8), (chevron_x + 4, row_y), (chevron_x - 3, row_y + 8)],
                     3.5, SKY)
    return c.finish()


def draw_usb_c_plug(c, top_centre, length):
    """A USB-C plug pointing up, its tip hidden in the port; returns the cable end."""
    x, y = top_centre
    c.rounded((x - 5, y - 3, x + 5, y + 3), 1.5, STEEL)
    c.rounded((x - 8, y - 2, x + 8, y + length), 5, GRAPHITE_EDGE)
    c.rounded((x - 5, y + length - 2, x + 5, y + length + 9), 4, KEY)
    return (x, y + length + 8)


def draw_usb_a_plug(c, port, length):
    """A USB-A plug pointing right into a port; returns the cable end."""
    x, y = port
    c.rounded((x - 12, y - 5, x + 1, y + 5), 1, STEEL)
    c.rounded((x - 10, y - 2, x - 3, y + 2), 0.5, (150, 158, 170))
    body_left = x - 12 - length
    c.rounded((body_left, y - 8, x - 11, y + 8), 4, GRAPHITE_EDGE)
    c.rounded((body_left - 10, y - 5, body_left + 2, y + 5), 4, KEY)
    return (body_left - 9, y)


def cable_picture():
    c = Canvas(*PAGE_SIZE)
    laptop_parts = draw_laptop(c, 370, 196, 270)
    remote_x, remote_top, remote_w = 92, 6, 56
    remote_bottom = remote_top + remote_w * REMOTE_ASPECT
    from_remote = draw_usb_c_plug(c, (remote_x, remote_bottom - 2), 20)
    from_laptop = draw_usb_a_plug(c, laptop_parts["usb_port"], 26)
    curve = cubic(from_remote, (from_remote[0], from_remote[1] + 40),
                  (from_laptop[0] - 50, from_laptop[1] + 2), from_laptop)
    c.stroke(curve, 5, KEY)
    draw_remote(c, remote_x, remote_top, remote_w, home_screen)
    return c.finish()


def update_screen_picture():
    c = Canvas(*PAGE_SIZE)
    remote_x, remote_top, remote_w = 104, 8, 70
    # The zoom cone is drawn first so that the handset covers its narrow end.
    screen_box = remote_screen_box(remote_x, remote_top, remote_w)
    zoom_h = 224
    zoom_w = zoom_h * (screen_box[2] - screen_box[0]) / (screen_box[3] - screen_box[1])
    zoom = (300, 23, 300 + zoom_w, 23 + zoom_h)
    c.polygon([(screen_box[2], screen_box[1]), zoom[:2], (zoom[0], zoom[3]),
               (screen_box[2], screen_box[3])], MIST)
    draw_remote(c, remote_x, remote_top, remote_w, update_screen)
    frame = inset(zoom, -9)
    with c.shadow(offset=(0, 5), blur=8):
        c.rounded(frame, 22, GRAPHITE)
    c.rounded(frame, 22, GRAPHITE_EDGE)
    c.rounded(inset(frame, 3), 19, BEZEL)
    c.rounded(zoom, 14, LCD)
    update_screen(c, zoom)
    return c.finish()


def failed_picture():
    c = Canvas(*PAGE_SIZE)
    draw_remote(c, 224, 10, 66, failed_screen)
    badge = (296, 186)
    draw_badge(c, badge, 56, RED)
    draw_cross(c, badge, 36, 11, WHITE)
    return c.finish()


def thumbs_up_picture():
    c = Canvas(*PAGE_SIZE)
    k = 2.3  # final pixels per unit of the 100-unit hand drawing below
    ox, oy = 260 - 45 * k, 137 - 49 * k

    def at(x, y):
        return (ox + x * k, oy + y * k)

    def box(x0, y0, x1, y1):
        return (*at(x0, y0), *at(x1, y1))

    for centre, radius, colour in (((142, 70), 6, (200, 232, 212)), ((392, 214), 8, ICE),
                                   ((130, 196), 4, (252, 226, 170)), ((400, 52), 4, ICE)):
        c.circle(centre, radius, colour)

    def hand():
        c.rounded(box(4, 44, 24, 97), 4 * k, GREEN_DARK)
        c.rounded(box(22, 42, 66, 97), 10 * k, GREEN)
        c.stroke([at(38, 50), at(47, 13)], 21 * k, GREEN)
        for i, reach in enumerate((86, 84, 81, 77)):
            y = 43 + i * 13.5
            c.rounded(box(50, y, reach, y + 12.5), 6.25 * k, GREEN_LIGHT)

    with c.shadow(offset=(0, 5), blur=8, opacity=0.22):
        hand()
    hand()
    c.circle(at(14, 86), 2.6 * k, (150, 214, 174))
    badge = at(82, 18)
    draw_badge(c, badge, 16 * k, GREEN)
    draw_check(c, badge, 15 * k, 3.2 * k, WHITE)
    return c.finish()


def draw_brand_mark(c, box, with_badge):
    """The blue tile with the handset; the window icon adds an update badge."""
    x0, y0, x1, _ = box
    u = (x1 - x0) / 256
    c.gradient(box, 56 * u, BLUE, NAVY)
    if not with_badge:
        draw_remote_glyph(c, (x0 + 128 * u, y0 + 128 * u), 190 * u, WHITE, BLUE)
        return
    draw_remote_glyph(c, (x0 + 104 * u, y0 + 120 * u), 196 * u, WHITE, BLUE)
    badge = (x0 + 178 * u, y0 + 176 * u)
    c.circle(badge, 62 * u, NAVY)
    c.circle(badge, 50 * u, GREEN)
    draw_download_arrow(c, badge, 52 * u, 13 * u, WHITE)


def icon_picture():
    c = Canvas(256, 256)
    draw_brand_mark(c, (4, 4, 252, 252), with_badge=True)
    return c.finish()


def logo_picture():
    c = Canvas(220, 60)
    draw_brand_mark(c, (4, 6, 52, 54), with_badge=False)
    c.text((62, 31), "Orvanta", 34, NAVY, "Bold", "lm")
    return c.finish()


def spinner_shade(t):
    """The colour a fraction `t` of the way from the accent blue to white."""
    return tuple(round(b + (w - b) * t) for b, w in zip(BLUE, WHITE))


def spinner_frames(count=36, size=128, dots=12):
    """A ring of dots turning clockwise, one full turn over `count` frames."""
    frames = []
    for frame in range(count):
        c = Canvas(size, size, background=WHITE + (255,))
        turn = 360 * frame / count
        for i in range(dots):
            angle = math.radians(turn - i * 360 / dots - 90)
            fade = i / (dots - 1)
            centre = (size / 2 + 44 * math.cos(angle), size / 2 + 44 * math.sin(angle))
            c.circle(centre, 8.5 - 3 * fade, spinner_shade(0.86 * fade ** 0.8))
        frames.append(c.finish().convert("RGB"))
    return frames


def save_spinner(path):
    # Every pixel lies on the ramp from blue to white, so its red channel
    # tells exactly how far along it is. Indexing that ramp directly gives a
    # palette shared by all frames that keeps the background pure white,
    # which Pillow's nearest-colour quantizer does not.
    span = WHITE[0] - BLUE[0]
    ramp = [v for i in range(256) for v in spinner_shade(i / 255)]
    indexed = []
    for frame in spinner_frames():
        index = frame.getchannel("R").point(
            lambda v: min(255, max(0, round((v - BLUE[0]) * 255 / span))))
        picture = index.convert("P")
        picture.putpalette(ramp)
        indexed.append(picture)
    # Disposal 2 with opaque frames makes every frame a whole picture on its own.
    indexed[0].save(path, save_all=True, append_images=indexed[1:], duration=50, loop=0,
                    disposal=2, background=255, optimize=False)


PICTURES = {
    "welcomecropped.png": welcome_picture,
    "warning.png": warning_picture,
    "remoteinupc.png": menu_path_picture,
    "remote_plug_laptop.png": cable_picture,
    "updatescreen.png": update_screen_picture,
    "updatefailed.png": failed_picture,
    "thumbsup.png": thumbs_up_picture,
    "non_branded_icon.png": icon_picture,
    "TransparentLogo.png": logo_picture,
}


# Everything but the window icon, which is drawn large enough already.
SHARP_PICTURES = [name for name in PICTURES if name != "non_branded_icon.png"]


def save_windows_icon(path):
    """The installer's and the program's icon on Windows: the window icon at the sizes Windows asks for."""
    icon_picture().save(path, sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (256, 256)])


def main():
    ASSETS.mkdir(exist_ok=True)
    for name, draw in PICTURES.items():
        draw().save(ASSETS / name, optimize=True)
    save_spinner(ASSETS / "ajax-loader-cropped.gif")
    with drawn_at(2):
        for name in SHARP_PICTURES:
            PICTURES[name]().save(ASSETS / double_density_name(name), optimize=True)
        save_spinner(ASSETS / double_density_name("ajax-loader-cropped.gif"))
    save_windows_icon(WINDOWS_ICON)


if __name__ == "__main__":
    main()
