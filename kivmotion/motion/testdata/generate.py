#!/usr/bin/env python3
"""Writes the sample KivMotion files of this folder.

stick.txt     a single file: three parts, two animations, every key line used
combined.txt  a combined file: two rigs sharing one sheet, both with "idle"
tiny.txt      the example of docs/format.md (kept identical to it by a test)

Run from anywhere: python3 kivmotion/motion/testdata/generate.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def part(index, name, rect, m1, parent):
    x, y, w, h = rect
    mx, my = m1
    return [
        f"PART_INDEX,{index}",
        f"PART_NAME,{name}",
        f"PART_RECTANGLE,{x},{y},{w},{h}",
        "LOCAL_POINTS_M1M2M3M4," + ",".join(
            str(v) for v in (mx, my, mx + w, my, mx + w, my + h, mx, my + h)),
        f"PART_PIVOT,{-mx},{-my}",
        f"PART_PARENT,{parent}",
    ]


def group(part_number, order, pos, rot=0, alpha=1, scale=(1, 1), offsets=None, active=True):
    lines = [f"PART,{part_number}", f"ORDER,{order}"]
    if not active:
        lines.append("NOT_ACTIVE,")
    lines += [f"K_SCALE,{scale[0]},{scale[1]}", f"K_ROT,{rot}",
              f"K_POS,{pos[0]},{pos[1]}", f"K_ALPHA,{alpha}"]
    for n, (ox, oy) in enumerate(offsets or [], start=1):
        lines.append(f"K_VERT_OFF{n},{ox},{oy}")
    return lines


def animation(name, looping, keys):
    """keys: list of (time, [group lines ...])."""
    lines = [f"ANIMATION_NAME,{name}", "ANIMATION_NUMBER,0",
             f"ANIMATION_KEY_COUNT,{len(keys)}"]
    if looping:
        lines.append("LOOPING,")
    for k, (time, groups) in enumerate(keys):
        lines += [f"KEY,{k}", f"TIME,{time}"]
        for g in groups:
            lines += g
    return lines


def stick():
    zero = [(0, 0)] * 4
    lines = ["SPRITESHEET_FILENAME,StickSheet.png", "TOTAL_NUM_PARTS,3", "ROOT_INDEX,0",
             "TOTAL_NUM_ANIMATIONS,2"]
    lines += part(0, "torso", (0, 0, 20, 40), (-10, -20), -1)
    lines += part(1, "head", (20, 0, 16, 16), (-8, -16), 0)
    lines += part(2, "arm", (36, 0, 8, 24), (-4, -2), 0)
    lines += animation("idle", True, [
        (0, [group(0, 0, (0, 0), offsets=zero), group(1, 1, (0, -20), offsets=zero),
             group(2, 2, (6, -16), offsets=zero)]),
        (800, [group(0, 0, (0, 1), offsets=zero), group(1, 1, (0, -19), offsets=zero),
               group(2, 2, (6, -15), rot=0.1, offsets=zero)]),
    ])
    lines += animation("wave", False, [
        (0, [group(0, 0, (0, 0)), group(1, 1, (0, -20)), group(2, 2, (6, -16))]),
        (250, [group(0, 0, (0, 0)), group(1, 1, (0, -20), rot=-0.1),
               group(2, 2, (6, -16), rot=-1.2, offsets=[(0, 0), (1, 0), (1, 1), (0, 1)])]),
        (500, [group(0, 0, (0, 0)), group(1, 1, (0, -20), alpha=0.5),
               group(2, 2, (6, -16), rot=-2.4, active=False)]),
    ])
    return lines


def rig(sheet, first_slot, names):
    lines = [f"SPRITESHEET_FILENAME,{sheet}", f"TOTAL_NUM_PARTS,{len(names)}", "ROOT_INDEX,0",
             "TOTAL_NUM_ANIMATIONS,1"]
    for i, name in enumerate(names):
        lines += part(first_slot + i, name, (10 * (first_slot + i), 0, 10, 10), (-5, -5),
                      -1 if i == 0 else 0)
    groups = [group(i, i, (0, -8 * i)) for i in range(len(names))]
    lines += animation("idle", True, [(0, groups), (600, groups)])
    return lines


def combined():
    lines = ["COMBO_FILENAME,SharedSheet.png,,,4,2"]
    lines += rig("art/BirchSheet.png", 0, ["trunk", "crown"])
    lines += rig("art/KivSheet.png", 2, ["body", "head"])
    return lines


def tiny():
    lines = ["SPRITESHEET_FILENAME,TinySheet.png", "TOTAL_NUM_PARTS,2", "ROOT_INDEX,0",
             "TOTAL_NUM_ANIMATIONS,1"]
    lines += part(0, "body", (0, 0, 16, 32), (-8, -32), -1)
    lines += part(1, "head", (16, 0, 16, 16), (-8, -16), 0)
    lines += animation("nod", True, [
        (0, [group(0, 0, (0, 0)), group(1, 1, (0, -32))]),
        (500, [group(0, 0, (0, 0)), group(1, 1, (0, -32), rot=0.25)]),
    ])
    return lines


def main():
    for name, lines in (("stick.txt", stick()), ("combined.txt", combined()),
                        ("tiny.txt", tiny())):
        with open(os.path.join(HERE, name), "w", newline="\n") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
