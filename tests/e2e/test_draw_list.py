"""A crowd of actors drawn through one DrawList on an accelerated renderer:
actor_drawlist_test's OpenGL case, which needs a display, run in an X server
of its own (OpenGL through Mesa under Xvfb)."""

import os
import unittest

import harness

TEST = os.environ.get("KIVMOTION_DRAWLIST_TEST", "")


class DrawListOnOpenGlTest(unittest.TestCase):

    def test_one_call_draws_the_pixels_of_each_actor_alone_on_opengl(self):
        if not TEST or not os.path.exists(TEST):
            self.fail("set KIVMOTION_DRAWLIST_TEST to the actor_drawlist_test executable")
        harness.run_opengl_case(self, TEST, "KIVMOTION_DRAWLIST_DISPLAY", "ActorDrawListOnOpenGl.*")


if __name__ == "__main__":
    unittest.main()
