#!/usr/bin/python3
"""Runs kivmotion edit under Xvfb on the demo's character and saves a
screenshot of its window: "walk" chosen, a part clicked on the stage so that
its handles and the edit panel's fields show, the key strip open.

    tools/edit_screenshot.py [--tool build/tools/kivmotion/kivmotion] [--output docs/edit.png]
"""

import sys
import time

import tool_window

# Window pixels of what the script points at, in the editor's fixed layout
# (1280 x 800, Dear ImGui's default font).
WALK_ROW = (60, 180)        # "walk" under KivSheet in the browser
STAGE_MIDDLE = (615, 300)   # a part of the first pose, once C has centred it
KEYS_HEADER = (990, 370)    # the edit panel's "Keys" header, with a part chosen
HANDLE = (255, 220, 0)


def main():
    args = tool_window.parse_args(__doc__, "edit.png")
    with tool_window.tool_window(args.tool, "edit", "kivmotion ") as (xvfb, editor, window):
        if window is None:
            print("no editor window appeared", file=sys.stderr)
            return 1
        wid = str(window.id)

        def click(point):
            tool_window.click(xvfb, window, point, 0.2)

        tool_window.pointer_off(xvfb)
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


if __name__ == "__main__":
    sys.exit(main())
