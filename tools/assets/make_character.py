#!/usr/bin/python3
"""Draws the demo's two characters and writes their motion file.

Outputs (paths relative to the repository root):
  data/Images/CharacterSheet.png      one sheet with the parts of both rigs
  data/Animations/KivBreath1.txt      combined motion file: sections BirchSheet
                                      (idle, blink) and KivSheet (idle, walk, blink)

Kiv is the character the demo shows: a small traveller in a teal jacket and a
mustard scarf, drawn facing left in three-quarter view (the player mirrors it
to face right). Birch is a birch-sapling sprite with a leafy crown.

Units: one unit is one sheet pixel, which is also one file unit: the demo
multiplies every file length by its load scale 1.1008 and draws the sheet
rectangles at that size. Character space has x to the right, y down; Kiv's
soles rest on y = GROUND_Y.

Run: /usr/bin/python3 tools/assets/make_character.py   (from anywhere)
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kivart import (FRAME_MS, Animation, Capsule, Ellipse, Part, PartCanvas, Poly, Pose, Rig,  # noqa: E402
                    RoundRect, Blob, attach, bleed_edges, catmull_rom, darker, lighter, loop_times, mix, pack,
                    remove_colour_key, rotate, save_png, two_bone, write_motion)
from PIL import Image  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHEET_NAME = "CharacterSheet.png"
SHEET_WIDTH = 512

# Walking pace the demo uses: 3.3 file units per update (3.3 x load scale
# pixels on screen), while the clock advances FRAME_MS per update.
WALK_UNITS_PER_FRAME = 3.3

# =============================================================================
# PALETTE
# =============================================================================

INK = (44, 28, 44)  # common dark the outlines lean toward


def ink(c):
    return mix(darker(c, 0.55), INK, 0.45)


def far(c):
    """Colour of a limb on the far side of the body."""
    return mix(c, (36, 40, 70), 0.24)


SKIN = (250, 210, 178)
SKIN_SH = (228, 172, 146)
BLUSH = mix(SKIN, (240, 120, 120), 0.35)
HAIR = (124, 66, 42)
HAIR_SH = (94, 48, 34)
HAIR_HI = (168, 100, 62)
JACKET = (46, 160, 152)
JACKET_SH = (30, 120, 122)
JACKET_HI = (104, 200, 184)
SCARF = (246, 188, 68)
SCARF_SH = (214, 146, 46)
STRIPE = (214, 84, 64)
PANTS = (64, 74, 122)
PANTS_SH = (46, 54, 94)
CUFF = (104, 118, 168)
SHOE = (188, 74, 56)
SHOE_SH = (148, 54, 44)
SOLE = (242, 232, 212)
EYE_INK = (36, 24, 40)
IRIS = (76, 52, 38)

# =============================================================================
# KIV: PART PICTURES
# =============================================================================
# Geometry shared by the pictures and the rig.

THIGH = 40.0  # hip joint to knee joint
SHIN = 39.0  # knee joint to ankle
ANKLE_H = 9.5  # ankle pivot above the bottom of the shoe outline
UPPER_ARM = 23.0
FOREARM = 20.0
GROUND_Y = 172.0
FAR_GROUND_Y = GROUND_Y - 2.0  # the far foot stands a little up the floor

# head space (pivot at the top of the neck)
NEAR_EYE = (-10.0, -25.5, 4.6, 6.2)  # cx, cy, rx, ry
FAR_EYE = (-22.3, -25.5, 3.1, 5.8)
LID_PIVOT = (-16.0, -35.0)  # top edge of the closed lids
EYES_BOX = (-31, -38, 2, -15)  # picture bounds of the eyes and of the lids

# torso space (pivot at the waist)
NEAR_SHOULDER = (3.0, -39.0)
FAR_SHOULDER = (-5.0, -40.0)
NECK = (-3.0, -51.0)
SCARF_KNOT = (9.0, -45.0)
# pelvis space (same pivot as the torso)
NEAR_HIP = (2.5, 4.0)
FAR_HIP = (-3.5, 3.0)

OUT_W = 1.2  # outline width


def draw_head():
    c = PartCanvas(-36, -72, 34, 6)
    face = Blob([(-4, -53), (12, -50), (22, -40), (24, -26), (20, -13), (10, -5), (-4, -2), (-14, -3), (-22, -9),
                 (-27, -19), (-28, -31), (-24, -43), (-15, -51)])
    nose = Ellipse(-27.6, -21.5, 3.4, 3.0)
    top = catmull_rom([(-30, -33), (-28, -44), (-19, -55), (-3, -60), (13, -57), (24, -47), (28.5, -32),
                       (27, -17), (22, -7)], 8, closed=False)
    back = [(17, -9), (14, -18), (13, -30), (9, -37)]
    bangs = [(3, -35), (-2, -42), (-7, -37), (-13, -43), (-18, -37.5), (-23, -42), (-27, -36.5)]
    hair = Poly(top + back + bangs)
    tuft = Poly(catmull_rom([(-6, -58), (-5, -65), (2, -70), (8, -69), (3, -66), (1, -61), (4, -57)], 6,
                            closed=False))
    union = c.silhouette([(face, SKIN), (nose, SKIN), (hair, HAIR), (tuft, HAIR)], ink(HAIR), OUT_W)
    # face shading, away from the light at the upper left
    c.rim(face, SKIN_SH, -3.0, -2.5, clip=union)
    c.fill(Ellipse(-12.5, -15.5, 4.6, 2.6), BLUSH)
    c.fill(Ellipse(-24.5, -15.5, 2.2, 2.2), BLUSH)
    # ear, with its own outline, tucked under the hair
    ear = Ellipse(12.0, -21.0, 4.2, 5.6)
    c.fill(Ellipse(12.0, -21.0, 4.2 + OUT_W, 5.6 + OUT_W), ink(SKIN))
    c.fill(ear, SKIN)
    c.rim(ear, SKIN_SH, -1.6, -1.2)
    c.stroke([(11.0, -24.0), (13.0, -22.5), (12.0, -19.0)], 1.0, SKIN_SH, smooth=True)
    # hair again over the ear top, then its shading and shine
    c.fill(hair, HAIR)
    c.stroke(back, OUT_W, ink(HAIR))
    c.stroke(bangs + [(-30, -33)], OUT_W * 0.9, ink(HAIR))
    c.rim(hair, HAIR_SH, -3.0, -3.0, clip=union)
    c.rim(tuft, HAIR_SH, -1.5, -1.5, clip=union)
    c.stroke([(-21, -50), (-12, -55.5), (-2, -57)], 1.8, HAIR_HI, smooth=True)
    c.stroke([(14, -52), (20, -46)], 1.4, HAIR_HI)
    c.stroke([(8, -44), (14, -38), (17, -28)], 1.0, HAIR_SH, smooth=True)
    # brows, mouth
    c.stroke([(-15, -36.9), (-10, -38.2), (-5.5, -37.2)], 1.5, HAIR_SH, smooth=True)
    c.stroke([(-27.3, -35.9), (-24.3, -37.0), (-21.3, -36.6)], 1.3, HAIR_SH, smooth=True)
    c.stroke([(-21.5, -10.5), (-18.5, -8.4), (-15, -9.2)], 1.3, ink(SKIN), smooth=True)
    c.rim(nose, SKIN_SH, -1.2, -1.2)
    return c.finish()


def eye(c, cx, cy, rx, ry, look=-1.0):
    c.fill(Ellipse(cx, cy, rx + 0.9, ry + 0.9), EYE_INK)
    white = Ellipse(cx, cy, rx, ry)
    clip = c.mask(white)
    c.fill(white, (252, 250, 246))
    ix = cx + look * rx * 0.28
    c.fill(Ellipse(ix, cy + 0.6, rx * 0.78, ry * 0.76), IRIS, clip=clip)
    c.fill(Ellipse(ix, cy + 0.9, rx * 0.42, ry * 0.44), EYE_INK, clip=clip)
    c.fill(Ellipse(ix - rx * 0.28, cy - ry * 0.33, rx * 0.27, rx * 0.27), (255, 255, 255), clip=clip)
    c.fill(Ellipse(ix + rx * 0.3, cy + ry * 0.35, rx * 0.12, rx * 0.12), (255, 255, 255), clip=clip)
    # heavier upper lash line
    pts = [(cx - rx - 0.6, cy - ry * 0.2), (cx - rx * 0.5, cy - ry - 0.5), (cx + rx * 0.5, cy - ry - 0.5),
           (cx + rx + 0.6, cy - ry * 0.2)]
    c.stroke(pts, 1.3, EYE_INK, smooth=True)


def draw_eyes():
    """Both eyes in head space: the picture shares the head's pivot, so it
    follows the head exactly under interpolation. Its top-left corner is the
    eyelids' too (see draw_lids)."""
    c = PartCanvas(*EYES_BOX)
    eye(c, *FAR_EYE)
    eye(c, *NEAR_EYE)
    return c.finish(trim=False)


def lid(c, cx, cy, rx, ry, left, right, top_grow):
    """Skin over one eye, its lower edge the closed lash line: a shallow arc
    low enough that the eye's whole outline lies above it. The lid reaches
    beyond the eye by left/right/top_grow: the eyes and the lids are placed on
    whole pixels separately, so they can land a pixel apart."""
    ends = cy + 0.75 * ry
    x0, x1 = cx - rx - left, cx + rx + right
    lash = catmull_rom([(x0, ends), (cx - rx * 0.45, cy + ry + 0.75), (cx + rx * 0.45, cy + ry + 0.75), (x1, ends)], 8,
                       closed=False)
    top = []
    mid, half = (x0 + x1) / 2, (x1 - x0) / 2
    for i in range(25):
        a = math.pi + math.pi * i / 24
        top.append((mid + half * math.cos(a), ends + (ends - cy + ry + top_grow) * math.sin(a)))
    return Poly(top + list(reversed(lash))), lash, (x1 + 1.0, ends - 1.6)


def draw_lids():
    """Closed eyelids; the pivot is their top edge so a vertical scale below 1
    lowers them only part of the way."""
    x0, y0, x1, y1 = EYES_BOX
    c = PartCanvas(x0 - LID_PIVOT[0], y0 - LID_PIVOT[1], x1 - LID_PIVOT[0], y1 - LID_PIVOT[1])
    fx, fy, frx, fry = FAR_EYE
    nx, ny, nrx, nry = NEAR_EYE
    fx, fy, nx, ny = fx - LID_PIVOT[0], fy - LID_PIVOT[1], nx - LID_PIVOT[0], ny - LID_PIVOT[1]
    lids = [lid(c, fx, fy, frx, fry, 2.3, 2.4, 3.6), lid(c, nx, ny, nrx, nry, 2.6, 3.2, 3.8)]
    # one piece of skin over both eyes, so no edge runs between them
    bridge = Poly([(fx, fy - fry - 3.0), (nx, ny - nry - 3.0), (nx, ny + 0.6 * nry), (fx, fy + 0.6 * fry)])
    c.fill(bridge, SKIN)
    for shape, lash, flick in lids:
        c.fill(shape, SKIN)
    for shape, lash, flick in lids:
        c.stroke(lash, 1.4, EYE_INK)
        c.stroke([lash[-1], flick], 1.0, EYE_INK)
    # same bounds as the eyes' picture, so that with the head upright both
    # land on the same whole pixels
    return c.finish(trim=False)


def draw_torso():
    c = PartCanvas(-24, -62, 24, 10)
    neck = Capsule(-3, -45, -3, -56, 5.5)
    body = Blob([(-16, 5), (-17.5, -10), (-16.5, -28), (-13, -40), (-5, -46), (6, -46.5), (13, -41), (15.5, -28),
                 (14.5, -10), (15.5, 5), (0, 6.5)])
    wrap = Blob([(-15, -46), (-9, -51), (2, -52), (11, -49), (14, -44), (8, -40), (-2, -39.5), (-12, -41)])
    union = c.silhouette([(neck, SKIN), (body, JACKET), (wrap, SCARF)], ink(JACKET), OUT_W)
    c.rim(neck, SKIN_SH, -2, 0)
    body_mask = c.mask(body)
    c.rim(body, JACKET_SH, -3.5, -2.0, clip=union)
    c.rim(body, JACKET_HI, 2.0, 1.5, clip=body_mask)
    c.fill(RoundRect(-20, -1, 20, 8, 2), JACKET_SH, clip=body_mask)
    c.stroke([(-16.5, -1), (15, -1)], 0.9, ink(JACKET), clip=body_mask)
    c.stroke([(-9, -39), (-11, -20), (-11, 4)], 1.0, ink(JACKET), clip=body_mask, smooth=True)
    c.stroke([(-3, -14), (6, -14)], 0.9, ink(JACKET), clip=body_mask)
    c.fill(Ellipse(-13.5, -30, 1.3, 1.3), lighter(JACKET, 0.5), clip=body_mask)
    wrap_mask = c.mask(wrap)
    c.rim(wrap, SCARF_SH, -2.5, -2.0, clip=wrap_mask)
    c.stroke([(-5, -51), (-7, -41)], 1.6, STRIPE, clip=wrap_mask)
    c.stroke([(4, -52), (3, -40)], 1.6, STRIPE, clip=wrap_mask)
    c.stroke([(-15, -46), (-9, -51), (2, -52), (11, -49), (14, -44)], OUT_W, ink(SCARF), smooth=True)
    c.fill(Ellipse(SCARF_KNOT[0], SCARF_KNOT[1], 4.2 + OUT_W, 3.8 + OUT_W), ink(SCARF))
    c.fill(Ellipse(SCARF_KNOT[0], SCARF_KNOT[1], 4.2, 3.8), SCARF)
    c.rim(Ellipse(SCARF_KNOT[0], SCARF_KNOT[1], 4.2, 3.8), SCARF_SH, -1.5, -1.5)
    return c.finish()


def draw_pelvis():
    c = PartCanvas(-20, -8, 20, 20)
    seat = Blob([(-15, -3), (15, -3), (15.5, 8), (9, 15), (-9, 15), (-15.5, 8)])
    c.silhouette([(seat, PANTS)], ink(PANTS), OUT_W)
    c.rim(seat, PANTS_SH, -3, -2)
    return c.finish()


def draw_scarf_tail():
    c = PartCanvas(-8, -6, 14, 32)
    tail = Poly(catmull_rom([(-3.5, -2.5), (4, -3), (6.5, 10), (8.5, 23)], 6, closed=False) +
                [(7.5, 25.5), (6, 23.5), (4.5, 26), (3, 24), (1.5, 26.5), (0.5, 24)] +
                catmull_rom([(0.5, 24), (-0.5, 11), (-3.5, -2.5)], 6, closed=False))
    union = c.silhouette([(tail, SCARF)], ink(SCARF), OUT_W)
    c.rim(tail, SCARF_SH, -2.2, -1.0, clip=union)
    for y in (6, 15):
        c.stroke([(-4, y - 1.5), (12, y + 0.5)], 2.0, STRIPE, clip=c.mask(tail))
    return c.finish()


def limb(col, length, r_top, r_bottom, extra=()):
    """A tapered limb segment pointing down from its pivot, outlined and shaded
    on the side away from the light; extra: more (shape, colour) pairs that
    share its outline. Returns the canvas for the details."""
    pad = r_top + 4
    c = PartCanvas(-pad, -pad, pad, length + pad)
    segment = Capsule(0, 0, 0, length, r_top, r_bottom)
    union = c.silhouette([(segment, col)] + list(extra), ink(col), OUT_W)
    c.rim(segment, darker(col, 0.22), -2.4, -1.0, clip=c.mask(segment))
    c.union = union
    return c


def draw_upper_arm(side):
    col = JACKET if side == "near" else far(JACKET)
    c = limb(col, UPPER_ARM, 6.6, 5.6)
    c.rim(Capsule(0, 0, 0, UPPER_ARM, 6.6, 5.6), lighter(col, 0.22), 1.4, 0.5, clip=c.union)
    return c.finish()


def draw_forearm(side):
    col = JACKET if side == "near" else far(JACKET)
    knit = lighter(col, 0.18)
    c = limb(col, FOREARM, 5.6, 4.9, [(RoundRect(-5.9, FOREARM - 5, 5.9, FOREARM + 2.2, 2.4), knit)])
    c.stroke([(-5.5, FOREARM - 5), (5.5, FOREARM - 5)], 0.9, ink(col))
    for x in (-3, 0, 3):
        c.stroke([(x, FOREARM - 3.6), (x, FOREARM + 1)], 0.6, darker(knit, 0.15))
    return c.finish()


def draw_hand(side):
    col = SKIN if side == "near" else far(SKIN)
    c = PartCanvas(-10, -6, 8, 16)
    palm = Ellipse(-0.3, 6.0, 5.0, 6.0)
    thumb = Ellipse(-4.6, 3.8, 2.4, 3.3)
    union = c.silhouette([(palm, col), (thumb, col)], ink(SKIN), OUT_W)
    c.rim(palm, darker(col, 0.12), -2.0, -1.5, clip=union)
    c.stroke([(-2.6, 5.5), (-2.2, 9.5)], 0.7, darker(col, 0.25))
    return c.finish()


def draw_thigh(side):
    col = PANTS if side == "near" else far(PANTS)
    c = limb(col, THIGH, 8.2, 7.2)
    c.stroke([(-4.5, THIGH - 8), (-1, THIGH - 5)], 0.8, darker(col, 0.3))
    return c.finish()


def draw_shin(side):
    col = PANTS if side == "near" else far(PANTS)
    cuff_col = CUFF if side == "near" else far(CUFF)
    cuff = RoundRect(-7.8, SHIN - 8.5, 7.8, SHIN + 0.5, 3.0)
    c = limb(col, SHIN - 4, 7.2, 6.4, [(cuff, cuff_col)])
    c.rim(cuff, darker(cuff_col, 0.18), -2.0, -1.0, clip=c.union)
    c.stroke([(-7.4, SHIN - 8.5), (7.4, SHIN - 8.5)], 0.9, ink(col))
    c.stroke([(-7, SHIN - 4), (7, SHIN - 4)], 0.7, darker(cuff_col, 0.25))
    return c.finish()


TOE_TIP = (-24.5, ANKLE_H)  # foot space: front and back of the sole line
HEEL = (8.5, ANKLE_H)


def draw_foot(side):
    col = SHOE if side == "near" else far(SHOE)
    sole_col = SOLE if side == "near" else far(SOLE)
    c = PartCanvas(-30, -10, 14, 14)
    bottom = ANKLE_H - OUT_W
    shoe = Blob([(8.2, -2), (8.6, 4), (7, bottom), (-20, bottom), (-23.6, bottom - 2.2), (-22.5, 0.5), (-14, -2.5),
                 (-5, -5.5), (4.5, -6)], 10)
    sole = RoundRect(-26, bottom - 2.6, 11, bottom + 2, 1.0)
    union = c.silhouette([(shoe, col)], ink(col), OUT_W)
    shoe_mask = c.mask(shoe)
    c.rim(shoe, darker(col, 0.2), -2.5, -1.5, clip=shoe_mask)
    c.fill(sole, sole_col, clip=shoe_mask)
    c.stroke([(-24.5, bottom - 2.6), (9.5, bottom - 2.6)], 0.8, ink(col), clip=shoe_mask)
    c.stroke([(-13, -1.5), (-9, -4)], 1.0, lighter(col, 0.6))
    c.stroke([(-9.5, -0.5), (-5.5, -3.6)], 1.0, lighter(col, 0.6))
    c.fill(Ellipse(-17, -0.6, 3.0, 1.2), lighter(col, 0.25), clip=shoe_mask)
    del union
    return c.finish()


def kiv_parts():
    layout = [
        # The pelvis is the rig's root; the torso hangs from it.
        ("torso", draw_torso(), "pelvis"),
        ("pelvis", draw_pelvis(), None),
        ("head", draw_head(), "torso"),
        ("eyes", draw_eyes(), "head"),
        ("eyelids", draw_lids(), "head"),
        ("scarf_tail", draw_scarf_tail(), "torso"),
    ]
    for side in ("far", "near"):
        layout += [
            (f"upper_arm_{side}", draw_upper_arm(side), "torso"),
            (f"forearm_{side}", draw_forearm(side), f"upper_arm_{side}"),
            (f"hand_{side}", draw_hand(side), f"forearm_{side}"),
            (f"thigh_{side}", draw_thigh(side), "pelvis"),
            (f"shin_{side}", draw_shin(side), f"thigh_{side}"),
            (f"foot_{side}", draw_foot(side), f"shin_{side}"),
        ]
    return [Part(name, pic, pivot, parent) for name, (pic, pivot), parent in layout]


KIV_DRAW_ORDER = [
    "scarf_tail",
    "hand_far", "forearm_far", "upper_arm_far",
    "foot_far", "shin_far", "thigh_far",
    "pelvis",
    "foot_near", "shin_near", "thigh_near",
    "torso", "head", "eyes", "eyelids",
    "hand_near", "forearm_near", "upper_arm_near",
]

# =============================================================================
# KIV: POSES
# =============================================================================


class Body:
    """The skeleton's free values for one instant; pose() turns them into
    one Pose per part by forward kinematics."""

    def __init__(self):
        self.waist = (0.0, GROUND_Y - ANKLE_H - 81.0)
        self.pelvis_rot = 0.0
        self.torso_rot = -0.02
        self.torso_sy = 1.0
        self.chest = 0.0  # 0..1, corner offsets of a full breath
        self.head_rot = 0.0
        self.scarf_rot = 0.06
        self.arms = {"near": (0.10, 0.18, 0.08), "far": (-0.08, 0.22, 0.1)}  # upper, elbow bend, wrist
        self.ankles = {"near": ((4.0, GROUND_Y - ANKLE_H), 0.0), "far": ((-9.0, FAR_GROUND_Y - ANKLE_H), 0.0)}
        self.lid = (1.0, 0.0)  # vertical scale, alpha

    def pose(self):
        out = {}
        w = self.waist
        out["pelvis"] = Pose(w[0], w[1], self.pelvis_rot)
        off = [(-1.6 * self.chest, -0.4 * self.chest), (1.0 * self.chest, -0.4 * self.chest), (0.0, 0.0), (0.0, 0.0)]
        out["torso"] = Pose(w[0], w[1], self.torso_rot, 1.0, self.torso_sy, offsets=off)
        tscale = (1.0, self.torso_sy)
        neck = attach(w, self.torso_rot, NECK, tscale)
        out["head"] = Pose(neck[0], neck[1], self.head_rot)
        out["eyes"] = Pose(neck[0], neck[1], self.head_rot)
        lp = attach(neck, self.head_rot, LID_PIVOT)
        out["eyelids"] = Pose(lp[0], lp[1], self.head_rot, 1.0, self.lid[0], self.lid[1])
        knot = attach(w, self.torso_rot, SCARF_KNOT, tscale)
        out["scarf_tail"] = Pose(knot[0], knot[1], self.scarf_rot)
        for side, shoulder_local in (("near", NEAR_SHOULDER), ("far", FAR_SHOULDER)):
            upper, bend, wrist = self.arms[side]
            s = attach(w, self.torso_rot, shoulder_local, tscale)
            ru = upper
            elbow = attach(s, ru, (0, UPPER_ARM))
            rf = ru + bend
            hand = attach(elbow, rf, (0, FOREARM))
            out[f"upper_arm_{side}"] = Pose(s[0], s[1], ru)
            out[f"forearm_{side}"] = Pose(elbow[0], elbow[1], rf)
            out[f"hand_{side}"] = Pose(hand[0], hand[1], rf + wrist)
        for side, hip_local in (("near", NEAR_HIP), ("far", FAR_HIP)):
            hip = attach(w, self.pelvis_rot, hip_local)
            ankle, foot_rot = self.ankles[side]
            ru, rl, knee, _ = two_bone(hip, ankle, THIGH, SHIN)
            out[f"thigh_{side}"] = Pose(hip[0], hip[1], ru)
            out[f"shin_{side}"] = Pose(knee[0], knee[1], rl)
            out[f"foot_{side}"] = Pose(ankle[0], ankle[1], foot_rot)
        return out

    def leg_reach(self, side):
        hip_local = NEAR_HIP if side == "near" else FAR_HIP
        hip = attach(self.waist, self.pelvis_rot, hip_local)
        return two_bone(hip, self.ankles[side][0], THIGH, SHIN)[3]


IDLE_FRAMES = 180  # one breath every three seconds at play speed 1


def idle_body(t):
    ph = 2 * math.pi * t / (IDLE_FRAMES * FRAME_MS)
    b = 0.5 - 0.5 * math.cos(ph)
    body = Body()
    body.torso_sy = 1.0 + 0.055 * b
    body.chest = b
    body.torso_rot = -0.02 + 0.01 * b
    body.head_rot = 0.045 * b
    body.scarf_rot = 0.06 + 0.05 * math.sin(ph + 0.8)
    body.arms = {"near": (0.10 + 0.04 * b, 0.18 + 0.05 * b, 0.08), "far": (-0.08 - 0.03 * b, 0.22 + 0.04 * b, 0.1)}
    return body


# --- walking ------------------------------------------------------------------

WALK_FRAMES = 44  # updates per stride (two steps) at play speed 1
DUTY = 0.56  # share of the stride a foot spends on the floor
LIFT = 7.0  # swing height of the ankle
HEEL_STRIKE = 0.24  # toe-up rotation when the heel lands
TOE_OFF = -0.5  # toe-down rotation when the foot leaves the floor
WALK_START = 0.3  # stride phase of the first key: the near foot flat under the body, the far one passing it,
# the pose closest to standing, so switching from "idle" jumps least
WALK_PERIOD = WALK_FRAMES * FRAME_MS
V_MS = WALK_UNITS_PER_FRAME / FRAME_MS  # floor speed under the body, units per ms


def smoothstep(x):
    x = min(1.0, max(0.0, x))
    return x * x * (3 - 2 * x)


def stance_foot(u, mid_x, ground):
    """Ankle and rotation of a planted foot at stance fraction u (0 heel lands,
    1 toe leaves). Every planted point moves back with the floor at V_MS."""
    dt = (u - 0.5) * DUTY * WALK_PERIOD
    ankle_flat = (mid_x + V_MS * dt, ground - ANKLE_H)
    if u < 0.14:  # rolling down onto the sole about the heel
        rot = HEEL_STRIKE * (1 - smoothstep(u / 0.14))
        pivot = HEEL
    elif u > 0.66:  # heel rising, rolling about the toe
        rot = TOE_OFF * smoothstep((u - 0.66) / 0.34)
        pivot = TOE_TIP
    else:
        return ankle_flat, 0.0
    planted = (ankle_flat[0] + pivot[0], ankle_flat[1] + pivot[1])
    px, py = rotate(pivot[0], pivot[1], rot)
    return (planted[0] - px, planted[1] - py), rot


def walk_foot(phase, mid_x, ground):
    if phase < DUTY:
        return stance_foot(phase / DUTY, mid_x, ground)
    s = (phase - DUTY) / (1 - DUTY)
    (x0, y0), r0 = stance_foot(1.0, mid_x, ground)
    (x1, y1), r1 = stance_foot(0.0, mid_x, ground)
    swing_ms = (1 - DUTY) * WALK_PERIOD
    # floor-relative travel eases in and out so the foot leaves and lands at
    # the floor's speed; the body's own motion is added back
    ground_travel = (x1 - x0) - V_MS * swing_ms
    ease = s - math.sin(2 * math.pi * s) / (2 * math.pi)
    x = x0 + ground_travel * ease + V_MS * s * swing_ms
    y = y0 + (y1 - y0) * smoothstep(s) - LIFT * math.sin(math.pi * s ** 0.85)
    rot = r0 + (r1 - r0) * smoothstep(s * 1.15)
    return (x, y), rot


FOOT_MID = {"near": 3.0, "far": -6.0}
PHASE = {"near": 0.0, "far": 0.5}
GROUND = {"near": GROUND_Y, "far": FAR_GROUND_Y}
WAIST_REST = GROUND_Y - ANKLE_H - 73.0
MAX_REACH = 0.985


def walk_legs(t):
    phase = (t / WALK_PERIOD + WALK_START) % 1.0
    return {side: walk_foot((phase + PHASE[side]) % 1.0, FOOT_MID[side], GROUND[side]) for side in ("near", "far")}


def lowest_waist(t):
    """The highest point (smallest y) the waist may take so both legs reach."""
    need = -1e9
    for side, ((ax, ay), _) in walk_legs(t).items():
        hx, hy = NEAR_HIP if side == "near" else FAR_HIP
        dx = ax - hx
        reach = MAX_REACH * (THIGH + SHIN)
        need = max(need, ay - hy - math.sqrt(max(0.0, reach * reach - dx * dx)))
    return need


def waist_curve(samples=264):
    """Waist height over one stride: the rest height, lowered where the legs
    would not reach, then smoothed (and kept reachable)."""
    need = [lowest_waist(i * WALK_PERIOD / samples) for i in range(samples)]
    h = [max(WAIST_REST - 2.0, n) for n in need]
    k = samples // 12
    for _ in range(4):
        h = [max(need[i], sum(h[(i + j) % samples] for j in range(-k, k + 1)) / (2 * k + 1)) for i in range(samples)]
    return h


WAIST_SAMPLES = waist_curve()


def walk_body(t):
    phase = (t / WALK_PERIOD + WALK_START) % 1.0
    n = len(WAIST_SAMPLES)
    f = (t / WALK_PERIOD) % 1.0 * n  # the waist curve is sampled over t
    i = int(f)
    wy = WAIST_SAMPLES[i % n] + (WAIST_SAMPLES[(i + 1) % n] - WAIST_SAMPLES[i % n]) * (f - i)
    body = Body()
    body.waist = (0.0, wy)
    c2 = math.cos(4 * math.pi * phase)
    body.pelvis_rot = 0.04 * math.sin(2 * math.pi * phase)
    body.torso_rot = -0.08 + 0.015 * c2
    body.head_rot = 0.05 - 0.02 * c2
    body.scarf_rot = -0.42 + 0.09 * math.sin(4 * math.pi * phase + 1.0)
    arms = {}
    for side in ("near", "far"):
        p = 2 * math.pi * (phase + PHASE[side])
        swing = -0.46 * math.cos(p)  # the arm swings against the leg of its side
        arms[side] = (0.02 + swing, 0.28 + 0.42 * (0.5 - 0.5 * math.cos(p)), 0.1)
    body.arms = arms
    body.ankles = walk_legs(t)
    return body


# --- blinking -------------------------------------------------------------------

# The blink starts closed, so holding the key keeps the eyes shut; it ends on
# the first pose of "idle".
BLINK_LIDS = [(0, 1.0, 1.0), (83, 1.0, 1.0), (133, 0.55, 1.0), (183, 0.12, 1.0), (217, 0.12, 0.0), (300, 1.0, 0.0)]


def blink_keys(body_at, lid_pivot_keys=BLINK_LIDS):
    keys = []
    for t, sy, alpha in lid_pivot_keys:
        body = body_at(0.0)
        body.lid = (sy, alpha)
        keys.append((t, body.pose()))
    return keys


def kiv_animations():
    idle = Animation("idle", True, [(t, idle_body(t).pose()) for t in loop_times(IDLE_FRAMES, 12)])
    walk = Animation("walk", True, [(t, walk_body(t).pose()) for t in loop_times(WALK_FRAMES, 2)])
    blink = Animation("blink", False, blink_keys(idle_body))
    return [idle, walk, blink]


def walk_report():
    worst = max(max(walk_body(i * WALK_PERIOD / 200).leg_reach(s) for s in ("near", "far")) for i in range(200))
    bob = max(WAIST_SAMPLES) - min(WAIST_SAMPLES)
    stride = WALK_UNITS_PER_FRAME * WALK_FRAMES
    print(f"walk: {WALK_FRAMES} updates per stride ({WALK_PERIOD:.1f} ms), stride {stride:.1f} units, "
          f"waist bob {bob:.2f} units, worst leg reach {worst:.3f}")


# =============================================================================
# OUTPUT
# =============================================================================


def build():
    import make_birch  # the second rig lives in its own file

    kiv = Rig("KivSheet.png", kiv_parts(), "pelvis", KIV_DRAW_ORDER, kiv_animations())
    birch = make_birch.rig()
    rigs = [birch, kiv]
    pictures = {}
    for rig in rigs:
        for part in rig.parts:
            pictures[f"{rig.sheet_name}:{part.name}"] = part.picture
    positions, height = pack(pictures, SHEET_WIDTH)
    height = (height + 15) // 16 * 16
    sheet = Image.new("RGBA", (SHEET_WIDTH, height), (0, 0, 0, 0))
    for rig in rigs:
        for part in rig.parts:
            x, y = positions[f"{rig.sheet_name}:{part.name}"]
            sheet.paste(part.picture, (x, y))
            part.rect = (x, y, part.picture.width, part.picture.height)
    bleed_edges(sheet)
    remove_colour_key(sheet)
    save_png(sheet, os.path.join(ROOT, "data", "Images", SHEET_NAME))
    write_motion(os.path.join(ROOT, "data", "Animations", "KivBreath1.txt"), SHEET_NAME, sheet.size, rigs)
    walk_report()
    print(f"sheet {SHEET_NAME}: {sheet.size[0]} x {sheet.size[1]}")


if __name__ == "__main__":
    build()
