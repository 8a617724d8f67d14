"""SpriteDistort's two quad paths compared on an accelerated renderer: the
unit test quad_paths_test's OpenGL case, which needs a display, run in an X
server of its own (OpenGL through Mesa under Xvfb)."""

import os
import subprocess
import unittest

import harness

TEST = os.environ.get("KIVMOTION_QUAD_PATHS_TEST", "")


class QuadPathsOnOpenGlTest(unittest.TestCase):

    def test_geometry_and_software_paths_agree_on_opengl(self):
        if not TEST or not os.path.exists(TEST):
            self.fail("set KIVMOTION_QUAD_PATHS_TEST to the quad_paths_test executable")
        xvfb = harness.Xvfb()
        self.addCleanup(xvfb.close)
        env = dict(os.environ, KIVMOTION_QUAD_PATHS_DISPLAY=xvfb.name)
        for key in ("SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"):
            env.pop(key, None)
        result = subprocess.run([TEST, "--gtest_filter=QuadPathsOnOpenGl.*"], env=env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("[  PASSED  ] 1 test.", result.stdout)
        self.assertNotIn("SKIPPED", result.stdout)


if __name__ == "__main__":
    unittest.main()
