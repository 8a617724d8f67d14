"""The character on screen: where it stands, walking, turning, blinking,
the text lines, and a missing animation file."""

import os
import time

from PIL import Image, ImageChops, ImageOps

import harness

# Where the character stands at start-up, facing left in its first idle pose
# (window pixels, inclusive bounds), and where its eyes are.
START_BOX = (450, 307, 521, 544)
EYES = (455, 349, 486, 367)
# Rows the character can occupy while it walks.
BODY_ROWS = (300, 550)


def difference_mask(shot, background, box):
    """1 where the shot differs clearly from the background, inside box."""
    crop = box[0], box[1], box[2] + 1, box[3] + 1
    diff = ImageChops.difference(shot.crop(crop), background.crop(crop)).convert("L")
    return diff.point(lambda v: 255 if v > 40 else 0)


def changed_fraction(mask):
    histogram = mask.histogram()
    return histogram[255] / max(1, sum(histogram))


def character_box(shot, background):
    """Bounding box of what differs from the background in the body rows."""
    rows = (0, BODY_ROWS[0], 1023, BODY_ROWS[1])
    box = difference_mask(shot, background, rows).getbbox()
    if box is None:
        return None
    return box[0], box[1] + BODY_ROWS[0], box[2] - 1, box[3] - 1 + BODY_ROWS[0]


def silhouette(shot, background, box):
    return difference_mask(shot, background, box)


def overlap(a, b):
    """Intersection over union of two masks, the smaller one padded."""
    width, height = max(a.width, b.width), max(a.height, b.height)
    pa = Image.new("L", (width, height))
    pb = Image.new("L", (width, height))
    pa.paste(a)
    pb.paste(b)
    both = ImageChops.multiply(pa, pb).histogram()[255]
    either = ImageChops.lighter(pa, pb).histogram()[255]
    return both / max(1, either)


def green_pixels(shot, box):
    count = 0
    crop = shot.crop((box[0], box[1], box[2] + 1, box[3] + 1))
    for r, g, b in crop.getdata():
        if g > 150 and r < 120 and b < 150 and g > r + 60:
            count += 1
    return count


class CharacterTest(harness.DemoTestCase):

    def setUp(self):
        super().setUp()
        image = Image.open(os.path.join(self.data, "Images", "background.png"))
        self.background = image.convert("RGB").resize((1024, 768))

    def test_character_and_three_text_lines_are_drawn_at_start(self):
        demo, window = self.start_window()
        time.sleep(1.0)
        shot = self.xvfb.screenshot(window)

        self.assertGreater(changed_fraction(difference_mask(shot, self.background, START_BOX)),
                           0.15, "the character should stand at its start position")
        self.assertLess(changed_fraction(difference_mask(shot, self.background,
                                                         (250, 307, 400, 544))),
                        0.01, "nothing else should cover the background")
        box = character_box(shot, self.background)
        self.assertIsNotNone(box)
        for got, want in zip(box, START_BOX):
            self.assertLess(abs(got - want), 20, f"character box {box}")

        # "PURE SDL VERSION", the help line and the frame rate, in green.
        for top, wide in ((4, 170), (30, 690), (50, 240)):
            self.assertGreater(green_pixels(shot, (20, top, 20 + wide, top + 18)), 150,
                               f"text line at y {top}")
        self.assertLess(green_pixels(shot, (20, 80, 700, 200)), 20)
        demo.stop()

    def test_arrows_walk_and_turn_the_character(self):
        demo, window = self.start_window()
        time.sleep(0.8)
        start = self.xvfb.screenshot(window)
        start_box = character_box(start, self.background)
        facing_left = silhouette(start, self.background, start_box)

        self.xvfb.hold_key(window, "Right", 1.0)
        time.sleep(0.3)
        shot = self.xvfb.screenshot(window)
        right_box = character_box(shot, self.background)
        self.assertGreater(right_box[0], start_box[0] + 100, f"{start_box} -> {right_box}")
        now = silhouette(shot, self.background, right_box)
        self.assertGreater(overlap(ImageOps.mirror(now), facing_left),
                           overlap(now, facing_left) + 0.05, "it should face right")

        self.xvfb.hold_key(window, "Left", 1.0)
        time.sleep(0.3)
        shot = self.xvfb.screenshot(window)
        left_box = character_box(shot, self.background)
        self.assertLess(left_box[0], right_box[0] - 100, f"{right_box} -> {left_box}")
        now = silhouette(shot, self.background, left_box)
        self.assertGreater(overlap(now, facing_left),
                           overlap(ImageOps.mirror(now), facing_left) + 0.05,
                           "it should face left again")
        demo.stop()

    def test_b_closes_the_eyes(self):
        demo, window = self.start_window()
        time.sleep(0.8)
        eyes_box = EYES[0], EYES[1], EYES[2] + 1, EYES[3] + 1
        open_eyes = self.xvfb.screenshot(window).crop(eyes_box)
        body_box = EYES[0], EYES[3] + 40, EYES[2] + 1, EYES[3] + 80
        body = self.xvfb.screenshot(window).crop(body_box)

        self.xvfb.key_down(window, "b")
        time.sleep(0.4)
        shot = self.xvfb.screenshot(window)
        self.xvfb.key_up("b")
        closed = shot.crop(eyes_box)

        changed = ImageChops.difference(open_eyes, closed).convert("L")
        moved = ImageChops.difference(body, shot.crop(body_box)).convert("L")
        self.assertGreater(sum(changed.histogram()[60:]), 40, "the eyes should change")
        self.assertGreater(sum(changed.histogram()[60:]), sum(moved.histogram()[60:]),
                           "the eyes should change more than the body moves")
        demo.stop()

    def test_missing_font_image_leaves_the_scene_without_text(self):
        os.remove(os.path.join(self.data, "Images", "FontTexture.png"))
        demo, window = self.start_window()
        time.sleep(1.0)
        shot = self.xvfb.screenshot(window)
        for top, wide in ((4, 170), (30, 690), (50, 240)):
            self.assertLess(green_pixels(shot, (20, top, 20 + wide, top + 18)), 20)
        self.assertGreater(changed_fraction(difference_mask(shot, self.background, START_BOX)),
                           0.15, "the character should still be drawn")
        self.xvfb.hold_key(window, "Escape", 0.2)
        self.assertEqual(demo.wait(timeout=10), 0)
        lines = demo.output.splitlines()
        texture = next(i for i, l in enumerate(lines) if l.startswith(
            "Unable to load image Images/FontTexture.png! SDL_image Error: "))
        self.assertEqual(lines[texture + 1], '"Unable to load Font Image from file"')
        self.assertLess(demo.seconds, 6.0, "a missing font is no problem of the run")

    def test_missing_animation_file_ends_the_run_before_the_first_frame(self):
        os.remove(os.path.join(self.data, "Animations", "KivBreath1.txt"))
        demo = self.start_demo()
        self.assertEqual(demo.wait(timeout=20), 0)
        self.assertGreaterEqual(demo.seconds, 3.0)
        self.assertLess(demo.seconds, 8.0)
        self.assertNotIn("Frames Per Second", demo.output)
