#!/usr/bin/python3
"""Runs kivmotion view under Xvfb on the demo's character and saves a
screenshot of its window: "walk" chosen in the quad form, paused mid-stride,
the onion skin on and the pointer on a part, so the inspector shows it.

    tools/view_screenshot.py [--tool build/tools/kivmotion/kivmotion] [--output docs/view.png]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

# Window pixels of what the script points at, in the viewer's fixed layout
# (1280 x 800, Dear ImGui's default font).
WALK_ROW = (60, 180)        # "walk" under KivSheet in the browser
ONION_BOX = (1058, 82)      # the "onion skin" check box in the inspector
STAGE_MIDDLE = (615, 334)   # where C puts the middle of the first pose
STEPS = 9                   # updates from the start: mid-stride


def main():
    root = harness.SOURCE_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(root, "build", "tools", "kivmotion",
                                                       "kivmotion"))
    parser.add_argument("--output", default=os.path.join(root, "docs", "view.png"))
    args = parser.parse_args()

    xvfb = harness.Xvfb(1280, 800)
    viewer = None
    # A copy of data/, for the picture S saves there.
    temp = tempfile.mkdtemp(prefix="kivmotion-docs-")
    data = os.path.join(temp, "data")
    shutil.copytree(harness.DATA_DIR, data)
    try:
        env = dict(os.environ, DISPLAY=xvfb.name)
        viewer = harness.Demo(data, env, [args.tool, "view", "Animations/KivBreath1.txt"])
        window = xvfb.find_window(titles=("kivmotion view - ",))
        if window is None:
            print("no viewer window appeared", file=sys.stderr)
            return 1
        wid = str(window.id)

        def click(point):
            xvfb.xdotool("mousemove", "--window", wid, "--sync", str(point[0]), str(point[1]))
            time.sleep(0.15)
            xvfb.xdotool("click", "1")
            time.sleep(0.15)

        # Focus follows the pointer: off the window, then onto it.
        xvfb.xdotool("mousemove", "--sync", "1279", "799")
        time.sleep(0.3)
        click(WALK_ROW)
        click(ONION_BOX)
        xvfb.xdotool("windowfocus", "--sync", wid)
        xvfb.xdotool("key", "--delay", "40", "space", "Home", "c", "Tab", *["Right"] * STEPS)
        xvfb.xdotool("mousemove", "--window", wid, "--sync", str(STAGE_MIDDLE[0]),
                     str(STAGE_MIDDLE[1]))
        time.sleep(0.5)
        shot = xvfb.screenshot(window)
        # The saved picture's name says the clicks and keys did what they
        # should, whatever the layout became.
        expected = f"saved KivBreath1-KivSheet-walk-{STEPS:04d}.png"
        xvfb.xdotool("key", "s")
        time.sleep(0.3)
        viewer.stop()
        if expected not in viewer.output:
            print(f"the viewer did not reach {expected!r}; it printed:\n{viewer.output}",
                  file=sys.stderr)
            return 1
        shot.save(args.output, optimize=True)
        print(args.output)
        return 0
    finally:
        if viewer is not None:
            viewer.stop()
        xvfb.close()
        shutil.rmtree(temp, True)


if __name__ == "__main__":
    sys.exit(main())
