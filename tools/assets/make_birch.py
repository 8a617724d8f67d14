#!/usr/bin/python3
"""Birch: the second rig of the motion file, a birch sapling with a leafy crown,
twig arms and root feet. make_character.py imports it and writes both rigs;
this file only draws Birch's parts and builds its "idle" and "blink".

Units and conventions are those of make_character.py: sheet pixels, x right,
y down, drawn facing left; its feet rest on the same floor line as Kiv's.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kivart import (FRAME_MS, Animation, Blob, Capsule, Ellipse, Part, PartCanvas, Poly, Pose, Rig,  # noqa: E402
                    attach, catmull_rom, darker, lighter, loop_times, mix)

INK = (40, 34, 36)
BARK = (240, 236, 226)
BARK_SH = (204, 198, 190)
BARK_MARK = (52, 46, 48)
LEAF = (150, 196, 70)
LEAF_SH = (104, 152, 52)
LEAF_HI = (198, 224, 110)
TWIG = (120, 92, 70)
EYE_INK = (34, 30, 36)
CHEEK = (238, 170, 150)

GROUND_Y = 172.0
TRUNK_H = 66.0
TRUNK_BASE = (0.0, GROUND_Y - 12.0)
EYES = [(-8.5, -42.0, 3.4, 4.6), (2.5, -42.0, 4.0, 5.0)]  # trunk space: far, near
LID_PIVOT = (-3.0, -49.0)
EYES_BOX = (-17, -53, 12, -34)  # picture bounds of the eyes and of the lids
NEAR_SHOULDER = (4.0, -33.0)
FAR_SHOULDER = (-10.0, -34.0)
NEAR_ROOT = (4.0, 0.0)
FAR_ROOT = (-8.0, -1.0)
OUT_W = 1.2


def ink(c):
    return mix(darker(c, 0.6), INK, 0.4)


def draw_trunk():
    c = PartCanvas(-22, -TRUNK_H - 8, 22, 6)
    trunk = Blob([(-15, 2), (-13, -20), (-12, -45), (-11, -62), (-4, -TRUNK_H - 2), (6, -TRUNK_H - 2), (11, -62),
                  (12, -45), (13, -20), (15, 2), (0, 4)], 10)
    mask = c.mask(trunk)
    c.silhouette([(trunk, BARK)], ink(BARK), OUT_W)
    c.rim(trunk, BARK_SH, -3.0, -1.5, clip=mask)
    for x0, y0, w in ((-9, -12, 7), (3, -24, 8), (-6, -33, 5), (6, -58, 5), (-11, -57, 4), (2, -8, 6), (8, -40, 4)):
        c.stroke([(x0, y0), (x0 + w, y0 + 0.6)], 1.6, BARK_MARK, clip=mask)
    c.fill(Ellipse(-9.5, -34, 2.6, 1.8), CHEEK, clip=mask)
    c.fill(Ellipse(5.5, -34, 2.8, 1.8), CHEEK, clip=mask)
    c.stroke([(-5, -32.5), (-2.5, -30.6), (0.5, -32)], 1.2, EYE_INK, smooth=True)
    return c.finish()


def draw_crown():
    c = PartCanvas(-46, -66, 46, 12)
    blobs = [(-19, -22, 16), (0, -29, 19), (19, -21, 16), (-26, -10, 11), (26, -10, 11), (-9, -9, 13), (10, -10, 13),
             (-9, -44, 13), (11, -43, 12)]
    shapes = [(Ellipse(x, y, r, r * 0.92), LEAF) for x, y, r in blobs]
    union = c.silhouette(shapes, ink(LEAF), OUT_W)
    c.rim(union, LEAF_SH, -4.0, -3.5, clip=union)
    for x, y, r in blobs:
        c.stroke([(x - r * 0.5, y - r * 0.45), (x - r * 0.1, y - r * 0.62)], 1.6, LEAF_HI)
    for x, y in ((-16, -10), (6, -14), (22, -8), (-4, -34), (14, -30)):
        c.stroke([(x, y), (x + 3, y + 2.5)], 1.0, LEAF_SH)
    return c.finish()


def draw_eyes():
    c = PartCanvas(*EYES_BOX)
    for cx, cy, rx, ry in EYES:
        c.fill(Ellipse(cx, cy, rx, ry), EYE_INK)
        c.fill(Ellipse(cx - rx * 0.3, cy - ry * 0.35, rx * 0.36, rx * 0.36), (255, 255, 255))
        c.fill(Ellipse(cx + rx * 0.3, cy + ry * 0.35, rx * 0.15, rx * 0.15), (255, 255, 255))
    return c.finish(trim=False)


def draw_lids():
    lx, ly = LID_PIVOT
    x0, y0, x1, y1 = EYES_BOX
    c = PartCanvas(x0 - lx, y0 - ly, x1 - lx, y1 - ly)
    lashes = []
    for cx, cy, rx, ry in EYES:
        cx, cy = cx - lx, cy - ly
        g = 2.2  # reaches past the eye: eyes and lids are placed on whole pixels separately
        ends = cy + ry * 0.6
        lash = catmull_rom([(cx - rx - g, ends), (cx, cy + ry + 0.8), (cx + rx + g, ends)], 8, closed=False)
        top = [(cx + (rx + g) * math.cos(math.pi + math.pi * i / 16), ends + (ends - cy + ry + g + 1.0) *
                math.sin(math.pi + math.pi * i / 16)) for i in range(17)]
        c.fill(Poly(top + list(reversed(lash))), BARK)
        lashes.append(lash)
    for lash in lashes:
        c.stroke(lash, 1.4, EYE_INK)
    return c.finish(trim=False)


def draw_arm(side):
    col = TWIG if side == "near" else mix(TWIG, (40, 40, 60), 0.25)
    leaf = LEAF if side == "near" else mix(LEAF, (40, 50, 70), 0.25)
    c = PartCanvas(-16, -6, 10, 34)
    twig = Capsule(0, 0, -3, 22, 3.0, 2.0)
    sprig = Capsule(-2, 13, -8, 18, 1.6, 1.2)
    leaves = [Blob([(-3, 21), (-7, 25), (-6, 31), (-1, 27)], 6), Blob([(-8, 18), (-13, 17), (-15, 21), (-10, 21)], 6)]
    shapes = [(twig, col), (sprig, col)] + [(l, leaf) for l in leaves]
    c.silhouette(shapes, ink(col), OUT_W)
    for l in leaves:
        c.rim(l, darker(leaf, 0.2), -1.2, -1.2)
    return c.finish()


def draw_root(side):
    col = BARK if side == "near" else mix(BARK, (60, 60, 90), 0.25)
    c = PartCanvas(-22, -6, 14, 14)
    bottom = 12.0 - OUT_W
    root = Blob([(9, -2), (8, 5), (6, bottom), (-14, bottom), (-19, bottom - 3), (-14, 2), (-2, -2)], 8)
    mask = c.mask(root)
    c.silhouette([(root, col)], ink(BARK), OUT_W)
    c.rim(root, darker(col, 0.15), -2.0, -1.5, clip=mask)
    c.stroke([(-8, 3), (-4, 3.4)], 1.3, BARK_MARK, clip=mask)
    return c.finish()


DRAW_ORDER = ["arm_far", "foot_far", "trunk", "foot_near", "eyes", "eyelids", "crown", "arm_near"]


def parts():
    layout = [
        ("trunk", draw_trunk(), None),
        ("crown", draw_crown(), "trunk"),
        ("eyes", draw_eyes(), "trunk"),
        ("eyelids", draw_lids(), "trunk"),
        ("arm_far", draw_arm("far"), "trunk"),
        ("arm_near", draw_arm("near"), "trunk"),
        ("foot_far", draw_root("far"), "trunk"),
        ("foot_near", draw_root("near"), "trunk"),
    ]
    return [Part(name, pic, pivot, parent) for name, (pic, pivot), parent in layout]


IDLE_FRAMES = 120


def body_pose(t, lid=(1.0, 0.0)):
    ph = 2 * math.pi * t / (IDLE_FRAMES * FRAME_MS)
    squash = math.sin(ph)
    sx, sy = 1.0 - 0.02 * squash, 1.0 + 0.035 * squash
    rot = 0.02 * math.sin(ph)
    base = TRUNK_BASE
    scale = (sx, sy)
    out = {"trunk": Pose(base[0], base[1], rot, sx, sy), "eyes": Pose(base[0], base[1], rot, sx, sy)}
    lp = attach(base, rot, LID_PIVOT, scale)
    out["eyelids"] = Pose(lp[0], lp[1], rot, sx, sy * lid[0], lid[1])
    top = attach(base, rot, (0.0, -TRUNK_H + 4.0), scale)
    out["crown"] = Pose(top[0], top[1], rot + 0.07 * math.sin(ph - 0.9))
    for side, shoulder, wave in (("near", NEAR_SHOULDER, 0.0), ("far", FAR_SHOULDER, 1.3)):
        s = attach(base, rot, shoulder, scale)
        lift = -0.3 if side == "near" else 0.5
        out[f"arm_{side}"] = Pose(s[0], s[1], lift + 0.16 * math.sin(ph + wave))
    for side, root in (("near", NEAR_ROOT), ("far", FAR_ROOT)):
        out[f"foot_{side}"] = Pose(base[0] + root[0], base[1] + root[1], 0.0)
    return out


BLINK_LIDS = [(0, 1.0, 1.0), (100, 1.0, 1.0), (167, 0.5, 1.0), (217, 0.12, 1.0), (250, 0.12, 0.0), (333, 1.0, 0.0)]


def rig():
    idle = Animation("idle", True, [(t, body_pose(t)) for t in loop_times(IDLE_FRAMES, 10)])
    blink = Animation("blink", False, [(t, body_pose(0.0, (sy, a))) for t, sy, a in BLINK_LIDS])
    return Rig("BirchSheet.png", parts(), "trunk", DRAW_ORDER, [idle, blink])
