#!/usr/bin/python3
"""Runs kivmotion edit under Xvfb on the demo's character and saves a
screenshot of its window: "walk" chosen, a part clicked on the stage so that
its handles and the edit panel's fields show, the key strip open.

    tools/edit_screenshot.py [--tool build/tools/kivmotion/kivmotion] [--output docs/edit.png]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

# Window pixels of what the script points at, in the editor's fixed layout
# (1280 x 800, Dear ImGui's default font).
WALK_ROW = (60, 180)        # "walk" under KivSheet in the browser
STAGE_MIDDLE = (615, 300)   # a part of the first pose, once C has centred it
KEYS_HEADER = (990, 370)    # the edit panel's "Keys" header, with a part chosen
HANDLE = (255, 220, 0)


def main():
    root = harness.SOURCE_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(root, "build", "tools", "kivmotion",
                                                       "kivmotion"))
    parser.add_argument("--output", default=os.path.join(root, "docs", "edit.png"))
    args = parser.parse_args()

    xvfb = harness.Xvfb(1280, 800)
    editor = None
    # A copy of data/: the editor may write a recovery file beside the file.
    temp = tempfile.mkdtemp(prefix="kivmotion-docs-")
    data = os.path.join(temp, "data")
    shutil.copytree(harness.DATA_DIR, data)
    try:
        env = dict(os.environ, DISPLAY=xvfb.name)
        editor = harness.Demo(data, env, [args.tool, "edit", "Animations/KivBreath1.txt"])
        window = xvfb.find_window(titles=("kivmotion ",))
        if window is None:
            print("no editor window appeared", file=sys.stderr)
            return 1
        wid = str(window.id)

        def click(point):
            xvfb.xdotool("mousemove", "--window", wid, "--sync", str(point[0]), str(point[1]))
            time.sleep(0.2)
            xvfb.xdotool("click", "1")
            time.sleep(0.2)

        # Focus follows the pointer: off the window, then onto it.
        xvfb.xdotool("mousemove", "--sync", "1279", "799")
        time.sleep(0.3)
        click(WALK_ROW)
        xvfb.xdotool("windowfocus", "--sync", wid)
        xvfb.xdotool("key", "--delay", "40", "space", "Home", "c")
        time.sleep(0.3)
        click(STAGE_MIDDLE)
        click(KEYS_HEADER)
        xvfb.xdotool("mousemove", "--window", wid, "--sync", "1270", "790")
        time.sleep(0.5)
        shot = xvfb.screenshot(window)
        handles = sum(1 for pixel in shot.getdata() if pixel == HANDLE)
        if handles < 100:
            print("no part's handles on the stage", file=sys.stderr)
            return 1
        shot.save(args.output, optimize=True)
        print(args.output)
        return 0
    finally:
        if editor is not None:
            editor.stop()
        xvfb.close()
        shutil.rmtree(temp, True)


if __name__ == "__main__":
    sys.exit(main())
