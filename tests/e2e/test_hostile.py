"""Hostile and mistaken files met by the real programs: special files in place
of data files, an image of a gigapixel, parts scaled 400 times. Each run must
end or go on at once, with bounded memory, saying what is wrong."""

import os
import re
import struct
import subprocess
import time
import zlib

import harness

TOOL = os.environ.get("KIVMOTION_TOOL", "")


def write_black_png(path, width, height):
    """A one-bit black PNG: a gigapixel in about a hundred kilobytes."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    row = b"\0" * (1 + (width + 7) // 8)
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)))
        out.write(chunk(b"IDAT", data))
        out.write(chunk(b"IEND", b""))


def peak_kilobytes(pid):
    """The process's peak resident memory so far (VmHWM), in KB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class SpecialFilesTest(harness.DemoTestCase):
    """FIFOs and folders in place of the demo's files and the tool's."""

    def replace_with_fifo(self, *path):
        target = os.path.join(self.data, *path)
        os.remove(target)
        os.mkfifo(target)
        return target

    def test_a_fifo_in_place_of_the_animation_file_ends_the_run_at_once(self):
        self.replace_with_fifo("Animations", "KivBreath1.txt")
        demo = self.start_demo()
        self.assertEqual(demo.wait(timeout=20), 0)
        self.assertLess(demo.seconds, 8.0)
        self.assertIn("could not open file", demo.output)
        self.assertNotIn("Frames Per Second", demo.output)

    def test_special_images_are_refused_and_the_demo_runs_on(self):
        self.replace_with_fifo("Images", "CharacterSheet.png")
        font = os.path.join(self.data, "Images", "FontTexture.png")
        os.remove(font)
        os.mkdir(font)
        demo, window = self.start_window()
        time.sleep(0.5)
        self.xvfb.hold_key(window, "Escape", 0.2)
        self.assertEqual(demo.wait(timeout=10), 0)
        for name, what in (("CharacterSheet.png", "a FIFO"), ("FontTexture.png", "a directory")):
            path = "Images/" + name
            self.assertIn(f"Unable to load image {path}! SDL_image Error: {path} is {what}, "
                          "not a regular file", demo.output)

    def test_a_fifo_in_place_of_the_background_ends_the_run_at_once(self):
        self.replace_with_fifo("Images", "background.png")
        demo = self.start_demo()
        self.assertEqual(demo.wait(timeout=20), 0)
        self.assertLess(demo.seconds, 8.0)
        self.assertIn("Unable to load image Images/background.png! SDL_image Error: "
                      "Images/background.png is a FIFO, not a regular file", demo.output)

    def test_the_tool_refuses_special_files_at_once_saying_what_they_are(self):
        if not TOOL or not os.path.exists(TOOL):
            self.fail("set KIVMOTION_TOOL to the kivmotion executable")
        fifo = os.path.join(self.temp, "fifo.txt")
        os.mkfifo(fifo)
        folder = os.path.join(self.temp, "folder.txt")
        os.mkdir(folder)
        sheet_fifo = self.replace_with_fifo("Images", "CharacterSheet.png")
        animation = os.path.join(self.data, "Animations", "KivBreath1.txt")
        images = os.path.join(self.data, "Images") + "/"
        cases = (
            ([fifo], 1, f"could not open file: {fifo} is a FIFO, not a regular file"),
            ([folder], 1, f"could not open file: {folder} is a directory, not a regular file"),
            ([animation, "--images", images], 0,
             f"SDL_image Error: {sheet_fifo} is a FIFO, not a regular file"),
        )
        for args, status, message in cases:
            with self.subTest(args[0]):
                started = time.monotonic()
                run = subprocess.run([TOOL, "info"] + args, capture_output=True, timeout=20,
                                     env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
                self.assertLess(time.monotonic() - started, 5.0)
                self.assertEqual(run.returncode, status)
                self.assertIn(message, (run.stdout + run.stderr).decode("utf-8", "replace"))


class HugeInputsTest(harness.DemoTestCase):
    """A gigapixel background and parts scaled 400 times, in a real window on
    SDL's software renderer, as a careless exporter could make them."""

    def test_gigapixel_images_are_refused_from_their_header(self):
        for name in ("CharacterSheet.png", "FontTexture.png"):
            write_black_png(os.path.join(self.data, "Images", name), 16384, 16384)
        demo, window = self.start_window(SDL_RENDER_DRIVER="software")
        time.sleep(1.0)
        peak = peak_kilobytes(demo.process.pid)
        self.xvfb.hold_key(window, "Escape", 0.2)
        self.assertEqual(demo.wait(timeout=10), 0)
        for name in ("CharacterSheet.png", "FontTexture.png"):
            self.assertIn(f"Unable to load image Images/{name}! SDL_image Error: image is "
                          "16384 x 16384 pixels; the limit is ", demo.output)
        self.assertLess(peak, 300 * 1024, "peak resident memory in KB")

    def test_a_gigapixel_background_ends_the_run_at_once(self):
        write_black_png(os.path.join(self.data, "Images", "background.png"), 16384, 16384)
        demo = self.start_demo(SDL_RENDER_DRIVER="software")
        self.assertEqual(demo.wait(timeout=20), 0)
        self.assertLess(demo.seconds, 8.0)
        self.assertIn("Unable to load image Images/background.png! SDL_image Error: image is "
                      "16384 x 16384 pixels; the limit is ", demo.output)

    def test_parts_scaled_400_times_keep_the_demo_quick_and_small(self):
        path = os.path.join(self.data, "Animations", "KivBreath1.txt")
        with open(path) as source:
            text = re.sub(r"(?m)^K_SCALE,.*$", "K_SCALE,400,400", source.read())
        with open(path, "w") as out:
            out.write(text)
        demo, window = self.start_window(SDL_RENDER_DRIVER="software")
        time.sleep(2.0)
        peak = peak_kilobytes(demo.process.pid)
        pressed = time.monotonic()
        self.xvfb.hold_key(window, "Escape", 0.2)
        self.assertEqual(demo.wait(timeout=20), 0)
        self.assertLess(time.monotonic() - pressed, 5.0, "the demo should react to Escape")
        self.assertLess(peak, 300 * 1024, "peak resident memory in KB")


class ToolUnderAttackTest(harness.DemoTestCase):
    """The kivmotion tool run as a hostile caller runs it: closed standard
    streams, no display, planted links, full disks, deep or swollen JSON."""

    ANIMATION = "Animations/KivBreath1.txt"

    def setUp(self):
        super().setUp()
        if not TOOL or not os.path.exists(TOOL):
            self.fail("set KIVMOTION_TOOL to the kivmotion executable")

    def test_view_with_standard_output_closed_still_answers_escape(self):
        # The shell closes descriptor 1 before the viewer starts; every line
        # the viewer prints must then go nowhere, not into its display link.
        title = "kivmotion view - " + self.ANIMATION
        demo, window = self.start_window(
            ["sh", "-c", 'exec "$0" view "$1" >&-', TOOL, self.ANIMATION], titles=(title,))
        time.sleep(0.5)
        path = os.path.join(self.data, self.ANIMATION)
        stamp = os.stat(path).st_mtime + 5
        os.utime(path, (stamp, stamp))  # a change on disk: the viewer reloads and says so
        time.sleep(1.5)
        self.xvfb.xdotool("mousemove", "--sync", "1270", "1010")
        self.xvfb.xdotool("mousemove", "--window", str(window.id), "--sync", "640", "790")
        self.xvfb.hold_key(window, "Escape", 0.2)
        # The lines that could not be written make the status 1, as for
        # every sub-command.
        self.assertEqual(demo.wait(timeout=10), 1, demo.output)
        self.assertIn("kivmotion: could not write standard output", demo.output)

    def test_view_and_edit_without_a_display_end_at_once_saying_so(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
        for command in ("view", "edit"):
            for name, display in (("unset", None), ("no server", ":97")):
                with self.subTest(command=command, display=name):
                    if display is not None:
                        env["DISPLAY"] = display
                    started = time.monotonic()
                    run = subprocess.run([TOOL, command, self.ANIMATION], cwd=self.data, env=env,
                                         capture_output=True, timeout=30)
                    self.assertLess(time.monotonic() - started, 10.0)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(b"kivmotion " + command.encode() + b": no display", run.stderr)

    def test_view_reloading_a_sheet_at_the_limit_stays_under_half_a_gigabyte(self):
        # The old 4096 x 4096 sheet still shows while the new 16384 x 1024
        # one loads; both together once took 780 MB.
        images = os.path.join(self.data, "Images")
        write_black_png(os.path.join(images, "BigSheet.png"), 4096, 4096)
        lines = ["SPRITESHEET_FILENAME,BigSheet.png", "TOTAL_NUM_PARTS,1", "ROOT_INDEX,0",
                 "TOTAL_NUM_ANIMATIONS,1", "PART_INDEX,0", "PART_NAME,slab",
                 "PART_RECTANGLE,0,0,64,64", "PART_PARENT,-1", "ANIMATION_NAME,rest",
                 "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2", "LOOPING,"]
        for key, time_ms in enumerate((0, 1000)):
            lines += [f"KEY,{key}", f"TIME,{time_ms}", "PART,0", "ORDER,0", "K_SCALE,1,1",
                      "K_ROT,0", "K_POS,0,0", "K_ALPHA,1"]
        animation = os.path.join(self.data, "Animations", "big.txt")
        with open(animation, "w") as out:
            out.write("\n".join(lines) + "\n")
        title = "kivmotion view - Animations/big.txt"
        demo, _ = self.start_window([TOOL, "view", "Animations/big.txt"], titles=(title,))
        time.sleep(1.0)
        write_black_png(os.path.join(images, "BigSheet.png.new"), 16384, 1024)
        os.replace(os.path.join(images, "BigSheet.png.new"), os.path.join(images, "BigSheet.png"))
        time.sleep(3.0)
        peak = peak_kilobytes(demo.process.pid)
        demo.process.terminate()
        demo.wait(timeout=10)
        self.assertIn("reloaded Animations/big.txt", demo.output)
        self.assertLess(peak, 512 * 1024, "peak resident memory in KB")
