#!/usr/bin/python3
"""Runs kivmotion view under Xvfb on the demo's character and saves a
screenshot of its window: "walk" chosen in the quad form, paused mid-stride,
the onion skin on and the pointer on a part, so the inspector shows it.

    tools/view_screenshot.py [--tool build/tools/kivmotion/kivmotion] [--output docs/view.png]
"""

import sys
import time

import tool_window

# Window pixels of what the script points at, in the viewer's fixed layout
# (1280 x 800, Dear ImGui's default font).
WALK_ROW = (60, 180)        # "walk" under KivSheet in the browser
ONION_BOX = (1058, 82)      # the "onion skin" check box in the inspector
STAGE_MIDDLE = (615, 334)   # where C puts the middle of the first pose
STEPS = 9                   # updates from the start: mid-stride


def main():
    args = tool_window.parse_args(__doc__, "view.png")
    with tool_window.tool_window(args.tool, "view", "kivmotion view - ") as (xvfb, viewer,
                                                                              window):
        if window is None:
            print("no viewer window appeared", file=sys.stderr)
            return 1
        wid = str(window.id)

        def click(point):
            tool_window.click(xvfb, window, point, 0.15)

        tool_window.pointer_off(xvfb)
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


if __name__ == "__main__":
    sys.exit(main())
