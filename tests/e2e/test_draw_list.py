"""A crowd of actors drawn through one DrawList on an accelerated renderer:
actor_drawlist_test's OpenGL case, which needs a display, run in an X server
of its own (OpenGL through Mesa under Xvfb)."""

import os
import subprocess
import unittest

import harness

TEST = os.environ.get("KIVMOTION_DRAWLIST_TEST", "")


class DrawListOnOpenGlTest(unittest.TestCase):

    def test_one_call_draws_the_pixels_of_each_actor_alone_on_opengl(self):
        if not TEST or not os.path.exists(TEST):
            self.fail("set KIVMOTION_DRAWLIST_TEST to the actor_drawlist_test executable")
        xvfb = harness.Xvfb()
        self.addCleanup(xvfb.close)
        env = dict(os.environ, KIVMOTION_DRAWLIST_DISPLAY=xvfb.name)
        for key in ("SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"):
            env.pop(key, None)
        result = subprocess.run([TEST, "--gtest_filter=ActorDrawListOnOpenGl.*"], env=env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("[  PASSED  ] 1 test.", result.stdout)
        self.assertNotIn("SKIPPED", result.stdout)


if __name__ == "__main__":
    unittest.main()
