#!/usr/bin/python3
"""Runs the demo under Xvfb and saves a screenshot of its window.

    tools/screenshot.py [--demo build/app/kivmotion-demo] [--output docs/screenshot.png]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def main():
    root = harness.SOURCE_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--demo", default=os.path.join(root, "build", "app", "kivmotion-demo"))
    parser.add_argument("--output", default=os.path.join(root, "docs", "screenshot.png"))
    parser.add_argument("--seconds", type=float, default=1.5, help="wait before the shot")
    args = parser.parse_args()

    xvfb = harness.Xvfb()
    demo = None
    try:
        env = dict(os.environ, DISPLAY=xvfb.name)
        harness.DEMO = args.demo
        demo = harness.Demo(harness.DATA_DIR, env)
        window = xvfb.find_window()
        if window is None:
            print("no demo window appeared", file=sys.stderr)
            return 1
        time.sleep(args.seconds)
        xvfb.screenshot(window).save(args.output, optimize=True)
        print(args.output)
        return 0
    finally:
        if demo is not None:
            demo.kill()
        xvfb.close()


if __name__ == "__main__":
    sys.exit(main())
