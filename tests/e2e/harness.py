"""Runs kivmotion-demo as a user meets it: in a real X window under Xvfb.

Each test gets a fresh Xvfb server and a copy of the demo's data folder.
When the test ends, whatever happens, every process it started is asked to
stop (SIGTERM), given time to shut down and killed only if it did not, and
what the test made goes: the temporary folder, and the server's socket and
lock file if a killed server left them behind.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from PIL import Image
from Xlib import X, Xatom, display as xdisplay, protocol

SOURCE_DIR = os.environ.get(
    "KIVMOTION_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
DEMO = os.environ.get("KIVMOTION_DEMO", "")
DATA_DIR = os.environ.get("KIVMOTION_DATA_DIR", os.path.join(SOURCE_DIR, "data"))
WINDOW_TITLES = ("SDL Game", "Game Window - ")
# How long a process asked to stop may take before it is killed: the demo's
# exit pause (3 s) with room for a slow machine.
STOP_SECONDS = 10.0


def stop_process(process, group=False, timeout=STOP_SECONDS):
    """Ends process (a subprocess.Popen) if it still runs: SIGTERM, then a
    wait, then SIGKILL as a last resort. group sends the signals to its whole
    process group (one started with start_new_session). Returns what
    communicate returns, so that a process writing to a pipe is drained
    while it shuts down."""
    def send(signal_number):
        try:
            if group:
                os.killpg(process.pid, signal_number)
            else:
                process.send_signal(signal_number)
        except ProcessLookupError:
            pass

    if process.poll() is None:
        send(signal.SIGTERM)
    try:
        return process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        send(signal.SIGKILL)
        return process.communicate()


def file_id(path):
    """What tells one file from another created at the same path later, or
    None when there is no file."""
    try:
        status = os.stat(path)
    except OSError:
        return None
    return status.st_dev, status.st_ino


def remove_file(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class Xvfb:
    """An X server of its own on a free display number."""

    def __init__(self, width=1280, height=1024):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            stop_process(self.process)
            raise RuntimeError("Xvfb did not start")
        self.number = int(number)
        self.name = ":" + number
        self.socket = f"/tmp/.X11-unix/X{self.number}"
        self.lock = f"/tmp/.X{self.number}-lock"
        self.socket_id = file_id(self.socket)
        self.x = None
        try:
            self.x = xdisplay.Display(self.name)
        except Exception:
            self.close()
            raise

    def close(self):
        """Stops the server; safe to call again. A server that stops on
        SIGTERM removes its socket (and lock file, when it made one) itself;
        after a SIGKILL they are removed here, as long as they are still this
        server's: another server may have taken the number since."""
        try:
            self.x.close()
        except Exception:
            pass
        stop_process(self.process)
        if self.socket_id is not None and file_id(self.socket) == self.socket_id:
            remove_file(self.socket)
        try:
            with open(self.lock) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            owner = None
        if owner == self.process.pid:
            remove_file(self.lock)

    def crash(self):
        """Ends the server at once with SIGKILL, as a crash would, and waits
        until it is gone; close() then still removes what it left."""
        self.process.kill()
        self.process.wait()

    def find_window(self, timeout=10.0, titles=WINDOW_TITLES):
        """The demo's top-level window (or another whose title begins with
        one of titles), once it is mapped."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for child in self.x.screen().root.query_tree().children:
                try:
                    name = child.get_wm_name() or ""
                    mapped = child.get_attributes().map_state == X.IsViewable
                except Exception:
                    continue
                if mapped and name.startswith(titles):
                    return child
            time.sleep(0.05)
        return None

    def screenshot(self, window):
        """The window's client area as an RGB image."""
        geometry = window.get_geometry()
        raw = window.get_image(0, 0, geometry.width, geometry.height,
                               X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (geometry.width, geometry.height),
                               raw.data, "raw", "BGRX")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True,
                       env=dict(os.environ, DISPLAY=self.name), timeout=10)

    def key_down(self, window, key):
        self.xdotool("windowfocus", "--sync", str(window.id))
        self.xdotool("keydown", key)

    def key_up(self, key):
        self.xdotool("keyup", key)

    def hold_key(self, window, key, seconds):
        """Presses a key for a while, as a user holds it. The demo reads the
        keyboard state once per frame, so a tap shorter than a frame could
        go unseen."""
        self.key_down(window, key)
        time.sleep(seconds)
        self.key_up(key)

    def request_close(self, window):
        """Asks the window to close, as a window manager's close button does."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=window, client_type=protocols,
            data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.x.flush()


def run_opengl_case(test, executable, display_variable, gtest_filter):
    """Runs the unit-test cases of `executable` that `gtest_filter` names,
    which need a display, on SDL's OpenGL renderer in an X server of their
    own: `display_variable` tells them which. They must pass, not skip."""
    xvfb = Xvfb()
    test.addCleanup(xvfb.close)
    env = dict(os.environ, **{display_variable: xvfb.name})
    for key in ("SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"):
        env.pop(key, None)
    result = subprocess.run([executable, "--gtest_filter=" + gtest_filter], env=env,
                            capture_output=True, text=True, timeout=120)
    test.assertEqual(result.returncode, 0, result.stdout + result.stderr)
    test.assertIn("[  PASSED  ] 1 test.", result.stdout)
    test.assertNotIn("SKIPPED", result.stdout)


class Demo:
    """One run of kivmotion-demo (or of another command) with a data folder
    as working directory."""

    def __init__(self, data_dir, env=None, command=None):
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            command or [DEMO], cwd=data_dir, env=env, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, start_new_session=True)
        self.output = ""
        self.seconds = None

    def wait(self, timeout=30.0):
        """Exit status; the console text is in self.output afterwards."""
        try:
            out, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise
        self.seconds = time.monotonic() - self.started
        self.output = out.decode("utf-8", "replace")
        return self.process.returncode

    def stop(self):
        """Ends the run if it still goes (see stop_process), keeping what it
        printed in self.output."""
        if self.process.returncode is None:
            out, _ = stop_process(self.process, group=True)
            self.output = (out or b"").decode("utf-8", "replace")


class DemoTestCase(unittest.TestCase):
    """A test with its own X server and its own copy of data/."""

    def setUp(self):
        if not DEMO or not os.path.exists(DEMO):
            self.fail("set KIVMOTION_DEMO to the kivmotion-demo executable")
        self.temp = tempfile.mkdtemp(prefix="kivmotion-e2e-")
        self.addCleanup(shutil.rmtree, self.temp, True)
        self.data = os.path.join(self.temp, "data")
        shutil.copytree(DATA_DIR, self.data)
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)
        self.demos = []

    def tearDown(self):
        for demo in self.demos:
            demo.stop()

    def start_demo(self, command=None, **extra_env):
        env = dict(os.environ, DISPLAY=self.xvfb.name)
        for key in ("SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"):
            env.pop(key, None)
        env.update(extra_env)
        demo = Demo(self.data, env, command)
        self.demos.append(demo)
        return demo

    def start_window(self, command=None, titles=WINDOW_TITLES, **extra_env):
        demo = self.start_demo(command, **extra_env)
        window = self.xvfb.find_window(titles=titles)
        if window is None:
            demo.stop()
            self.fail("no demo window appeared; output:\n" + demo.output)
        return demo, window
