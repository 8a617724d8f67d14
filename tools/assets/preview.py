#!/usr/bin/python3
"""Previews the demo's character without the demo.

Reads data/Animations/KivBreath1.txt and the sheet it names the way the loader
does (load scale 1.1008), steps the player's clock per update, poses every part
in the rectangle form and draws it as SDL's rotated copy would (straight-alpha
linear filtering, rotation about the pivot, horizontal mirroring), over
data/Images/background.png, then adds the scene's reflection along the bottom.

Writes PNG files to an output folder (default /tmp/kiv-preview):
  scene_start.png    the first frame at the start position, with reflection
  scene_walk.png     a frame after walking left for a while
  idle.png walk_left.png walk_right.png blink.png birch.png
                     contact sheets of poses, enlarged around the character
and prints the walk's foot-slide figures and where the eyes and the whole
character land on screen at the start.

Run: /usr/bin/python3 tools/assets/preview.py [output-folder]
"""

import math
import os
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "data")
LOAD_SCALE = 1.1008
START = (492.0, 354.0)
STEP_MS = 16.666666
WALK_STEP = 3.3 * LOAD_SCALE


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# =============================================================================
# MOTION FILE
# =============================================================================


class MotionPart:

    def __init__(self):
        self.name, self.rect = "", (0, 0, 0, 0)
        self.local = [(0.0, 0.0)] * 4
        self.pivot, self.size = (0.0, 0.0), (0.0, 0.0)


class Group:

    def __init__(self):
        self.part, self.order, self.active = 0, 0, True
        self.scale, self.rot, self.pos, self.alpha = (0.0, 0.0), 0.0, (0.0, 0.0), 0.0
        self.offsets = [(0.0, 0.0)] * 4


class MotionAnimation:

    def __init__(self, name, first, end):
        self.name, self.first, self.end = name, first, end
        self.looping, self.times, self.keys = False, [], []
        self.speed, self.offset = 1.0, (0.0, 0.0)


class Motion:
    """The subset of the loader the preview needs, for well-formed files."""

    def __init__(self, path, scale):
        sx = sy = scale
        lines = open(path).read().split("\n")
        head = lines[0].split(",")
        assert head[0] == "COMBO_FILENAME", head[0]
        self.image = os.path.basename(head[1].replace("\\", "/"))
        self.parts = [MotionPart() for _ in range(int(head[4]))]
        self.animations = []
        self.dictionary = {}
        self.max_rig = 0
        prefix, new_section, offset, section_parts, p = "", False, 0, 0, 0
        anim_name, anim, key, group = "", None, 0, -1
        for line in lines[1:]:
            if "," not in line:
                continue
            f = line.split(",")
            k = f[0]
            if k == "SPRITESHEET_FILENAME":
                prefix = os.path.splitext(os.path.basename(f[1].replace("\\", "/")))[0]
                new_section = True
            elif k == "TOTAL_NUM_PARTS":
                section_parts = int(f[1])
                self.max_rig = max(self.max_rig, section_parts)
            elif k == "PART_INDEX":
                p = int(f[1])
                if new_section:
                    new_section, offset = False, p
            elif k == "PART_NAME":
                self.parts[p].name = f[1]
            elif k == "PART_RECTANGLE":
                r = tuple(int(v) for v in f[1:5])
                self.parts[p].rect = r
                self.parts[p].size = (f32(r[2] * sx), f32(r[3] * sy))
            elif k == "LOCAL_POINTS_M1M2M3M4":
                pts = [(float(f[1 + 2 * i]) * sx, float(f[2 + 2 * i]) * sy) for i in range(4)]
                self.parts[p].local = pts
                self.parts[p].pivot = (-pts[0][0], -pts[0][1])
            elif k == "ANIMATION_NAME":
                anim_name = f[1]
            elif k == "ANIMATION_NUMBER":
                anim = MotionAnimation(anim_name, offset, offset + section_parts)
                self.dictionary.setdefault(prefix + anim_name, len(self.animations))
                self.animations.append(anim)
                key, group = 0, -1
            elif k == "ANIMATION_KEY_COUNT":
                n = int(f[1])
                anim.times = [0] * n
                anim.keys = [[Group() for _ in range(n)] for _ in range(len(self.parts))]
            elif k == "LOOPING":
                anim.looping = True
            elif k == "KEY":
                key, group = int(f[1]), -1
            elif k == "TIME":
                anim.times[key] = int(f[1])
            elif k == "PART":
                group += 1
                g = anim.keys[group][key]
                g.part, g.active = int(f[1]) + offset, True
            elif k == "ORDER":
                anim.keys[group][key].order = int(f[1])
            elif k == "NOT_ACTIVE":
                anim.keys[group][key].active = False
            elif k == "K_SCALE":
                anim.keys[group][key].scale = (float(f[1]), float(f[2]))
            elif k == "K_ROT":
                anim.keys[group][key].rot = float(f[1])
            elif k == "K_POS":
                anim.keys[group][key].pos = (float(f[1]) * sx, float(f[2]) * sy)
            elif k == "K_ALPHA":
                anim.keys[group][key].alpha = float(f[1])
            elif k.startswith("K_VERT_OFF"):
                g = anim.keys[group][key]
                g.offsets = list(g.offsets)
                g.offsets[int(k[-1]) - 1] = (float(f[1]) * sx, float(f[2]) * sy)

    def find(self, prefix, name):
        return self.dictionary[prefix + name]


# =============================================================================
# PLAYER (rectangle form)
# =============================================================================


class Final:

    def __init__(self):
        self.order, self.part, self.alpha, self.hidden = 0, 0, 0.0, True
        self.position, self.scale, self.center, self.rotation = (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), 0.0


def lerp(a, b, t):
    return (b - a) * t + a


class Player:

    def __init__(self, motion, sheet_name):
        self.motion, self.sheet_name = motion, sheet_name
        self.position, self.flip, self.play_speed = START, False, 1.0
        self.finals = [Final() for _ in range(motion.max_rig + 1)]
        self.index, self.finished = 0, False

    def play(self, name, flip):
        self.index = self.motion.find(self.sheet_name, name)
        a = self.motion.animations[self.index]
        self.slots = a.end - a.first
        self.flip, self.key1, self.key2, self.timer = flip, 0, 1, 0.0
        self.finished = False

    def update(self):
        if self.finished:
            return
        a = self.motion.animations[self.index]
        t1, t2 = a.times[self.key1], a.times[self.key2]
        self.timer = f32(f32(f32(self.play_speed * a.speed) * STEP_MS) + self.timer)
        if self.timer > t2:
            self.key1, self.key2 = self.key2, self.key2 + 1
            if self.key2 >= len(a.times):
                if a.looping:
                    self.key1, self.key2, self.timer = 0, 1, 0.0
                else:
                    self.key2 = len(a.times) - 1
                    self.finished = True
            t1, t2 = a.times[self.key1], a.times[self.key2]
        if t1 > self.timer:
            print("Error: somehow timer is less than t1 - check code for bugs")
        span = float(t2 - t1) or 0.0001
        t = (self.timer - t1) / span
        for i in range(self.slots):
            k1, k2, f = a.keys[i][self.key1], a.keys[i][self.key2], self.finals[i]
            f.order = k1.order
            if not k1.active:
                f.hidden = True
                continue
            f.hidden, f.part = False, k1.part
            p = self.motion.parts[f.part]
            f.alpha = lerp(k1.alpha, k2.alpha, t)
            if f.alpha < 0.02:
                f.hidden = True
                continue
            f.alpha = min(f.alpha, 1.0)
            pos = (lerp(k1.pos[0], k2.pos[0], t), lerp(k1.pos[1], k2.pos[1], t))
            r = lerp(k1.rot, k2.rot, t)
            sc = (lerp(k1.scale[0], k2.scale[0], t), lerp(k1.scale[1], k2.scale[1], t))
            if not self.flip:
                pos = (p.local[0][0] * sc[0] + pos[0], p.local[0][1] * sc[1] + pos[1])
                f.center = (p.pivot[0] * sc[0], p.pivot[1] * sc[1])
                f.rotation = r
            else:
                pos = ((-p.local[1][0]) * sc[0] - pos[0], p.local[0][1] * sc[1] + pos[1])
                f.center = (p.local[1][0] * sc[0], p.pivot[1] * sc[1])
                f.rotation = -r
            f.position = (pos[0] + a.offset[0], pos[1] + a.offset[1])
            f.scale = sc

    def draws(self):
        """The draw calls of one frame: (source rect, dest rect, centre,
        degrees, alpha 0..255, flip), back to front."""
        out = []
        for i in range(self.slots):
            f = self.finals[self.finals[i].order]
            if f.hidden:
                continue
            p = self.motion.parts[f.part]
            pos = (f.position[0] + self.position[0], f.position[1] + self.position[1])
            dest = (int(pos[0]), int(pos[1]), int(f32(p.size[0] * f.scale[0])), int(f32(p.size[1] * f.scale[1])))
            center = (int(f.center[0]), int(f.center[1]))
            out.append((p, dest, center, f32(f.rotation * 57.29578), int(f32(f.alpha * 255)) & 255, self.flip))
        return out


# =============================================================================
# RENDERING
# =============================================================================


def copy_ex(target, sheet, src, dest, center, degrees, alpha, flip):
    """SDL_RenderCopyEx with linear filtering, straight alpha, onto an RGBA
    target."""
    sx, sy, sw, sh = src
    dx, dy, dw, dh = dest
    if dw <= 0 or dh <= 0 or alpha == 0:
        return
    th = math.radians(degrees)
    c, s = math.cos(th), math.sin(th)
    cx, cy = dx + center[0], dy + center[1]
    corners = [(dx, dy), (dx + dw, dy), (dx + dw, dy + dh), (dx, dy + dh)]
    rc = [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in corners]
    x0 = max(0, int(math.floor(min(p[0] for p in rc))))
    y0 = max(0, int(math.floor(min(p[1] for p in rc))))
    x1 = min(target.width, int(math.ceil(max(p[0] for p in rc))))
    y1 = min(target.height, int(math.ceil(max(p[1] for p in rc))))
    if x1 <= x0 or y1 <= y0:
        return
    crop = sheet.crop((sx - 1, sy - 1, sx + sw + 1, sy + sh + 1))
    kx, ky = sw / dw, sh / dh
    # output (X, Y) in the box -> screen (X + x0, Y + y0) -> unrotated q -> crop coordinates
    # q.x = c*(X + x0 - cx) + s*(Y + y0 - cy) + cx ; q.y = -s*(X + x0 - cx) + c*(Y + y0 - cy) + cy
    qx = (c, s, c * (x0 - cx) + s * (y0 - cy) + cx - dx)
    qy = (-s, c, -s * (x0 - cx) + c * (y0 - cy) + cy - dy)
    if flip:
        ax = (-kx * qx[0], -kx * qx[1], 1 + sw - kx * qx[2])
    else:
        ax = (kx * qx[0], kx * qx[1], 1 + kx * qx[2])
    ay = (ky * qy[0], ky * qy[1], 1 + ky * qy[2])
    coeffs = ax + ay
    size = (x1 - x0, y1 - y0)
    rgb = crop.convert("RGB").transform(size, Image.AFFINE, coeffs, Image.BILINEAR)
    a = crop.getchannel("A").transform(size, Image.AFFINE, coeffs, Image.BILINEAR)
    inside = Image.new("L", crop.size, 0)
    inside.paste(255, (1, 1, 1 + sw, 1 + sh))
    inside = inside.transform(size, Image.AFFINE, coeffs, Image.NEAREST)
    a = ImageChops.multiply(a, inside)
    if alpha < 255:
        a = a.point(lambda v: v * alpha // 255)
    layer = Image.merge("RGBA", rgb.split() + (a,))
    target.alpha_composite(layer, (x0, y0))


def draw_player(target, sheet, player):
    for p, dest, center, deg, alpha, flip in player.draws():
        copy_ex(target, sheet, p.rect, dest, center, deg, alpha, flip)


def compose(background, sheet, players, wave=1.0, text=True):
    scene = background.copy().convert("RGBA")
    for pl in players:
        draw_player(scene, sheet, pl)
    scene = scene.convert("RGB")
    out = scene.copy()
    height = 768 // 3 + int(f32(15 * wave))
    refl = scene.crop((0, 0, 1024, 576)).transpose(Image.FLIP_TOP_BOTTOM).resize((1104, height), Image.BILINEAR)
    refl = refl.crop((40, 0, 1064, min(height, 192)))
    refl = refl.point(lambda v: v * 180 // 255)
    bottom = ImageChops.add(out.crop((0, 576, 1024, 576 + refl.height)), refl)
    out.paste(bottom, (0, 576))
    if text:
        font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
        if os.path.exists(font_path):
            d = ImageDraw.Draw(out)
            font = ImageFont.truetype(font_path, 13)
            for y, s in ((4, "PURE SDL VERSION"),
                         (30, "Press Q, W to change play speed and use arrows to move. (B to blink)"),
                         (50, "Frames Per Second: 60")):
                d.text((20, y), s, fill=(0, 255, 30), font=font)
    return out


def crop_zoom(image, box, zoom=2):
    c = image.crop(box)
    return c.resize((c.width * zoom, c.height * zoom), Image.NEAREST)


def contact(frames, columns, label=None):
    w, h = frames[0].size
    rows = (len(frames) + columns - 1) // columns
    sheet = Image.new("RGB", (w * columns, h * rows), (0, 0, 0))
    for i, f in enumerate(frames):
        sheet.paste(f, ((i % columns) * w, (i // columns) * h))
    return sheet


# =============================================================================
# CHECKS
# =============================================================================


def part_point(player, name, local):
    """Screen position of a point given in the part's picture units relative to
    its pivot, as the rectangle draw places it."""
    for p, dest, center, deg, alpha, flip in player.draws():
        if p.name != name:
            continue
        f = next(f for f in player.finals[:player.slots] if player.motion.parts[f.part] is p)
        lx, ly = local[0] * LOAD_SCALE * f.scale[0], local[1] * LOAD_SCALE * f.scale[1]
        if flip:
            lx = -lx
        th = math.radians(deg)
        px, py = dest[0] + center[0], dest[1] + center[1]
        return (px + lx * math.cos(th) - ly * math.sin(th), py + lx * math.sin(th) + ly * math.cos(th))
    return None


def slide_report(motion, flip, frames=132):
    """Walks for three strides and follows the heel and toe of each sole.

    A point counts as planted while it is within 1.5 px of its foot's lowest
    line (the whole-pixel placement of a rotated part moves it by up to one). Returns the largest move of a planted point between two frames, the
    largest spread of its x over one uninterrupted planted run (both in
    pixels), and the sole lines."""
    pl = Player(motion, "KivSheet")
    pl.play("walk", flip)
    heel, toe = (8.5, 9.5), (-24.5, 9.5)
    x = START[0]
    track = {"near": [], "far": []}
    for n in range(frames):
        x = f32(x + WALK_STEP) if flip else f32(x - WALK_STEP)
        pl.position = (x, START[1])
        pl.update()
        for side in track:
            track[side].append([part_point(pl, f"foot_{side}", pt) for pt in (heel, toe)])
    step = spread = 0.0
    ground = {}
    for side, pts in track.items():
        ground[side] = max(max(p[0][1], p[1][1]) for p in pts)
        for i in range(2):
            run = []
            for a, b in zip(pts, pts[1:] + [None]):
                if a[i][1] > ground[side] - 1.5:
                    run.append(a[i][0])
                    if b is not None and b[i][1] > ground[side] - 1.5:
                        step = max(step, abs(b[i][0] - a[i][0]))
                        continue
                if len(run) > 1:
                    spread = max(spread, max(run) - min(run))
                run = []
    return step, spread, ground


def eye_change(motion, background, sheet):
    """Screen box of the pixels that differ between the first frame of
    "idle" and a frame of "blink" while B is held."""
    shots = []
    for name in ("idle", "blink"):
        pl = Player(motion, "KivSheet")
        pl.play(name, False)
        pl.update()
        shots.append(compose(background, sheet, [pl], text=False))
    diff = ImageChops.difference(shots[0], shots[1]).crop((0, 0, 1024, 576)).convert("L")
    return diff.point(lambda v: 255 if v > 24 else 0).getbbox()


def bounding_box(player):
    box = [1e9, 1e9, -1e9, -1e9]
    for p, dest, center, deg, alpha, flip in player.draws():
        th = math.radians(deg)
        cx, cy = dest[0] + center[0], dest[1] + center[1]
        for x, y in ((dest[0], dest[1]), (dest[0] + dest[2], dest[1]), (dest[0] + dest[2], dest[1] + dest[3]),
                     (dest[0], dest[1] + dest[3])):
            rx = cx + (x - cx) * math.cos(th) - (y - cy) * math.sin(th)
            ry = cy + (x - cx) * math.sin(th) + (y - cy) * math.cos(th)
            box = [min(box[0], rx), min(box[1], ry), max(box[2], rx), max(box[3], ry)]
    return box


def part_box(player, name):
    for p, dest, center, deg, alpha, flip in player.draws():
        if p.name == name:
            return dest
    return None


# =============================================================================
# MAIN
# =============================================================================


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "/tmp/kiv-preview"
    os.makedirs(out_dir, exist_ok=True)
    motion = Motion(os.path.join(DATA, "Animations", "KivBreath1.txt"), LOAD_SCALE)
    sheet = Image.open(os.path.join(DATA, "Images", motion.image)).convert("RGBA")
    bg_path = os.path.join(DATA, "Images", "background.png")
    background = Image.open(bg_path).convert("RGB") if os.path.exists(bg_path) else Image.new(
        "RGB", (1024, 768), (60, 60, 80))
    # the demo's writes into the other rig's animations
    motion.animations[motion.find("BirchSheet", "idle")].offset = (0.0, 6.0)
    motion.animations[motion.find("BirchSheet", "idle")].speed = 0.6
    motion.animations[motion.find("BirchSheet", "blink")].offset = (1.0, -4.0)
    motion.animations[motion.find("BirchSheet", "blink")].speed = 0.7

    pl = Player(motion, "KivSheet")
    pl.play("idle", False)
    pl.update()
    compose(background, sheet, [pl]).save(os.path.join(out_dir, "scene_start.png"))
    box = bounding_box(pl)
    eyes = part_box(pl, "eyes")
    print(f"start: character box x {box[0]:.0f}..{box[2]:.0f}, y {box[1]:.0f}..{box[3]:.0f}; "
          f"eyes picture {eyes[0]},{eyes[1]} size {eyes[2]}x{eyes[3]}")
    zoom_box = (int(box[0]) - 30, int(box[1]) - 20, int(box[2]) + 30, int(box[3]) + 60)

    def frames_of(name, flip, picks, walk=0.0):
        pl = Player(motion, "KivSheet")
        pl.play(name, flip)
        shots, x = [], START[0]
        for n in range(max(picks) + 1):
            x = f32(x + walk) if flip else f32(x - walk)
            pl.position = (x, START[1])
            pl.update()
            if n in picks:
                scene = compose(background, sheet, [pl], text=False)
                cx = int(x - START[0])
                b = (zoom_box[0] + cx, zoom_box[1], zoom_box[2] + cx, zoom_box[3])
                shots.append(crop_zoom(scene, b))
        return shots

    contact(frames_of("idle", False, [0, 45, 90, 135]), 4).save(os.path.join(out_dir, "idle.png"))
    contact(frames_of("walk", False, list(range(0, 44, 4)), WALK_STEP), 6).save(os.path.join(out_dir, "walk_left.png"))
    contact(frames_of("walk", True, list(range(0, 44, 4)), WALK_STEP), 6).save(os.path.join(out_dir, "walk_right.png"))
    contact(frames_of("blink", False, [0, 4, 7, 9, 11, 13, 15, 19]), 4).save(os.path.join(out_dir, "blink.png"))

    walker = Player(motion, "KivSheet")
    walker.play("walk", False)
    x = START[0]
    for n in range(70):
        x = f32(x - WALK_STEP)
        walker.position = (x, START[1])
        walker.update()
    birch = Player(motion, "BirchSheet")
    birch.position = (760.0, START[1])
    birch.play("idle", False)
    for n in range(30):
        birch.update()
    compose(background, sheet, [walker, birch], wave=math.cos(0.075 * 70)).save(os.path.join(out_dir, "scene_walk.png"))
    shots = []
    for name, n in (("idle", 0), ("idle", 60), ("blink", 1), ("blink", 14)):
        b = Player(motion, "BirchSheet")
        b.position = (512.0, START[1])
        b.play(name, False)
        for _ in range(n + 1):
            b.update()
        scene = compose(background, sheet, [b], text=False)
        shots.append(crop_zoom(scene, (512 - 80, 354 + 20, 512 + 80, 354 + 230)))
    contact(shots, 4).save(os.path.join(out_dir, "birch.png"))

    x0, y0, x1, y1 = eye_change(motion, background, sheet)
    print(f"B changes the scene (above the reflection) in x {x0}..{x1 - 1}, y {y0}..{y1 - 1}")
    for flip in (False, True):
        step, spread, ground = slide_report(motion, flip)
        print(f"walk {'right' if flip else 'left'}: a planted sole point moves at most {step:.2f} px between "
              f"frames and spreads over {spread:.2f} px in one stance; sole lines y {ground['near']:.1f} (near), "
              f"{ground['far']:.1f} (far)")
    print(f"wrote {out_dir}")


if __name__ == "__main__":
    main()
