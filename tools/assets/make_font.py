#!/usr/bin/python3
"""Writes data/Images/FontTexture.png, the image BitmapFont cuts its glyphs from.

The glyphs of character codes 32 (space) to 127 are rendered from DejaVu Sans
Mono Bold (Debian's fonts-dejavu-core) as white ink with a dark outline, so
that the text colour the demo modulates the texture with shows on the fill and
the outline keeps the text readable over a light background.

Layout, as BitmapFont::build scans it:
- The background is opaque cyan. Loading turns it into transparent cyan, and
  the scan takes pixel (0, 0) as the background colour; no glyph pixel can come
  within 2 of it, since every glyph pixel is a grey (red = green = blue).
- Cells of 16 glyphs make a band. A cell is BOX_WIDTH + 3 columns by
  FONT_HEIGHT + 1 rows, one background column separates the cells and one
  background line the bands, so the bands repeat every FONT_HEIGHT + 2 rows
  and the first cell covers column 3 from row 1 down to the line under the
  first band (row FONT_HEIGHT + 2).
- Each cell holds its glyph box (the cell less one column and row on the left
  and the top and two on the right and the bottom). Every cell pixel without
  ink is transparent white, which differs from the background in red: the scan
  sees the whole cell, the renderer draws nothing there, and filtering at a
  glyph's edge blends towards white rather than towards a dark fringe.
- All glyphs share one baseline and are centred in boxes of the same size, so
  the monospaced pen of BitmapFont lines them up. Code 127 is drawn as a house
  symbol, the usual picture for that code.

At the demo's scale 0.64 a box is drawn 13 x 19 pixels with a pen advance of
about 10 pixels, so lines 20 pixels apart do not overlap.

The output depends only on this script, the font file and Pillow: running it
again writes the same bytes.

Usage: /usr/bin/python3 tools/assets/make_font.py [--output PATH]
"""

import argparse
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
FONT_SIZE = 24  # pixels per em

FIRST_CODE = 32
LAST_CODE = 127
CELLS_PER_BAND = 16

BOX_WIDTH = 21  # glyph box, pixels
FONT_HEIGHT = 33  # what the scan measures; the glyph box is FONT_HEIGHT - 2 rows
BOX_HEIGHT = FONT_HEIGHT - 2
BASELINE = 23  # row of the baseline inside the glyph box

OUTLINE_RADIUS = 2.0  # pixels around the ink
OUTLINE_OPACITY = 0.85

BACKGROUND = (0, 255, 255, 255)  # opaque cyan, made transparent on loading
CLEAR = (255, 255, 255, 0)  # cell pixels without ink

CELL_WIDTH = BOX_WIDTH + 3
CELL_HEIGHT = FONT_HEIGHT + 1
BAND_STEP = FONT_HEIGHT + 2
BAND_COUNT = (LAST_CODE - FIRST_CODE + CELLS_PER_BAND) // CELLS_PER_BAND
IMAGE_WIDTH = 1 + CELLS_PER_BAND * (CELL_WIDTH + 1)
IMAGE_HEIGHT = BAND_COUNT * BAND_STEP + 1

DEFAULT_OUTPUT = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "Images", "FontTexture.png")


def glyph_text(code):
    """The text drawn for a character code; 127 has no glyph of its own."""
    return "\u2302" if code == 127 else chr(code)


def ink_mask(font, code):
    """Coverage (0..255) of the glyph in a BOX_WIDTH x BOX_HEIGHT box.

    The glyph is drawn into a larger area first so that ink that would fall
    outside the box (outline included) is found and reported, not cut off.
    """
    margin = 16
    advance = font.getlength(glyph_text(code))
    left = round((BOX_WIDTH - advance) / 2)
    area = Image.new("L", (BOX_WIDTH + 2 * margin, BOX_HEIGHT + 2 * margin), 0)
    ImageDraw.Draw(area).text((margin + left, margin + BASELINE), glyph_text(code), font=font,
                              fill=255, anchor="ls")
    bbox = area.getbbox()
    if bbox is not None:
        reach = math.ceil(OUTLINE_RADIUS)
        inside = (bbox[0] - reach >= margin and bbox[1] - reach >= margin
                  and bbox[2] + reach <= margin + BOX_WIDTH
                  and bbox[3] + reach <= margin + BOX_HEIGHT)
        if not inside:
            sys.exit("make_font.py: glyph %d does not fit its %d x %d box (ink %s)" %
                     (code, BOX_WIDTH, BOX_HEIGHT, bbox))
    return area.crop((margin, margin, margin + BOX_WIDTH, margin + BOX_HEIGHT))


def outline_mask(ink):
    """The ink widened by OUTLINE_RADIUS, with a soft edge one pixel wide."""
    width, height = ink.size
    source = ink.load()
    reach = math.ceil(OUTLINE_RADIUS)
    offsets = []
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            weight = min(1.0, max(0.0, OUTLINE_RADIUS + 0.5 - math.hypot(dx, dy)))
            if weight > 0.0:
                offsets.append((dx, dy, weight))
    result = [[0.0] * width for _ in range(height)]
    for y in range(height):
        row = result[y]
        for x in range(width):
            best = 0.0
            for dx, dy, weight in offsets:
                sx, sy = x + dx, y + dy
                if 0 <= sx < width and 0 <= sy < height:
                    best = max(best, source[sx, sy] * weight)
            row[x] = best / 255.0
    return result


def glyph_pixels(font, code):
    """RGBA rows of one glyph box: white ink over a dark outline."""
    ink = ink_mask(font, code)
    outline = outline_mask(ink)
    source = ink.load()
    rows = []
    for y in range(BOX_HEIGHT):
        row = []
        for x in range(BOX_WIDTH):
            fill = source[x, y] / 255.0
            edge = outline[y][x] * OUTLINE_OPACITY
            alpha = fill + edge * (1.0 - fill)
            if alpha <= 0.0:
                row.append(CLEAR)
                continue
            grey = round(255.0 * fill / alpha)
            row.append((grey, grey, grey, round(255.0 * alpha)))
        rows.append(row)
    return rows


def make_font_image():
    font = ImageFont.truetype(FONT_FILE, FONT_SIZE)
    image = Image.new("RGBA", (IMAGE_WIDTH, IMAGE_HEIGHT), BACKGROUND)
    pixels = image.load()
    for code in range(FIRST_CODE, LAST_CODE + 1):
        index = code - FIRST_CODE
        cell_left = 1 + (index % CELLS_PER_BAND) * (CELL_WIDTH + 1)
        cell_top = 1 + (index // CELLS_PER_BAND) * BAND_STEP
        for y in range(CELL_HEIGHT):
            for x in range(CELL_WIDTH):
                pixels[cell_left + x, cell_top + y] = CLEAR
        for y, row in enumerate(glyph_pixels(font, code)):
            for x, value in enumerate(row):
                pixels[cell_left + 1 + x, cell_top + 1 + y] = value
    return image


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=DEFAULT_OUTPUT, help="PNG file to write")
    args = parser.parse_args()
    output = os.path.normpath(args.output)
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    make_font_image().save(output, format="PNG", optimize=False, compress_level=9)
    print("wrote %s (%d x %d)" % (output, IMAGE_WIDTH, IMAGE_HEIGHT))


if __name__ == "__main__":
    main()
