"""kivmotion edit as an animator uses it: a real window under Xvfb, parts
picked and turned with the mouse, saved with Ctrl+S, undone with Ctrl+Z,
closed with unsaved edits, and killed to see the recovery offered.

Where things are on screen is read from screenshots: each part of the test
rig has a colour of its own, and the handles of the chosen part are drawn in
the editor's handle colour.
"""

import math
import os
import subprocess
import time
import unittest

from PIL import Image

import harness
from test_view import Viewer

TOOL = os.environ.get("KIVMOTION_TOOL", "")
FILE = "Animations/rig.txt"
TITLE = "kivmotion edit - " + FILE
RECOVERY = "Animations/.rig.txt.recovery"
HANDLE = (255, 220, 0)

# name, parent, sheet rectangle, first local point (M1), position, colour
PARTS = (
    ("body", -1, (0, 0, 40, 80), (-20, -80), (0, 0), (220, 40, 40)),
    ("arm", 0, (40, 0, 60, 16), (0, -8), (20, -60), (40, 200, 60)),
    ("hand", 1, (40, 16, 20, 20), (0, -10), (80, -60), (60, 60, 230)),
    ("tail", -1, (60, 16, 30, 10), (-30, -5), (-20, -10), (150, 90, 30)),
)


def rig_motion():
    """A body with an arm and a hand hanging from it, and a tail of its own,
    standing still over two keys."""
    lines = ["SPRITESHEET_FILENAME,RigSheet.png", f"TOTAL_NUM_PARTS,{len(PARTS)}",
             "ROOT_INDEX,0", "TOTAL_NUM_ANIMATIONS,1"]
    for index, (name, parent, (x, y, w, h), (mx, my), _, _) in enumerate(PARTS):
        lines += [f"PART_INDEX,{index}", f"PART_NAME,{name}",
                  f"PART_RECTANGLE,{x},{y},{w},{h}",
                  f"LOCAL_POINTS_M1M2M3M4,{mx},{my},{mx + w},{my},{mx + w},{my + h},"
                  f"{mx},{my + h}",
                  f"PART_PIVOT,{-mx},{-my}", f"PART_PARENT,{parent}"]
    lines += ["ANIMATION_NAME,stand", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2",
              "LOOPING,"]
    for key, time_ms in enumerate((0, 1000)):
        lines += [f"KEY,{key}", f"TIME,{time_ms}"]
        for index, part in enumerate(PARTS):
            px, py = part[4]
            lines += [f"PART,{index}", f"ORDER,{index}", "K_SCALE,1,1", "K_ROT,0",
                      f"K_POS,{px},{py}", "K_ALPHA,1"]
    return "\n".join(lines) + "\n"


def rig_sheet():
    sheet = Image.new("RGBA", (100, 80))
    for _, _, (x, y, w, h), _, _, colour in PARTS:
        for j in range(y, y + h):
            for i in range(x, x + w):
                sheet.putpixel((i, j), colour + (255,))
    return sheet


def groups_of(text):
    """(key, part group) of each line of a canonical file, None outside
    groups."""
    places = []
    key = None
    group = None
    for line in text.split("\n"):
        field = line.split(",", 1)[0]
        if field == "KEY":
            key, group = int(line.split(",")[1]), None
        elif field == "PART":
            group = int(line.split(",")[1])
        elif field in ("ANIMATION_NAME", "PART_INDEX"):
            key, group = None, None
        places.append((key, group) if group is not None else None)
    return places


def pixels_of(shot, colour, tolerance=0):
    width, height = shot.size
    data = shot.load()
    found = []
    for y in range(height):
        for x in range(width):
            pixel = data[x, y]
            if all(abs(pixel[c] - colour[c]) <= tolerance for c in range(3)):
                found.append((x, y))
    return found


class EditTest(harness.DemoTestCase):

    def setUp(self):
        super().setUp()
        if not TOOL or not os.path.exists(TOOL):
            self.fail("set KIVMOTION_TOOL to the kivmotion executable")
        path = os.path.join(self.data, FILE)
        with open(path, "w") as out:
            out.write(rig_motion())
        rig_sheet().save(os.path.join(self.data, "Images", "RigSheet.png"))
        # The canonical form, so that a save of the same model is the same text.
        subprocess.run([TOOL, "fmt", path], check=True)
        with open(path) as text:
            self.original = text.read()

    def saved(self):
        with open(os.path.join(self.data, FILE)) as text:
            return text.read()

    def open_editor(self):
        demo, window = self.start_window([TOOL, "edit", FILE], titles=("kivmotion ",))
        editor = Viewer(demo, window, self.xvfb)
        editor.demo_dir = self.data
        time.sleep(0.5)
        return editor

    def title(self, editor):
        return editor.window.get_wm_name() or ""

    def wait_title(self, editor, wanted, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.title(editor) == wanted:
                return
            time.sleep(0.05)
        self.fail(f"title {self.title(editor)!r}, not {wanted!r}")

    def move(self, editor, x, y):
        self.xvfb.xdotool("mousemove", "--window", str(editor.window.id), "--sync",
                          str(x), str(y))

    def choose_arm_and_turn_it(self, editor):
        """Clicks the arm, then drags its ring a quarter turn; the arm's
        pivot in window pixels."""
        shot = self.xvfb.screenshot(editor.window)
        arm = pixels_of(shot, PARTS[1][5])
        self.assertTrue(arm, "the arm is on the stage")
        xs = [p[0] for p in arm]
        ys = [p[1] for p in arm]
        self.move(editor, (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
        time.sleep(0.2)
        self.xvfb.xdotool("click", "1")
        time.sleep(0.3)
        shot = self.xvfb.screenshot(editor.window)
        self.assertTrue(pixels_of(shot, HANDLE), "the chosen part shows its handles")
        # The arm's pivot is the middle of its left edge.
        pivot = (min(xs), (min(ys) + max(ys) + 1) // 2)
        radius = 48
        self.move(editor, pivot[0], pivot[1] + radius)
        time.sleep(0.1)
        self.xvfb.xdotool("mousedown", "1")
        for step in range(1, 11):
            angle = math.pi / 2 + step * (math.pi / 2) / 10
            self.move(editor, int(round(pivot[0] + radius * math.cos(angle))),
                      int(round(pivot[1] + radius * math.sin(angle))))
            time.sleep(0.03)
        self.xvfb.xdotool("mouseup", "1")
        time.sleep(0.2)
        return pivot

    def test_turning_the_arm_saves_only_its_groups_and_undo_gives_the_file_back(self):
        editor = self.open_editor()
        editor.key()  # focus
        self.wait_title(editor, TITLE)
        self.choose_arm_and_turn_it(editor)
        self.wait_title(editor, TITLE + " *")
        editor.key("ctrl+s")
        editor.wait_line("saved ")
        self.wait_title(editor, TITLE)

        edited = self.saved()
        before = self.original.split("\n")
        after = edited.split("\n")
        self.assertEqual(len(after), len(before), "only values change")
        places = groups_of(self.original)
        changed = {places[n] for n in range(len(before)) if before[n] != after[n]}
        self.assertEqual(changed, {(0, 1), (0, 2)},
                         "the arm's and the hand's groups of key 0, nothing else")
        turns = [float(line.split(",")[1]) for n, line in enumerate(after)
                 if line.startswith("K_ROT,") and places[n] in ((0, 1), (0, 2))]
        for turn in turns:
            self.assertAlmostEqual(turn, math.pi / 2, delta=0.15, msg="a quarter turn, clockwise")

        editor.key("ctrl+z")
        self.wait_title(editor, TITLE + " *")
        editor.key("ctrl+s")
        editor.wait_line("saved ")
        self.assertEqual(self.saved(), self.original)
        editor.key("Escape")
        self.assertEqual(editor.exit_status(), 0)

    def test_closing_with_unsaved_edits_asks(self):
        editor = self.open_editor()
        editor.key()
        self.choose_arm_and_turn_it(editor)
        self.wait_title(editor, TITLE + " *")
        self.xvfb.request_close(editor.window)
        time.sleep(0.5)
        self.assertIsNone(editor.demo.process.poll(), "the window asks before closing")
        editor.key("Escape")  # cancel: the edits stay
        time.sleep(0.3)
        self.assertIsNone(editor.demo.process.poll())
        self.xvfb.request_close(editor.window)
        time.sleep(0.3)
        editor.key("d")  # discard
        self.assertEqual(editor.exit_status(), 0)
        self.assertEqual(self.saved(), self.original)
        self.assertFalse(os.path.exists(os.path.join(self.data, RECOVERY)))

    def test_a_change_on_disk_under_unsaved_edits_asks_before_overwriting(self):
        editor = self.open_editor()
        editor.key()
        self.choose_arm_and_turn_it(editor)
        self.wait_title(editor, TITLE + " *")
        ops = os.path.join(self.temp, "ops")
        with open(ops, "w") as out:
            out.write("loop off\n")
        subprocess.run([TOOL, "edit", os.path.join(self.data, FILE), "--batch", ops], check=True)
        theirs = self.saved()
        self.assertNotIn("LOOPING,", theirs)
        editor.wait_line("file changed on disk: ")
        self.assertEqual(self.saved(), theirs, "nothing is reloaded or written unasked")
        editor.key("k")  # keep mine and overwrite
        editor.wait_line("saved ")
        mine = self.saved()
        self.assertIn("LOOPING,", mine)
        self.assertNotEqual(mine, self.original)
        editor.key("Escape")
        self.assertEqual(editor.exit_status(), 0)

    def test_sigterm_with_unsaved_edits_ends_and_keeps_them_for_the_next_session(self):
        editor = self.open_editor()
        editor.key()
        self.choose_arm_and_turn_it(editor)
        self.wait_title(editor, TITLE + " *")
        editor.demo.process.terminate()
        self.assertEqual(editor.exit_status(), 0, "no question holds up a signal")
        self.assertEqual(self.saved(), self.original)
        self.assertTrue(os.path.exists(os.path.join(self.data, RECOVERY)))

    def test_a_killed_session_is_offered_back_on_reopening(self):
        editor = self.open_editor()
        editor.key()
        self.choose_arm_and_turn_it(editor)
        self.wait_title(editor, TITLE + " *")
        recovery = os.path.join(self.data, RECOVERY)
        deadline = time.monotonic() + 6
        while not os.path.exists(recovery) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(recovery), "the recovery file is written")
        os.killpg(editor.demo.process.pid, 9)
        editor.demo.process.wait()
        editor.reader.join(timeout=5)
        editor.demo.process.stdout.close()
        self.assertEqual(self.saved(), self.original, "the file is the last save")

        editor = self.open_editor()
        editor.wait_line("recovery offered: ")
        editor.key("r")
        editor.wait_line("restored ")
        self.wait_title(editor, TITLE + " *")
        editor.key("ctrl+s")
        editor.wait_line("saved ")
        self.assertNotEqual(self.saved(), self.original, "the turn came back")
        self.assertFalse(os.path.exists(recovery), "a save removes the recovery file")
        editor.key("Escape")
        self.assertEqual(editor.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
