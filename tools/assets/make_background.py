#!/usr/bin/python3
"""Draws the demo's background, data/Images/background.png (1024 x 768).

A wooden pier across a lake at dusk: sky with stars and a moon, two ranges of
hills and a pine shore on the horizon, the far lake, the pier's deck with
lanterns on rope posts, and dark near water along the bottom quarter. The demo
adds an upside-down copy of rows 0..575 onto rows 576..767, so the near water
is kept dark enough for that reflection to read as one.

The character's soles stand at screen y 540..543 at the start position, on the
deck, whose top runs from y DECK_BACK to DECK_FRONT.

Drawn at four times the size and reduced with a box filter. Deterministic:
all scatter comes from a fixed linear congruential generator.

Run: /usr/bin/python3 tools/assets/make_background.py   (from anywhere)
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image, ImageChops, ImageDraw, ImageFilter  # noqa: E402

from kivart import mix, save_png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
W, H = 1024, 768
S = 4
HORIZON = 432
DECK_BACK = 490
DECK_FRONT = 558
WATER = 576  # first row that receives the reflection
LANTERNS = (176, 832)


class Lcg:
    """Small fixed generator so the scatter is the same everywhere."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0

    def range(self, a, b):
        return a + (b - a) * self.next()


def gradient_rows(draw, y0, y1, stops, x0=0, x1=W):
    """Vertical gradient through (y, colour) stops, in screen units."""
    for Y in range(int(y0 * S), int(y1 * S)):
        y = Y / S
        for (ya, ca), (yb, cb) in zip(stops, stops[1:]):
            if ya <= y <= yb:
                t = (y - ya) / (yb - ya) if yb > ya else 0
                break
        else:
            ca = cb = stops[-1][1] if y > stops[-1][0] else stops[0][1]
            t = 0
        draw.line([(x0 * S, Y), (x1 * S, Y)], fill=mix(ca, cb, t))


def glow(image, cx, cy, radius, colour, strength):
    """Adds a soft radial light."""
    layer = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(layer)
    steps = 40
    for i in range(steps):
        r = radius * (1 - i / steps)
        v = int(255 * strength * (i / steps) ** 2)
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=v)
    layer = layer.filter(ImageFilter.GaussianBlur(radius / 10))
    layer = layer.resize((W * S, H * S), Image.BILINEAR)
    tint = Image.new("RGB", (W * S, H * S), colour)
    image.paste(ImageChops.add(image, ImageChops.multiply(tint, Image.merge("RGB", (layer, layer, layer)))))


def ridge(rng, y_base, amp, step, x0=-40, x1=W + 40):
    pts = []
    x = x0
    h = rng.range(0.3, 1.0)
    while x <= x1:
        target = rng.range(0.0, 1.0)
        h = h * 0.45 + target * 0.55
        pts.append((x, y_base - amp * h))
        x += step * rng.range(0.6, 1.4)
    return pts


def smooth(pts, passes=2):
    for _ in range(passes):
        pts = [pts[0]] + [((a[0] + 2 * b[0] + c[0]) / 4, (a[1] + 2 * b[1] + c[1]) / 4)
                          for a, b, c in zip(pts, pts[1:], pts[2:])] + [pts[-1]]
    return pts


def poly(draw, pts, colour):
    draw.polygon([(x * S, y * S) for x, y in pts], fill=colour)


def line(draw, pts, colour, width):
    draw.line([(x * S, y * S) for x, y in pts], fill=colour, width=max(1, int(round(width * S))), joint="curve")


def disc(draw, cx, cy, r, colour):
    draw.ellipse([(cx - r) * S, (cy - r) * S, (cx + r) * S, (cy + r) * S], fill=colour)


SKY = [(0, (12, 16, 40)), (150, (26, 30, 70)), (300, (70, 52, 104)), (390, (150, 88, 112)), (HORIZON, (228, 140, 108))]
TEXT_AREA = (0, 0, 700, 72)  # top-left corner where the demo writes its three lines


def sky(img, d):
    gradient_rows(d, 0, HORIZON + 2, SKY)
    rng = Lcg(7)
    for _ in range(170):
        x, y = rng.range(0, W), rng.range(0, 330) ** 1.0
        b = rng.next()
        r = 0.45 + 0.9 * b ** 3
        if TEXT_AREA[0] <= x <= TEXT_AREA[2] and y <= TEXT_AREA[3] + 6:
            continue
        fade = max(0.0, 1 - y / 360)
        col = mix(mix((255, 250, 230), (200, 220, 255), rng.next()), SKY[1][1], 1 - fade * (0.35 + 0.65 * b))
        disc(d, x, y, r, col)
        if b > 0.93:
            line(d, [(x - 3.5, y), (x + 3.5, y)], col, 0.4)
            line(d, [(x, y - 3.5), (x, y + 3.5)], col, 0.4)
    # moon with a faint glow
    mx, my, mr = 790, 120, 30
    glow(img, mx, my, 150, (90, 80, 110), 0.55)
    disc(d, mx, my, mr, (250, 242, 214))
    for cx, cy, r in ((-9, -7, 6), (8, 5, 8), (-3, 12, 4), (12, -11, 3.5)):
        disc(d, mx + cx, my + cy, r, (232, 222, 196))


def hills(d):
    rng = Lcg(11)
    far = smooth(ridge(rng, HORIZON - 22, 95, 60), 2)
    poly(d, far + [(W + 40, HORIZON + 2), (-40, HORIZON + 2)], (96, 70, 120))
    # a lighter rim on the far range facing the glow
    line(d, far, (124, 90, 138), 1.0)
    near = smooth(ridge(rng, HORIZON - 4, 55, 42), 2)
    poly(d, near + [(W + 40, HORIZON + 2), (-40, HORIZON + 2)], (66, 50, 94))
    # pine shore along the horizon
    x = -10
    while x < W + 10:
        h = rng.range(10, 30)
        w = h * rng.range(0.35, 0.5)
        base = HORIZON + 3
        poly(d, [(x - w, base), (x, base - h), (x + w, base)], (38, 30, 62))
        x += rng.range(6, 16)
    poly(d, [(-10, HORIZON - 2), (W + 10, HORIZON - 2), (W + 10, HORIZON + 4), (-10, HORIZON + 4)], (38, 30, 62))


def far_lake(img, d):
    gradient_rows(d, HORIZON + 4, DECK_BACK, [(HORIZON + 4, (150, 96, 118)), (DECK_BACK, (44, 40, 80))])
    rng = Lcg(23)
    # glitter under the moon, brightest near the horizon
    for _ in range(90):
        y = rng.range(HORIZON + 5, DECK_BACK - 3)
        depth = (y - HORIZON) / (DECK_BACK - HORIZON)
        x = 790 + rng.range(-1, 1) * (10 + 22 * depth)
        w = rng.range(2, 7) * (0.6 + depth)
        line(d, [(x - w, y), (x + w, y)], mix((240, 214, 196), (120, 96, 130), depth * 0.8), 0.45 + 0.4 * depth)
    for _ in range(70):
        y = rng.range(HORIZON + 6, DECK_BACK - 2)
        x = rng.range(0, W)
        w = rng.range(6, 22)
        line(d, [(x - w, y), (x + w, y)], mix((190, 120, 130), (44, 40, 80), (y - HORIZON) / 70), 0.5)


WOOD = (150, 98, 64)
WOOD_DARK = (92, 58, 44)
WOOD_SEAM = (58, 36, 32)


def plank_rows():
    """Deck seam rows, closer together toward the back (perspective)."""
    rows = []
    n = 7
    for i in range(n + 1):
        t = i / n
        rows.append(DECK_BACK + (DECK_FRONT - DECK_BACK) * (t ** 1.35))
    return rows


def deck(img, d):
    rows = plank_rows()
    rng = Lcg(31)
    vp = (512, 250)  # vanishing point of the boards' end joints
    for i, (ya, yb) in enumerate(zip(rows, rows[1:])):
        depth = (ya - DECK_BACK) / (DECK_FRONT - DECK_BACK)
        base = mix(WOOD_DARK, WOOD, 0.45 + 0.55 * depth)
        tone = mix(base, (120, 84, 60), rng.range(0, 0.25))
        poly(d, [(-2, ya), (W + 2, ya), (W + 2, yb), (-2, yb)], tone)
        # a lighter upper lip on each board
        line(d, [(-2, ya + 1.2), (W + 2, ya + 1.2)], mix(tone, (220, 170, 120), 0.18), 0.8)
        # grain
        for _ in range(26):
            gx = rng.range(0, W)
            gy = rng.range(ya + 2.5, yb - 1.5)
            gw = rng.range(15, 60)
            line(d, [(gx, gy), (gx + gw, gy + rng.range(-0.4, 0.4))], mix(tone, WOOD_SEAM, 0.28), 0.5)
        # end joints, staggered per board, along lines to the vanishing point
        x = rng.range(-150, 0)
        while x < W + 150:
            t0 = (ya - vp[1]) / (DECK_FRONT - vp[1])
            t1 = (yb - vp[1]) / (DECK_FRONT - vp[1])
            xa, xb = vp[0] + (x - vp[0]) * t0, vp[0] + (x - vp[0]) * t1
            line(d, [(xa, ya + 0.5), (xb, yb - 0.5)], WOOD_SEAM, 0.9)
            x += rng.range(190, 300)
            if i % 2:
                x += 40
        line(d, [(-2, yb), (W + 2, yb)], WOOD_SEAM, 1.2)
    # the front beam
    poly(d, [(-2, DECK_FRONT), (W + 2, DECK_FRONT), (W + 2, WATER), (-2, WATER)], (74, 46, 38))
    line(d, [(-2, DECK_FRONT + 1.2), (W + 2, DECK_FRONT + 1.2)], (150, 100, 70), 1.2)
    line(d, [(-2, WATER - 1), (W + 2, WATER - 1)], (40, 24, 24), 1.6)
    for x in range(40, W, 128):
        for dy in (DECK_FRONT + 5, WATER - 6):
            disc(d, x, dy, 1.4, (46, 30, 28))
            disc(d, x - 0.4, dy - 0.4, 0.6, (170, 130, 100))


def posts_and_ropes(img, d):
    xs = [48, LANTERNS[0], 336, 688, LANTERNS[1], 976]
    top = {x: (DECK_BACK - 64 if x in LANTERNS else DECK_BACK - 40) for x in xs}
    # ropes first, sagging between neighbouring posts, behind the posts
    for a, b in zip(xs, xs[1:]):
        if a == 336:
            continue  # the gap in the middle leaves room for the character
        ya, yb = top[a] + 8, top[b] + 8
        pts = []
        for i in range(41):
            t = i / 40
            pts.append((a + (b - a) * t, ya + (yb - ya) * t + 14 * math.sin(math.pi * t)))
        line(d, pts, (46, 34, 40), 2.2)
        line(d, [(x, y - 0.6) for x, y in pts], (140, 110, 96), 0.6)
    for x in xs:
        y0 = top[x]
        poly(d, [(x - 6, y0), (x + 6, y0), (x + 6.5, DECK_BACK + 4), (x - 6.5, DECK_BACK + 4)], (66, 42, 36))
        poly(d, [(x - 6, y0), (x - 2, y0), (x - 2, DECK_BACK + 4), (x - 6.5, DECK_BACK + 4)], (104, 70, 52))
        poly(d, [(x - 7.5, y0 - 4), (x + 7.5, y0 - 4), (x + 6, y0), (x - 6, y0)], (90, 60, 46))
        line(d, [(x - 6.5, DECK_BACK + 4), (x + 6.5, DECK_BACK + 4)], WOOD_SEAM, 1.0)


def light_pool(img, cx, cy, rx, ry, colour, strength):
    """A flattened warm light on the deck."""
    layer = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(layer)
    steps = 30
    for i in range(steps):
        k = 1 - i / steps
        d.ellipse([cx - rx * k, cy - ry * k, cx + rx * k, cy + ry * k], fill=int(255 * strength * (i / steps) ** 1.5))
    layer = layer.filter(ImageFilter.GaussianBlur(8)).resize((W * S, H * S), Image.BILINEAR)
    tint = Image.new("RGB", (W * S, H * S), colour)
    img.paste(ImageChops.add(img, ImageChops.multiply(tint, Image.merge("RGB", (layer, layer, layer)))))


def lanterns(img):
    for x in LANTERNS:
        light_pool(img, x, DECK_BACK + 22, 170, 34, (110, 70, 34), 0.8)
    for x in LANTERNS:
        glow(img, x, DECK_BACK - 82, 190, (120, 76, 30), 0.9)
        glow(img, x, DECK_BACK - 82, 46, (140, 110, 60), 1.0)
    d = ImageDraw.Draw(img)
    for x in LANTERNS:
        y = DECK_BACK - 82
        line(d, [(x, y - 16), (x, y - 12)], (40, 30, 30), 1.2)
        poly(d, [(x - 9, y - 12), (x + 9, y - 12), (x + 5, y - 17), (x - 5, y - 17)], (52, 40, 40))
        poly(d, [(x - 8, y - 12), (x + 8, y - 12), (x + 7, y + 12), (x - 7, y + 12)], (40, 30, 32))
        poly(d, [(x - 6, y - 10), (x + 6, y - 10), (x + 5.2, y + 10), (x - 5.2, y + 10)], (255, 214, 128))
        poly(d, [(x - 2.5, y - 6), (x + 2.5, y - 6), (x + 2, y + 7), (x - 2, y + 7)], (255, 246, 210))
        line(d, [(x, y - 10), (x, y + 10)], (60, 44, 40), 0.9)
        poly(d, [(x - 9, y + 12), (x + 9, y + 12), (x + 9, y + 15), (x - 9, y + 15)], (52, 40, 40))
        line(d, [(x, y + 15), (x, y + 18)], (52, 40, 40), 3)


def near_water(img, d):
    gradient_rows(d, WATER, H, [(WATER, (10, 12, 28)), (H, (4, 6, 16))])
    rng = Lcg(47)
    for _ in range(160):
        y = rng.range(WATER + 4, H - 2)
        x = rng.range(-20, W + 20)
        w = rng.range(10, 60) * (0.6 + (y - WATER) / 200)
        line(d, [(x - w, y), (x + w, y)], mix((26, 30, 60), (10, 12, 28), rng.next() * 0.5), 0.7)
    # the deck's shadow on the water right under the beam
    gradient_rows(d, WATER, WATER + 6, [(WATER, (2, 2, 8)), (WATER + 6, (8, 10, 24))])


def fireflies(img, d):
    rng = Lcg(59)
    for _ in range(18):
        x, y = rng.range(20, W - 20), rng.range(HORIZON - 40, DECK_BACK - 6)
        if 380 < x < 620:
            continue
        disc(d, x, y, 3.0, (90, 80, 40))
        disc(d, x, y, 1.2, (250, 240, 160))


def build():
    img = Image.new("RGB", (W * S, H * S), (0, 0, 0))
    d = ImageDraw.Draw(img)
    sky(img, d)
    d = ImageDraw.Draw(img)
    hills(d)
    far_lake(img, d)
    deck(img, d)
    posts_and_ropes(img, d)
    lanterns(img)
    d = ImageDraw.Draw(img)
    fireflies(img, d)
    near_water(img, d)
    out = img.resize((W, H), Image.BOX)
    save_png(out, os.path.join(ROOT, "data", "Images", "background.png"))
    print(f"background.png: {W} x {H}, deck top y {DECK_BACK}..{DECK_FRONT}, water from y {WATER}")


if __name__ == "__main__":
    build()
