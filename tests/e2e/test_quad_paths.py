"""SpriteDistort's two quad paths compared on an accelerated renderer: the
unit test quad_paths_test's OpenGL case, which needs a display, run in an X
server of its own (OpenGL through Mesa under Xvfb)."""

import os
import unittest

import harness

TEST = os.environ.get("KIVMOTION_QUAD_PATHS_TEST", "")


class QuadPathsOnOpenGlTest(unittest.TestCase):

    def test_geometry_and_software_paths_agree_on_opengl(self):
        if not TEST or not os.path.exists(TEST):
            self.fail("set KIVMOTION_QUAD_PATHS_TEST to the quad_paths_test executable")
        harness.run_opengl_case(self, TEST, "KIVMOTION_QUAD_PATHS_DISPLAY", "QuadPathsOnOpenGl.*")


if __name__ == "__main__":
    unittest.main()
