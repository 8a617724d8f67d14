"""kivmotion view as an animator uses it: a real window under Xvfb, driven
with real key presses, and the file rewritten on disk while it is open.

The stage's pixels are read through the viewer's own S key, which saves the
stage without overlays as a PNG and prints "saved NAME"; the frame number in
that name shows where the playhead stands.
"""

import os
import queue
import threading
import time
import unittest

from PIL import Image

import harness

TOOL = os.environ.get("KIVMOTION_TOOL", "")
FILE = "Animations/skew.txt"
TITLE = "kivmotion view - " + FILE


def skew_motion(position_y=0, second_x="60,0"):
    """One 32 x 32 part, doubled, with its top corners pulled apart, moving
    60 pixels to the right over a second, looping. The quad form shows the
    corner offsets; the rectangle form ignores them."""
    lines = [
        "SPRITESHEET_FILENAME,SkewSheet.png",
        "TOTAL_NUM_PARTS,1",
        "ROOT_INDEX,0",
        "TOTAL_NUM_ANIMATIONS,1",
        "PART_INDEX,0",
        "PART_NAME,plank",
        "PART_RECTANGLE,0,0,32,32",
        "LOCAL_POINTS_M1M2M3M4,-16,-32,16,-32,16,0,-16,0",
        "PART_PIVOT,16,32",
        "PART_PARENT,-1",
        "ANIMATION_NAME,lean",
        "ANIMATION_NUMBER,0",
        "ANIMATION_KEY_COUNT,2",
        "LOOPING,",
    ]
    for key, (time_ms, position) in enumerate(
            ((0, f"0,{position_y}"), (1000, second_x))):
        lines += [f"KEY,{key}", f"TIME,{time_ms}", "PART,0", "ORDER,0",
                  "K_SCALE,2,2", "K_ROT,0", f"K_POS,{position}", "K_ALPHA,1",
                  "K_VERT_OFF1,-20,-10", "K_VERT_OFF2,20,10",
                  "K_VERT_OFF3,0,0", "K_VERT_OFF4,0,0"]
    return "\n".join(lines) + "\n"


def skew_sheet():
    """Four opaque quarters of different colours (none of them cyan, which
    the loader makes transparent)."""
    sheet = Image.new("RGBA", (32, 32))
    colours = ((220, 40, 40), (40, 200, 60), (240, 200, 30), (60, 60, 230))
    for y in range(32):
        for x in range(32):
            sheet.putpixel((x, y), colours[(y // 16) * 2 + x // 16] + (255,))
    return sheet


class Viewer:
    """One running kivmotion view, with its output read line by line as it
    comes."""

    def __init__(self, demo, window, xvfb):
        self.demo = demo
        self.window = window
        self.xvfb = xvfb
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.focused = False

    def _read(self):
        for raw in self.demo.process.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def wait_line(self, prefix, timeout=5.0):
        """The next output line that begins with prefix."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line {prefix!r}; output so far: {self.seen}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"the viewer ended; output: {self.seen}")
            self.seen.append(line)
            if line.startswith(prefix):
                return line

    def key(self, *names):
        if not self.focused:
            # Focus follows the pointer: move it off and back onto the
            # window, over the transport panel, away from the stage.
            self.xvfb.xdotool("mousemove", "--sync", "1270", "1010")
            self.xvfb.xdotool("mousemove", "--window", str(self.window.id), "--sync",
                              "640", "790")
            self.xvfb.xdotool("windowfocus", "--sync", str(self.window.id))
            self.focused = True
        for name in names:
            self.xvfb.xdotool("key", "--delay", "30", name)

    def stage(self, keep=False):
        """Saves the stage with S; its file name and pixels. Unless kept, the
        picture is removed once read, so that the next one of the same frame
        takes the same name."""
        self.key("s")
        name = self.wait_line("saved ").split(" ", 1)[1]
        path = os.path.join(self.demo_dir, name)
        with Image.open(path) as image:
            pixels = image.convert("RGBA").tobytes()
        if not keep:
            os.remove(path)
        return name, pixels

    def exit_status(self, timeout=10.0):
        status = self.demo.process.wait(timeout=timeout)
        self.reader.join(timeout=5)
        self.demo.process.stdout.close()
        while True:
            line = self.lines.get_nowait() if not self.lines.empty() else None
            if line is None:
                break
            self.seen.append(line)
        return status


class ViewTest(harness.DemoTestCase):

    def setUp(self):
        super().setUp()
        if not TOOL or not os.path.exists(TOOL):
            self.fail("set KIVMOTION_TOOL to the kivmotion executable")
        self.write(skew_motion())
        skew_sheet().save(os.path.join(self.data, "Images", "SkewSheet.png"))

    def write(self, text):
        with open(os.path.join(self.data, FILE), "w") as out:
            out.write(text)

    def open_viewer(self, *args):
        demo, window = self.start_window([TOOL, "view", FILE, *args], titles=(TITLE,))
        viewer = Viewer(demo, window, self.xvfb)
        viewer.demo_dir = self.data
        time.sleep(0.3)  # a few frames drawn
        return viewer

    def test_opens_on_the_first_animation_and_shows_the_panels(self):
        viewer = self.open_viewer()
        geometry = viewer.window.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (1280, 800))
        shot = self.xvfb.screenshot(viewer.window)
        colours = shot.getcolors(1 << 20)
        self.assertGreater(len(colours), 20, "panels, text and the stage are drawn")
        name, _ = viewer.stage()
        self.assertRegex(name, r"^skew-lean-\d{4}\.png$")
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_tab_switches_between_rectangles_and_quads_and_g_the_quad_path(self):
        viewer = self.open_viewer()
        viewer.key("space", "Home", "Right")
        rectangles = viewer.stage()
        viewer.key("Tab")
        quads = viewer.stage()
        self.assertEqual(quads[0], rectangles[0], "the playhead stays on its frame")
        self.assertNotEqual(quads[1], rectangles[1], "the corner offsets show as quads")
        # G: software, then geometry (the sheet's texture, blended), then
        # auto (geometry on an accelerated renderer), then software again.
        viewer.key("g")
        geometry = viewer.stage()
        self.assertNotEqual(geometry[1], quads[1], "the geometry path draws its own pixels")
        viewer.key("g", "g")
        self.assertEqual(viewer.stage(), quads)
        viewer.key("Tab")
        self.assertEqual(viewer.stage(), rectangles)
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_right_steps_one_update_and_left_replays_back(self):
        viewer = self.open_viewer()
        viewer.key("space", "Home", "Right")
        first = viewer.stage()
        viewer.key("Right")
        second = viewer.stage()
        self.assertEqual((first[0], second[0]), ("skew-lean-0001.png", "skew-lean-0002.png"))
        self.assertNotEqual(second[1], first[1], "the plank moved")
        viewer.key("Left")
        self.assertEqual(viewer.stage(), first, "back is exactly the update before")
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_rewriting_the_file_reloads_it_and_a_broken_one_keeps_the_last(self):
        viewer = self.open_viewer()
        viewer.key("space", "Home", "Right")
        before = viewer.stage()

        self.write(skew_motion(position_y=-40, second_x="60,-40"))
        self.assertEqual(viewer.wait_line("reload"), "reloaded " + FILE)
        moved = viewer.stage()
        self.assertEqual(moved[0], before[0], "the animation and its frame are kept")
        self.assertNotEqual(moved[1], before[1], "the stage shows the new file")

        self.write(skew_motion(position_y=-40, second_x="60"))
        failed = viewer.wait_line("reload")
        self.assertRegex(failed, r"^reload failed: Animations/skew\.txt:\d+: ")
        self.assertEqual([line for line in viewer.seen if failed[len("reload failed: "):] in line],
                         [failed], "the message is printed once")
        self.assertEqual(viewer.stage(), moved, "the last good version stays")
        # The red banner over the stage, within a few frames.
        def red_pixels():
            shot = self.xvfb.screenshot(viewer.window)
            return sum(1 for x in range(300, 930, 6) for y in range(8, 40, 4)
                       if shot.getpixel((x, y))[0] > 140
                       and max(shot.getpixel((x, y))[1:]) < 60)
        deadline = time.monotonic() + 5
        while red_pixels() <= 100 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertGreater(red_pixels(), 100, "a red banner shows the failure")

        self.write(skew_motion())
        self.assertEqual(viewer.wait_line("reload"), "reloaded " + FILE)
        self.assertEqual(viewer.stage(), before)
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_every_load_prints_the_files_warnings(self):
        viewer = self.open_viewer()
        self.write(skew_motion().replace("K_SCALE,2,2\nK_ROT,0\nK_POS,60,0",
                                         "K_ROT,0\nK_POS,60,0"))
        self.assertEqual(viewer.wait_line("reload"), "reloaded " + FILE)
        self.assertRegex(viewer.wait_line(FILE + ":"),
                         r"^Animations/skew\.txt:\d+: warning: animation 0 \"lean\" KEY 1, "
                         r"group 0 \(part 0 \"plank\"\) has no K_SCALE line")
        self.write(skew_motion())
        self.assertEqual(viewer.wait_line("reload"), "reloaded " + FILE)
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)
        self.assertFalse([line for line in viewer.seen[2:] if "warning" in line],
                         "the mended file has none")

    def test_a_new_sheet_image_reloads_the_file(self):
        viewer = self.open_viewer()
        viewer.key("space", "Home", "Right")
        before = viewer.stage()
        skew_sheet().transpose(Image.FLIP_LEFT_RIGHT).save(
            os.path.join(self.data, "Images", "SkewSheet.png"))
        self.assertEqual(viewer.wait_line("reload"), "reloaded " + FILE)
        after = viewer.stage()
        self.assertEqual(after[0], before[0])
        self.assertNotEqual(after[1], before[1], "the stage shows the new sheet")
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_onion_skin_shows_both_keys_tinted_behind_the_pose(self):
        # The plank moves 160 pixels between its keys: at frame 29 the pose
        # lies between the two keys' poses and overlaps neither.
        self.write(skew_motion(second_x="160,0"))
        viewer = self.open_viewer()
        viewer.key("space", "Home", *["Right"] * 29)
        plain_picture = viewer.stage()
        self.assertEqual(plain_picture[0], "skew-lean-0029.png")

        def stage_pixels():
            time.sleep(0.3)  # a few frames drawn
            shot = self.xvfb.screenshot(viewer.window)
            return shot.crop((290, 0, 940, 668))  # the stage, not the panels
        plain = stage_pixels()
        viewer.key("o")
        onion = stage_pixels()
        red, blue = [], []
        for y in range(0, plain.height, 2):
            for x in range(0, plain.width, 2):
                r, g, b = onion.getpixel((x, y))
                if (r, g, b) == plain.getpixel((x, y)):
                    continue
                if r > g + 40 and r > b + 40:
                    red.append(x)
                elif b > r + 40 and b > g + 40:
                    blue.append(x)
        self.assertGreater(len(red), 100, "the earlier key's pose, tinted red")
        self.assertGreater(len(blue), 100, "the later key's pose, tinted blue")
        self.assertLess(max(red), min(blue), "red on the left where key 0 is, blue on the right")
        # Off again, the stage is as before; a saved picture never holds the ghosts.
        self.assertEqual(viewer.stage(), plain_picture)
        viewer.key("o")
        self.assertEqual(list(stage_pixels().getdata()), list(plain.getdata()))
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_a_resized_window_keeps_the_pose_in_the_middle_of_the_stage(self):
        viewer = self.open_viewer()
        viewer.key("space", "Home")

        def plank_pixels(width, height):
            # The plank's red quarter, within the stage between the panels.
            shot = self.xvfb.screenshot(viewer.window)
            stage = shot.crop((290, 0, width - 340, height - 132))
            return sum(1 for r, g, b in stage.getdata() if r > 200 and g < 60 and b < 60)

        self.assertGreater(plank_pixels(1280, 800), 200)
        self.xvfb.xdotool("windowsize", "--sync", str(viewer.window.id), "900", "560")
        time.sleep(0.4)
        geometry = viewer.window.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (900, 560))
        self.assertGreater(plank_pixels(900, 560), 200,
                           "the pose is on the stage, not behind the inspector")
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_the_game_clock_above_speed_one_is_flagged_beside_the_slider(self):
        viewer = self.open_viewer()
        wid = str(viewer.window.id)

        def note_pixels():
            # The amber note to the right of the speed slider's row.
            time.sleep(0.3)
            shot = self.xvfb.screenshot(viewer.window).crop((760, 692, 1280, 718))
            return sum(1 for r, g, b in shot.getdata() if r > 230 and 170 < g < 225 and b < 110)

        self.assertEqual(note_pixels(), 0, "at speed 1 there is no note")
        # Ctrl+click on the slider types a value.
        self.xvfb.xdotool("mousemove", "--sync", "1270", "1010")
        self.xvfb.xdotool("mousemove", "--window", wid, "--sync", "640", "705")
        time.sleep(0.2)
        self.xvfb.xdotool("keydown", "ctrl")
        self.xvfb.xdotool("click", "1")
        self.xvfb.xdotool("keyup", "ctrl")
        time.sleep(0.2)
        self.xvfb.xdotool("type", "--delay", "50", "2.5")
        self.xvfb.xdotool("key", "Return")
        self.xvfb.xdotool("mousemove", "--window", wid, "--sync", "100", "790")
        self.assertEqual(note_pixels(), 0, "the exact clock skips no key at any speed")
        # The "game clock" box right of the slider: KivPlayer's clock, which does.
        self.xvfb.xdotool("mousemove", "--window", wid, "--sync", "805", "705")
        time.sleep(0.2)
        self.xvfb.xdotool("click", "1")
        self.xvfb.xdotool("mousemove", "--window", wid, "--sync", "100", "790")
        self.assertGreater(note_pixels(), 20, "above 1, keys can be skipped")
        self.xvfb.request_close(viewer.window)
        self.assertEqual(viewer.exit_status(), 0)

    def test_saved_pictures_name_the_section_and_replace_no_file(self):
        viewer = self.open_viewer()
        viewer.key("space", "Home")
        decoy = os.path.join(self.data, "skew-lean-0000.png")
        with open(decoy, "wb") as out:
            out.write(b"an animator's own picture")
        names = [viewer.stage(keep=True)[0] for _ in range(2)]
        self.assertEqual(names, ["skew-lean-0000-1.png", "skew-lean-0000-2.png"])
        with open(decoy, "rb") as kept:
            self.assertEqual(kept.read(), b"an animator's own picture")
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(os.stat(os.path.join(self.data, names[0])).st_mode & 0o777,
                         0o666 & ~umask, "a picture as readable as any new file")
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)
        self.assertEqual(sorted(n for n in os.listdir(self.data) if n.startswith("skew")),
                         ["skew-lean-0000-1.png", "skew-lean-0000-2.png", "skew-lean-0000.png"],
                         "no temporary is left")

        # A combined file: the section's sheet prefix is in the name, so the
        # two rigs' "idle" animations never share one.
        demo, window = self.start_window(
            [TOOL, "view", "Animations/KivBreath1.txt"],
            titles=("kivmotion view - Animations/KivBreath1.txt",))
        viewer = Viewer(demo, window, self.xvfb)
        viewer.demo_dir = self.data
        time.sleep(0.3)
        viewer.key("space", "Home")
        self.assertEqual(viewer.stage()[0], "KivBreath1-BirchSheet-idle-0000.png")
        viewer.key("Escape")
        self.assertEqual(viewer.exit_status(), 0)

    def test_close_request_quits_with_status_zero(self):
        viewer = self.open_viewer()
        self.xvfb.request_close(viewer.window)
        self.assertEqual(viewer.exit_status(), 0)
        self.assertEqual(viewer.seen, [])

    def test_losing_the_display_ends_the_viewer_at_once_with_a_message(self):
        viewer = self.open_viewer()
        self.xvfb.crash()
        lost = time.monotonic()
        status = viewer.exit_status()
        self.assertLess(time.monotonic() - lost, 2.0, viewer.seen)
        self.assertEqual(status, 1, viewer.seen)
        self.assertIn("kivmotion view: ended before shutdown (was the display lost?)",
                      viewer.seen)

    def test_bad_arguments_and_an_unloadable_file_refuse_to_start(self):
        cases = (
            ("no file", [], 2, "usage: kivmotion view FILE"),
            ("unknown option", [FILE, "--zoom", "2"], 2, "usage: kivmotion view FILE"),
            ("bad scale", [FILE, "--scale", "x"], 2, "usage: kivmotion view FILE"),
            ("missing file", ["Animations/none.txt"], 1, "kivmotion view: "),
            ("missing background", [FILE, "--background", "none.png"], 1,
             "kivmotion view: "),
        )
        for name, args, status, text in cases:
            with self.subTest(name):
                demo = self.start_demo([TOOL, "view", *args])
                self.assertEqual(demo.wait(timeout=10), status, demo.output)
                self.assertIn(text, demo.output)
                self.assertIsNone(self.xvfb.find_window(timeout=0.1, titles=("kivmotion",)))


if __name__ == "__main__":
    unittest.main()
