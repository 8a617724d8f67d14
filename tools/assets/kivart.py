#!/usr/bin/python3
"""Shared pieces of the asset generators.

Index
  DRAWING     shapes drawn at four times the size onto a part canvas, with a
              silhouette outline, cel shading and detail strokes
  SHEET       packing part pictures into one sheet, edge-colour bleeding
  RIG         parts, poses, key frames and the writer of the motion text file

Everything here is deterministic: no clocks, no unseeded randomness, and the
PNG encoder gets the same pixels and options on every run.
"""

import math
import struct
from collections import deque
from fractions import Fraction

from PIL import Image, ImageChops, ImageDraw

SS = 4  # supersampling factor of every drawing canvas


# =============================================================================
# DRAWING
# =============================================================================


def mix(a, b, t):
    """Colour between a and b (t = 0 gives a)."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def darker(c, t):
    return mix(c, (0, 0, 0), t)


def lighter(c, t):
    return mix(c, (255, 255, 255), t)


def catmull_rom(points, samples=10, closed=True):
    """Smooth curve through the points, as a polyline."""
    n = len(points)
    out = []
    count = n if closed else n - 1
    for i in range(count):
        p0 = points[(i - 1) % n] if closed or i > 0 else points[0]
        p1 = points[i]
        p2 = points[(i + 1) % n]
        p3 = points[(i + 2) % n] if closed or i + 2 < n else points[-1]
        for s in range(samples):
            t = s / samples
            t2, t3 = t * t, t * t * t
            out.append(tuple(
                0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * t + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 +
                       (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3) for k in range(2)))
    if not closed:
        out.append(points[-1])
    return out


class Shape:
    """A filled region in part units (pivot at 0,0; y down)."""

    def draw(self, canvas, draw, grow, fill):
        raise NotImplementedError


class Ellipse(Shape):

    def __init__(self, cx, cy, rx, ry=None):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, rx if ry is None else ry

    def draw(self, canvas, draw, grow, fill):
        x0, y0 = canvas.px(self.cx - self.rx - grow, self.cy - self.ry - grow)
        x1, y1 = canvas.px(self.cx + self.rx + grow, self.cy + self.ry + grow)
        draw.ellipse([x0, y0, x1, y1], fill=fill)


class Poly(Shape):
    """Polygon; growing it takes the Minkowski sum with a disc."""

    def __init__(self, points):
        self.points = list(points)

    def draw(self, canvas, draw, grow, fill):
        pts = [canvas.px(x, y) for x, y in self.points]
        draw.polygon(pts, fill=fill)
        if grow > 0:
            w = max(1, int(round(2 * grow * SS)))
            draw.line(pts + [pts[0]], fill=fill, width=w, joint="curve")
            r = grow * SS
            for x, y in pts:
                draw.ellipse([x - r, y - r, x + r, y + r], fill=fill)


class Blob(Poly):
    """Smooth closed outline through control points."""

    def __init__(self, points, samples=12):
        super().__init__(catmull_rom(points, samples))


class Capsule(Shape):
    """Two discs joined by their common tangents (a tapered limb)."""

    def __init__(self, x1, y1, x2, y2, r1, r2=None):
        self.a, self.b = (x1, y1), (x2, y2)
        self.r1, self.r2 = r1, r1 if r2 is None else r2

    def draw(self, canvas, draw, grow, fill):
        (x1, y1), (x2, y2) = self.a, self.b
        r1, r2 = self.r1 + grow, self.r2 + grow
        dx, dy = x2 - x1, y2 - y1
        d = math.hypot(dx, dy)
        for (cx, cy), r in ((self.a, r1), (self.b, r2)):
            Ellipse(cx, cy, r).draw(canvas, draw, 0, fill)
        if d <= abs(r1 - r2):
            return
        ux, uy = dx / d, dy / d
        s = (r1 - r2) / d
        c = math.sqrt(max(0.0, 1 - s * s))
        pts = []
        for sign in (1, -1):
            nx, ny = s * ux - sign * c * uy, s * uy + sign * c * ux
            pts.append((x1 + nx * r1, y1 + ny * r1))
            pts.append((x2 + nx * r2, y2 + ny * r2))
        quad = [pts[0], pts[1], pts[3], pts[2]]
        draw.polygon([canvas.px(x, y) for x, y in quad], fill=fill)


class RoundRect(Shape):

    def __init__(self, x0, y0, x1, y1, r):
        self.box, self.r = (x0, y0, x1, y1), r

    def draw(self, canvas, draw, grow, fill):
        x0, y0, x1, y1 = self.box
        a = canvas.px(x0 - grow, y0 - grow)
        b = canvas.px(x1 + grow, y1 + grow)
        draw.rounded_rectangle([a[0], a[1], b[0], b[1]], radius=(self.r + grow) * SS, fill=fill)


class Union(Shape):

    def __init__(self, *shapes):
        self.shapes = shapes

    def draw(self, canvas, draw, grow, fill):
        for s in self.shapes:
            s.draw(canvas, draw, grow, fill)


class PartCanvas:
    """A part picture drawn at SS times its size around its pivot.

    Units are sheet pixels; (0, 0) is the pivot. The bounds only have to hold
    the drawing: the finished picture is cropped to what was drawn.
    """

    def __init__(self, x0, y0, x1, y1):
        self.x0, self.y0 = int(math.floor(x0)), int(math.floor(y0))
        w = int(math.ceil(x1)) - self.x0
        h = int(math.ceil(y1)) - self.y0
        self.size = (w * SS, h * SS)
        self.image = Image.new("RGBA", self.size, (0, 0, 0, 0))

    def px(self, x, y):
        return ((x - self.x0) * SS, (y - self.y0) * SS)

    def mask(self, shape, grow=0.0):
        m = Image.new("L", self.size, 0)
        shape.draw(self, ImageDraw.Draw(m), grow, 255)
        return m

    def paint(self, colour, mask):
        self.image.paste(tuple(colour) + (255,), (0, 0), mask)

    def silhouette(self, shapes, outline, width=1.25):
        """Outline around the union of the shapes, then their fills in order.

        shapes: list of (shape, colour). Returns the union mask (handy as clip).
        """
        grown = Image.new("L", self.size, 0)
        d = ImageDraw.Draw(grown)
        for shape, _ in shapes:
            shape.draw(self, d, width, 255)
        self.paint(outline, grown)
        union = Image.new("L", self.size, 0)
        du = ImageDraw.Draw(union)
        for shape, colour in shapes:
            m = self.mask(shape)
            self.paint(colour, m)
            shape.draw(self, du, 0, 255)
        return union

    def shifted(self, mask, dx, dy):
        out = Image.new("L", self.size, 0)
        out.paste(mask, (int(round(dx * SS)), int(round(dy * SS))))
        return out

    def rim(self, shape, colour, dx, dy, clip=None):
        """Paints the band of the shape that its copy moved by (dx, dy) leaves
        uncovered: with (dx, dy) pointing at the light this is the shadow side."""
        m = shape if isinstance(shape, Image.Image) else self.mask(shape)
        band = ImageChops.subtract(m, self.shifted(m, dx, dy))
        if clip is not None:
            band = ImageChops.multiply(band, clip)
        self.paint(colour, band)

    def fill(self, shape, colour, clip=None):
        m = self.mask(shape)
        if clip is not None:
            m = ImageChops.multiply(m, clip)
        self.paint(colour, m)

    def stroke(self, points, width, colour, clip=None, smooth=False):
        """Polyline with round joints and caps; width in units."""
        if smooth and len(points) > 2:
            points = catmull_rom(points, 8, closed=False)
        layer = Image.new("L", self.size, 0)
        d = ImageDraw.Draw(layer)
        pts = [self.px(x, y) for x, y in points]
        w = max(1, int(round(width * SS)))
        if len(pts) > 1:
            d.line(pts, fill=255, width=w, joint="curve")
        r = width * SS / 2
        for x, y in (pts[0], pts[-1]):
            d.ellipse([x - r, y - r, x + r, y + r], fill=255)
        if clip is not None:
            layer = ImageChops.multiply(layer, clip)
        self.paint(colour, layer)

    def finish(self, trim=True):
        """Reduces the drawing to sheet size and crops it to its content plus
        one fully transparent pixel all round (trim=False keeps the canvas
        bounds, for pictures that must line up with another one).

        Returns (picture, pivot) with the pivot measured from the picture's
        top-left corner, in sheet pixels.
        """
        small = self.image.resize((self.size[0] // SS, self.size[1] // SS), Image.BOX)
        box = small.getchannel("A").getbbox()
        if box is None:
            raise ValueError("empty part picture")
        if not trim:
            w, h = small.size
            if box[0] < 1 or box[1] < 1 or box[2] > w - 1 or box[3] > h - 1:
                raise ValueError("drawing touches the canvas edge")
            return small, (-self.x0, -self.y0)
        l, t, r, b = box
        l, t, r, b = l - 1, t - 1, r + 1, b + 1
        pic = Image.new("RGBA", (r - l, b - t), (0, 0, 0, 0))
        pic.paste(small.crop((max(l, 0), max(t, 0), r, b)), (max(l, 0) - l, max(t, 0) - t))
        return pic, (-self.x0 - l, -self.y0 - t)


# =============================================================================
# SHEET
# =============================================================================


def pack(pictures, width, gutter=2):
    """Shelf packing, tallest first. pictures: dict name -> Image.

    Returns (positions dict name -> (x, y), height). Ties are broken by name so
    the layout never depends on dictionary order.
    """
    order = sorted(pictures, key=lambda n: (-pictures[n].height, -pictures[n].width, n))
    x = y = gutter
    shelf = 0
    pos = {}
    for name in order:
        w, h = pictures[name].size
        if x + w + gutter > width:
            x, y = gutter, y + shelf + gutter
            shelf = 0
        pos[name] = (x, y)
        x += w + gutter
        shelf = max(shelf, h)
    return pos, y + shelf + gutter


def bleed_edges(image):
    """Gives every fully transparent pixel the colour of the nearest drawn one
    (breadth-first over 4-neighbours), so linear filtering at a part's edge
    mixes in its own outline colour instead of black."""
    w, h = image.size
    px = image.load()
    seen = bytearray(w * h)
    queue = deque()
    for y in range(h):
        for x in range(w):
            if px[x, y][3] > 0:
                seen[y * w + x] = 1
                queue.append((x, y))
    while queue:
        x, y = queue.popleft()
        r, g, b, _ = px[x, y]
        for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if 0 <= nx < w and 0 <= ny < h and not seen[ny * w + nx]:
                seen[ny * w + nx] = 1
                px[nx, ny] = (r, g, b, 0)
                queue.append((nx, ny))
    return image


def remove_colour_key(image):
    """The loader turns opaque pure cyan transparent; nudge any such pixel."""
    px = image.load()
    w, h = image.size
    for y in range(h):
        for x in range(w):
            if px[x, y] == (0, 255, 255, 255):
                px[x, y] = (0, 254, 255, 255)


def save_png(image, path):
    image.save(path, "PNG", optimize=False, compress_level=9)


# =============================================================================
# RIG
# =============================================================================


class Part:
    """One body part: its picture, the pivot inside it and its parent."""

    def __init__(self, name, picture, pivot, parent):
        self.name, self.picture, self.pivot, self.parent = name, picture, pivot, parent
        self.rect = None  # (x, y, w, h) in the sheet, set by packing

    def local_points(self):
        w, h = self.picture.size
        px, py = self.pivot
        return [(-px, -py), (w - px, -py), (w - px, h - py), (-px, h - py)]


class Pose:
    """One part in one key: pivot position, rotation, scale, opacity and the
    four corner offsets, all at load scale 1."""

    def __init__(self, x, y, rot=0.0, sx=1.0, sy=1.0, alpha=1.0, offsets=None):
        self.x, self.y, self.rot, self.sx, self.sy, self.alpha = x, y, rot, sx, sy, alpha
        self.offsets = offsets or [(0.0, 0.0)] * 4


class Animation:

    def __init__(self, name, looping, keys):
        self.name, self.looping = name, looping
        self.keys = keys  # list of (time_ms, {part_name: Pose})


class Rig:

    def __init__(self, sheet_name, parts, root, draw_order, animations):
        self.sheet_name = sheet_name
        self.parts = parts
        self.root = root
        self.draw_order = draw_order  # part names, back to front
        self.animations = animations

    def index(self, name):
        return [p.name for p in self.parts].index(name)


def num(v, digits=4):
    s = f"{v:.{digits}f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


# --- single-precision numbers as the loader reads them and the writer writes them

def _float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def _next32(value, toward):
    """The float32 next to value in the direction of toward (both float32)."""
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    if value == 0.0:
        bits = 0x80000001 if toward < 0 else 0x00000001
    elif (toward > value) == (value > 0):
        bits += 1
    else:
        bits -= 1
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def read_float32(text):
    """The float32 that the string-to-float conversion gives for a decimal:
    the nearest one, ties to the even significand (Python's float() rounds
    to double first, which can land one float32 off)."""
    exact = Fraction(text)
    if exact == 0:
        return -0.0 if text.lstrip().startswith("-") else 0.0
    guess = _float32(float(exact))
    best = None
    for candidate in (_next32(guess, -math.inf), guess, _next32(guess, math.inf)):
        distance = abs(Fraction(candidate) - exact)
        even = struct.unpack("<I", struct.pack("<f", candidate))[0] % 2 == 0
        key = (distance, not even)
        if best is None or key < best[0]:
            best = (key, candidate)
    return best[1]


def float32_text(value):
    """The shortest decimal text that reads back to the same float32, in the
    layout of C++'s std::to_chars: the digits nearest the value among the
    shortest that read back, written fixed or with an exponent, whichever is
    shorter (fixed on a tie); -0 stays -0."""
    value = _float32(value)
    if value == 0.0:
        return "-0" if math.copysign(1.0, value) < 0 else "0"
    sign = "-" if value < 0 else ""
    magnitude = abs(value)
    exact = Fraction(magnitude)
    for precision in range(1, 10):
        mantissa, exponent = f"{magnitude:.{precision - 1}e}".split("e")
        digits = int(mantissa.replace(".", ""))
        power = int(exponent) - (precision - 1)  # value ~ digits * 10**power
        found = []
        for d in (digits - 1, digits, digits + 1):
            if d <= 0:
                continue
            text = f"{d}e{power}"
            if read_float32(text) == magnitude:
                found.append((abs(Fraction(d) * Fraction(10) ** power - exact), d % 2, d))
        if found:
            d = min(found)[2]
            break
    text = str(d).rstrip("0")
    power += len(str(d)) - len(text)
    # text * 10**power; the point sits after the first digit at exponent e.
    e = power + len(text) - 1
    scientific = text[0] + ("." + text[1:] if len(text) > 1 else "") + \
        ("e+" if e >= 0 else "e-") + f"{abs(e):02d}"
    if power >= 0:
        fixed = text + "0" * power
    elif -power < len(text):
        fixed = text[:power] + "." + text[power:]
    else:
        fixed = "0." + "0" * (-power - len(text)) + text
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


def file_number(v, digits=4):
    """A length, angle or factor as the canonical file holds it: rounded to
    `digits` decimals (the precision of the generators), read as the loader
    reads it and written back as its shortest text."""
    return float32_text(read_float32(num(v, digits)))


def check_rig(rig):
    names = [p.name for p in rig.parts]
    assert sorted(rig.draw_order) == sorted(names), rig.sheet_name
    for part in rig.parts:
        assert part.parent is None or part.parent in names, part.name
    assert rig.parts[rig.index(rig.root)].parent is None, rig.root
    for anim in rig.animations:
        times = [t for t, _ in anim.keys]
        assert len(times) >= 2 and times[0] == 0, anim.name
        assert all(b > a for a, b in zip(times, times[1:])), anim.name
        for _, poses in anim.keys:
            assert sorted(poses) == sorted(names), anim.name


def write_motion(path, image_name, image_size, rigs):
    """Writes a combined motion file, one section per rig sharing one image,
    in the canonical form that `kivmotion fmt` gives a file: a rerun of fmt
    changes no byte. The root of each rig has no parent (-1)."""
    total_parts = sum(len(r.parts) for r in rigs)
    total_anims = sum(len(r.animations) for r in rigs)
    out = [f"COMBO_FILENAME,{image_name},,,{total_parts},{total_anims}"]
    first = 0
    number = 0
    for rig in rigs:
        check_rig(rig)
        out.append(f"SPRITESHEET_FILENAME,{rig.sheet_name}")
        out.append(f"TOTAL_NUM_PARTS,{len(rig.parts)}")
        out.append(f"ROOT_INDEX,{rig.index(rig.root)}")
        out.append(f"TOTAL_NUM_ANIMATIONS,{len(rig.animations)}")
        for i, part in enumerate(rig.parts):
            x, y, w, h = part.rect
            corners = [read_float32(num(v)) for pt in part.local_points() for v in pt]
            pts = ",".join(float32_text(v) for v in corners)
            pivot = ",".join(float32_text(-v) for v in corners[:2])
            parent = rig.index(part.parent) if part.parent else -1
            out += [f"PART_INDEX,{first + i}", f"PART_NAME,{part.name}", f"PART_RECTANGLE,{x},{y},{w},{h}",
                    f"LOCAL_POINTS_M1M2M3M4,{pts}", f"PART_PIVOT,{pivot}", f"PART_PARENT,{parent}"]
        order = [rig.index(n) for n in rig.draw_order]
        for anim in rig.animations:
            out += [f"ANIMATION_NAME,{anim.name}", f"ANIMATION_NUMBER,{number}",
                    f"ANIMATION_KEY_COUNT,{len(anim.keys)}"]
            number += 1
            if anim.looping:
                out.append("LOOPING,")
            for k, (time, poses) in enumerate(anim.keys):
                out += [f"KEY,{k}", f"TIME,{time}"]
                for g, part in enumerate(rig.parts):
                    p = poses[part.name]
                    out += [f"PART,{g}", f"ORDER,{order[g]}", f"K_SCALE,{file_number(p.sx)},{file_number(p.sy)}",
                            f"K_ROT,{file_number(p.rot, 5)}", f"K_POS,{file_number(p.x)},{file_number(p.y)}",
                            f"K_ALPHA,{file_number(p.alpha)}"]
                    offsets = [(file_number(ox), file_number(oy)) for ox, oy in p.offsets]
                    # Corner offsets only where one is other than +0.
                    if any(v != "0" for pair in offsets for v in pair):
                        for n, (ox, oy) in enumerate(offsets, 1):
                            out.append(f"K_VERT_OFF{n},{ox},{oy}")
        first += len(rig.parts)
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


# --- kinematics helpers shared by the rigs -----------------------------------


def rotate(x, y, r):
    """Turns (x, y) by r radians, clockwise on screen (y down)."""
    c, s = math.cos(r), math.sin(r)
    return (x * c - y * s, x * s + y * c)


def attach(base, rot, local, scale=(1.0, 1.0)):
    """Where a point given in a parent's picture space lands."""
    lx, ly = rotate(local[0] * scale[0], local[1] * scale[1], rot)
    return (base[0] + lx, base[1] + ly)


def two_bone(hip, ankle, upper, lower, bend_sign=-1.0):
    """Angles of a two-segment limb (segments point down at rotation 0) whose
    end reaches `ankle`; the middle joint bends toward x * bend_sign.

    Returns (upper_rot, lower_rot, knee_point, reach_ratio).
    """
    dx, dy = ankle[0] - hip[0], ankle[1] - hip[1]
    d = math.hypot(dx, dy)
    ratio = d / (upper + lower)
    d = min(d, (upper + lower) * 0.9999)
    # angle of hip->ankle measured like a part rotation: (0, d) turned by a
    base = math.atan2(-dx, dy)
    cos_h = (upper * upper + d * d - lower * lower) / (2 * upper * d)
    h = math.acos(max(-1.0, min(1.0, cos_h)))
    # a positive part rotation swings the far end toward -x
    ru = base - bend_sign * h
    knee = attach(hip, ru, (0, upper))
    rl = math.atan2(-(ankle[0] - knee[0]), ankle[1] - knee[1])
    return ru, rl, knee, ratio


FRAME_MS = 1000.0 / 60.0


def loop_times(period_frames, step_frames):
    """Key times of a looping animation that repeats every period_frames
    updates: one key every step_frames, the last one a millisecond before the
    period ends so the player wraps on the update that completes it."""
    times = []
    f = 0
    while f < period_frames:
        times.append(int(round(f * FRAME_MS)))
        f += step_frames
    times.append(int(round(period_frames * FRAME_MS)) - 1)
    return times
