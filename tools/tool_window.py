"""What the screenshot scripts of kivmotion's windows share: the options,
the tool started under a 1280 x 800 Xvfb on a copy of data/, and the clicks."""

import argparse
import contextlib
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

MOTION = "Animations/KivBreath1.txt"


def parse_args(doc, picture):
    """--tool and --output, the output docs/PICTURE by default."""
    root = harness.SOURCE_DIR
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(root, "build", "tools", "kivmotion",
                                                       "kivmotion"))
    parser.add_argument("--output", default=os.path.join(root, "docs", picture))
    return parser.parse_args()


@contextlib.contextmanager
def tool_window(tool, command, title):
    """Yields (xvfb, process, window) for `kivmotion COMMAND` on the demo's
    character; window is None when no window titled TITLE... appeared.
    The tool runs on a copy of data/, as it may write beside the file."""
    xvfb = harness.Xvfb(1280, 800)
    process = None
    temp = tempfile.mkdtemp(prefix="kivmotion-docs-")
    try:
        data = os.path.join(temp, "data")
        shutil.copytree(harness.DATA_DIR, data)
        env = dict(os.environ, DISPLAY=xvfb.name)
        process = harness.Demo(data, env, [tool, command, MOTION])
        yield xvfb, process, xvfb.find_window(titles=(title,))
    finally:
        if process is not None:
            process.stop()
        xvfb.close()
        shutil.rmtree(temp, True)


def pointer_off(xvfb):
    """Focus follows the pointer: off the window first, so that moving onto
    it gives the window the keys."""
    xvfb.xdotool("mousemove", "--sync", "1279", "799")
    time.sleep(0.3)


def click(xvfb, window, point, pause):
    xvfb.xdotool("mousemove", "--window", str(window.id), "--sync", str(point[0]),
                 str(point[1]))
    time.sleep(pause)
    xvfb.xdotool("click", "1")
    time.sleep(pause)
