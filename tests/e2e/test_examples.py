"""The example programs as a user runs them: minimal, actor and crowd in a
real window, quitting on Escape (actor also clicked); headless writing the
same PNG bytes every run."""

import filecmp
import os
import subprocess
import time
import unittest

import harness

EXAMPLES = os.environ.get("KIVMOTION_EXAMPLES_DIR", "")


def example(name):
    return os.path.join(EXAMPLES, name)


class ExamplesTest(harness.DemoTestCase):

    def setUp(self):
        super().setUp()
        if not EXAMPLES or not os.path.exists(example("minimal")):
            self.fail("set KIVMOTION_EXAMPLES_DIR to the built examples")

    def run_and_escape(self, command, title, seconds):
        """Runs a windowed example for a while, presses Escape and returns
        the screenshot taken just before."""
        program, window = self.start_window(command, titles=(title,))
        time.sleep(seconds)
        self.assertIsNone(program.process.poll(), "the example ended early")
        shot = self.xvfb.screenshot(window)
        self.xvfb.hold_key(window, "Escape", 0.2)
        self.assertEqual(program.wait(timeout=10), 0, program.output)
        self.assertEqual(program.output, "")
        return shot

    def test_minimal_shows_the_first_animation_and_quits_on_escape(self):
        shot = self.run_and_escape(
            [example("minimal"), "Animations/KivBreath1.txt"], "KivMotion minimal", 2.0)
        self.assertEqual(shot.size, (640, 480))
        background = shot.getpixel((5, 5))
        drawn = sum(1 for x in range(0, 640, 4) for y in range(0, 480, 4)
                    if shot.getpixel((x, y)) != background)
        # The birch sapling, about 70 x 130 pixels, near the middle.
        self.assertGreater(drawn, 250)
        self.assertNotEqual(shot.getpixel((320, 240)), background)

    def test_actor_walks_with_its_torch_and_flashes_where_clicked(self):
        program, window = self.start_window([example("actor")], titles=("KivMotion actor",))
        sky = (46, 58, 72)

        def figure(shot):
            """The character's pixels above the ground, and the torch's flame."""
            drawn = [(x, y) for x in range(0, 800, 2) for y in range(0, 488, 2)
                     if shot.getpixel((x, y)) != sky]
            flame = [p for p in drawn if shot.getpixel(p) == (255, 190, 40)]
            return drawn, flame

        def redness(shot, drawn):
            return sum(shot.getpixel(p)[0] - shot.getpixel(p)[1] for p in drawn) / len(drawn)

        time.sleep(1.0)
        first = self.xvfb.screenshot(window)
        drawn, flame = figure(first)
        self.assertGreater(len(drawn), 800, "the character, about 100 x 250 pixels")
        self.assertGreater(len(flame), 10, "the torch in its hand")
        # The flame is near the character's hands, not left somewhere.
        xs = sorted(x for x, _ in drawn)
        self.assertTrue(xs[0] - 10 <= flame[0][0] <= xs[-1] + 10)
        time.sleep(0.8)
        later, _ = figure(self.xvfb.screenshot(window))
        self.assertGreater(abs(sum(x for x, _ in later) / len(later) - sum(xs) / len(xs)), 40,
                           "it walks")

        # Clicked in the middle of its body while it stands at one end, it
        # flashes red, then goes back.
        flashed = False
        previous = None
        deadline = time.monotonic() + 8.0
        while not flashed and time.monotonic() < deadline:
            shot = self.xvfb.screenshot(window)
            drawn, _ = figure(shot)
            centre = sum(x for x, _ in drawn) / len(drawn)
            standing = previous is not None and abs(centre - previous) < 3
            previous = centre
            if not standing:
                time.sleep(0.1)
                continue
            before = redness(shot, drawn)
            # The torso: the middle of the rows a little above half its height.
            top = min(y for _, y in drawn)
            bottom = max(y for _, y in drawn)
            row = top + (bottom - top) * 2 // 5 // 2 * 2
            across = sorted(x for x, y in drawn if y == row)
            target = (across[len(across) // 2], row)
            self.xvfb.xdotool("mousemove", "--window", str(window.id), str(target[0]),
                              str(target[1]), "click", "1")
            time.sleep(0.08)
            shot = self.xvfb.screenshot(window)
            drawn, _ = figure(shot)
            flashed = redness(shot, drawn) > before + 15
            previous = None
        self.assertTrue(flashed, "no red flash after a click on the character")
        time.sleep(0.8)
        shot = self.xvfb.screenshot(window)
        drawn, _ = figure(shot)
        self.assertLess(redness(shot, drawn), before + 8, "the flash fades")
        # A click on the sky changes nothing.
        self.xvfb.xdotool("mousemove", "--window", str(window.id), "20", "20", "click", "1")
        time.sleep(0.08)
        shot = self.xvfb.screenshot(window)
        drawn, _ = figure(shot)
        self.assertLess(redness(shot, drawn), before + 8)

        self.xvfb.hold_key(window, "Escape", 0.2)
        self.assertEqual(program.wait(timeout=10), 0, program.output)
        self.assertEqual(program.output, "")

    def test_crowd_walks_two_hundred_and_quits_on_escape(self):
        shot = self.run_and_escape([example("crowd")], "KivMotion crowd", 3.0)
        self.assertEqual(shot.size, (1024, 768))
        background = (58, 74, 92)
        drawn = sum(1 for x in range(0, 1024, 8) for y in range(40, 768, 8)
                    if shot.getpixel((x, y)) != background)
        self.assertGreater(drawn, 2500, "walkers cover much of the window")
        # The frame-time line, white text at the top left.
        white = sum(1 for x in range(10, 500) for y in range(8, 28)
                    if min(shot.getpixel((x, y))) > 200)
        self.assertGreater(white, 400)

    def test_crowd_draws_its_quads_on_the_geometry_path(self):
        shot = self.run_and_escape([example("crowd"), "--path", "geometry"],
                                   "KivMotion crowd", 3.0)
        background = (58, 74, 92)
        drawn = sum(1 for x in range(0, 1024, 8) for y in range(40, 768, 8)
                    if shot.getpixel((x, y)) != background)
        self.assertGreater(drawn, 2500, "walkers cover much of the window")

    def test_crowd_fills_its_quads_on_eight_threads(self):
        shot = self.run_and_escape([example("crowd"), "--threads", "8"],
                                   "KivMotion crowd", 3.0)
        background = (58, 74, 92)
        drawn = sum(1 for x in range(0, 1024, 8) for y in range(40, 768, 8)
                    if shot.getpixel((x, y)) != background)
        self.assertGreater(drawn, 2500, "walkers cover much of the window")

    def test_crowd_refuses_an_unknown_path(self):
        for arguments in (["--path", "fast"], ["--path"], ["--quads"], ["--threads", "0"],
                          ["--threads", "65"], ["--threads", "2x"], ["--threads"]):
            result = subprocess.run([example("crowd"), *arguments], cwd=self.data,
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 2, arguments)
            self.assertEqual(result.stderr,
                             "usage: crowd [--path software|geometry|auto] [--threads N]\n")

    def test_headless_writes_the_same_bytes_every_run(self):
        outputs = []
        for run, extra in ((1, []), (2, []), (3, ["--quads"]), (4, ["--quads"])):
            output = os.path.join(self.temp, f"frame{run}.png")
            subprocess.run([example("headless"), *extra, "Animations/KivBreath1.txt",
                            "KivSheet", "walk", "30", output],
                           cwd=self.data, check=True, timeout=30,
                           stdout=subprocess.DEVNULL)
            outputs.append(output)
        self.assertTrue(filecmp.cmp(outputs[0], outputs[1], shallow=False))
        self.assertTrue(filecmp.cmp(outputs[2], outputs[3], shallow=False))
        self.assertFalse(filecmp.cmp(outputs[0], outputs[2], shallow=False),
                         "the quad form draws other pixels")


if __name__ == "__main__":
    unittest.main()
