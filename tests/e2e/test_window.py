"""The demo's window, scene, reflection, quitting and start-up failures."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from PIL import Image

import harness

PAUSE = 3.0


def load_background(data_dir):
    image = Image.open(os.path.join(data_dir, "Images", "background.png"))
    return image.convert("RGB").resize((1024, 768), Image.BILINEAR)


def mean_error(shot, expected_at, points):
    total = 0
    for x, y in points:
        got = shot.getpixel((x, y))
        want = expected_at(x, y)
        total += sum(abs(g - w) for g, w in zip(got, want)) / 3
    return total / len(points)


class WindowTest(harness.DemoTestCase):

    def test_window_shows_the_background_and_its_reflection(self):
        demo, window = self.start_window()
        time.sleep(1.0)
        geometry = window.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (1024, 768))
        shot = self.xvfb.screenshot(window)
        background = load_background(self.data)

        # Away from the character (middle) and the text (top left), the top
        # three quarters show the background as it is.
        scene_points = [(x, y) for y in range(100, 570, 12)
                        for x in list(range(4, 300, 12)) + list(range(760, 1020, 12))]
        self.assertLess(
            mean_error(shot, lambda x, y: background.getpixel((x, y)), scene_points), 4.0,
            "the scene above the reflection should be the background")

        # The bottom quarter adds an upside-down, squashed copy of the top
        # three quarters; its height wavers between 241 and 271 rows.
        def reflected(height):
            def expected(x, y):
                base = background.getpixel((x, y))
                row = y - 576
                if row >= height:
                    return base
                src_x = min(1023, max(0, int((x + 40 + 0.5) * 1024 / 1104)))
                src_y = min(575, max(0, int(575.5 - (row + 0.5) * 576 / height)))
                source = background.getpixel((src_x, src_y))
                return tuple(min(255, b + s * 180 / 255) for b, s in zip(base, source))
            return expected

        mirror_points = [(x, y) for y in range(580, 766, 6)
                         for x in list(range(4, 300, 10)) + list(range(760, 1020, 10))]
        best = min(mean_error(shot, reflected(h), mirror_points) for h in range(241, 272, 2))
        unreflected = mean_error(shot, lambda x, y: background.getpixel((x, y)), mirror_points)
        self.assertLess(best, 4.0, "the bottom quarter should show the reflection")
        self.assertGreater(unreflected, best * 2, "the reflection should be visible")

        unflipped = mean_error(
            shot,
            lambda x, y: tuple(min(255, b + s * 180 / 255) for b, s in zip(
                background.getpixel((x, y)),
                background.getpixel((min(1023, int((x + 40) * 1024 / 1104)),
                                     min(575, int((y - 576) * 576 / 256)))))),
            [(x, y) for x, y in mirror_points if y < 576 + 241])
        self.assertGreater(unflipped, best * 3, "the reflection should be upside down")

        demo.stop()

    def test_escape_quits_at_once_with_status_zero(self):
        demo, window = self.start_window()
        time.sleep(0.5)
        pressed = time.monotonic()
        self.xvfb.hold_key(window, "Escape", 0.2)
        self.assertEqual(demo.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - pressed, PAUSE - 0.5,
                        "a normal quit has no exit pause")
        self.assertNotIn("Failed", demo.output)

    def test_close_request_quits_at_once_with_status_zero(self):
        demo, window = self.start_window()
        time.sleep(0.5)
        asked = time.monotonic()
        self.xvfb.request_close(window)
        self.assertEqual(demo.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - asked, PAUSE - 0.5)

    def test_missing_background_is_reported_in_order_then_pauses(self):
        os.remove(os.path.join(self.data, "Images", "background.png"))
        demo = self.start_demo()
        self.assertEqual(demo.wait(timeout=20), 0)
        lines = demo.output.splitlines()
        texture = next(i for i, l in enumerate(lines) if l.startswith(
            "Unable to load image Images/background.png! SDL_image Error: "))
        self.assertEqual(lines[texture + 1], '"Failed to load background texture"')
        self.assertEqual(lines[texture + 2], '"Failed to load media!\\n"')
        self.assertGreaterEqual(demo.seconds, PAUSE)

    def test_no_accelerated_renderer_is_reported_then_pauses(self):
        demo = self.start_demo(SDL_VIDEODRIVER="dummy")
        self.assertEqual(demo.wait(timeout=20), 0)
        lines = demo.output.splitlines()
        self.assertTrue(lines[0].startswith('"Renderer could not be created" SDL_Error: '),
                        demo.output)
        self.assertEqual(lines[1], '"Failed to initialize!\\n"')
        self.assertEqual(len(lines), 2, demo.output)
        self.assertGreaterEqual(demo.seconds, PAUSE)

    def test_losing_the_display_ends_the_demo_at_once_with_a_message(self):
        # Xlib calls exit when the connection breaks; the demo must not then
        # hang in its destructors calling SDL on the dead connection.
        demo, window = self.start_window()
        time.sleep(0.5)
        self.assertIsNone(demo.process.poll(), "the demo ended early")
        self.xvfb.crash()
        lost = time.monotonic()
        status = demo.wait(timeout=10)
        self.assertLess(time.monotonic() - lost, 2.0, demo.output)
        self.assertEqual(status, 1, demo.output)
        self.assertIn('"Ended before shutdown" (was the display lost?): leaving at once\n',
                      demo.output)


class ShutdownUnderValgrindTest(unittest.TestCase):
    """Shutdown releases everything once and touches nothing it released."""

    def test_run_and_interrupt_is_clean(self):
        if not harness.DEMO:
            self.fail("set KIVMOTION_DEMO")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_RENDER_DRIVER="software")
        temp = tempfile.mkdtemp(prefix="kivmotion-valgrind-")
        self.addCleanup(shutil.rmtree, temp, True)
        log = os.path.join(temp, "valgrind.log")
        process = subprocess.Popen(
            ["valgrind", "--error-exitcode=99", "--leak-check=full",
             "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
             f"--log-file={log}", harness.DEMO],
            cwd=harness.DATA_DIR, env=env, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, start_new_session=True)
        try:
            time.sleep(6.0)
            process.send_signal(signal.SIGINT)
            out, _ = process.communicate(timeout=60)
        finally:
            harness.stop_process(process, group=True)
        with open(log) as f:
            report = f.read()
        self.assertEqual(process.returncode, 0, report + out.decode())
        self.assertIn("ERROR SUMMARY: 0 errors", report, report)
        self.assertNotIn("Invalid read", report)
        self.assertNotIn("Invalid write", report)
        self.assertNotIn("definitely lost: " + "1", report)


if __name__ == "__main__":
    unittest.main()
