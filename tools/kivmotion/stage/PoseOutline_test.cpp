// Tests of PoseOutline: the outlines lie where KivPlayer::Draw puts the
// parts' pixels, in both drawing forms and mirrored, back to front.
#include "tools/kivmotion/stage/PoseOutline.h"

#include <gtest/gtest.h>

#include "tools/kivmotion/cli/ToolTestSupport.h"
#include "tools/kivmotion/stage/Playhead.h"

using namespace kivmotion;

namespace {

// Gives each test the tiny motion on frame 0 of its first animation, which is one update past key
// 0.
class PoseOutlineTest : public testing::Test {
 protected:
  void SetUp() override {
    ConsoleCapture quiet;  // the sheet is not there; outlines need none
    ASSERT_TRUE(tiny.Load_TXT(SourceDir() + "/kivmotion/motion/testdata/tiny.txt", Vector2(1, 1)));
    // The fractional origin makes the truncation visible: corners computed from 32.5 and 48.75
    // without it would miss the whole pixels expected below.
    playhead.Bind(&tiny, &distort, Vector2(32.5f, 48.75f));
    ASSERT_TRUE(playhead.Select("", 0));
  }

  // Compares exactly, without a tolerance, which suits whole-pixel corners of parts that are not
  // turned.
  static void ExpectCorners(const PartOutline& outline, const std::vector<Vector2>& expected) {
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(outline.corners[j].x, expected[j].x) << "corner " << j;
      EXPECT_EQ(outline.corners[j].y, expected[j].y) << "corner " << j;
    }
  }

  // The playhead holds pointers to the renderer and the motion, so both are declared before it and
  // destroyed after it.
  SpriteDistort distort;
  KivMotion tiny;  // "body" 16 x 32 standing on the origin, "head" 16 x 16 on top
  Playhead playhead;
};

TEST_F(PoseOutlineTest, PartsLieWhereTheirPixelsAreDrawnInEitherFormAndMirrored) {
  // The draw truncates the origin to (32, 48): the body covers columns 24 to
  // 39 and rows 16 to 47 (as `kivmotion render` tests by its pixels), the
  // head rows 0 to 15 above it.
  const std::vector<Vector2> body = {{24, 16}, {40, 16}, {40, 48}, {24, 48}};
  const std::vector<Vector2> head = {{24, 0}, {40, 0}, {40, 16}, {24, 16}};
  // The same four points with left and right exchanged: corner 0 is still the picture's top-left,
  // now at x 40.
  const std::vector<Vector2> bodyMirrored = {{40, 16}, {24, 16}, {24, 48}, {40, 48}};
  struct Case {
    const char* name;
    bool quads;
    bool flip;
    std::vector<Vector2> body;
    Vector2 bodyPivot;
  };
  const Case cases[] = {
      {"rectangles", false, false, body, {32, 48}},
      {"quads", true, false, body, {32, 48}},
      {"rectangles mirrored", false, true, bodyMirrored, {32, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings stay on the playhead from one case to the next, so each case sets both.
    playhead.SetQuads(c.quads);
    playhead.SetFlip(c.flip);
    // Posed at the key itself, with the matching fraction 0, because the frame shown has already
    // turned the head a little.
    const std::vector<PartOutline> outlines = OutlinePose(playhead.PoseAtKey(0), 0.0f);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0].part, 0);
    EXPECT_EQ(outlines[0].drawIndex, 0);
    EXPECT_EQ(outlines[1].part, 1);
    EXPECT_EQ(outlines[1].drawIndex, 1);
    EXPECT_EQ(outlines[0].quad, c.quads);
    ExpectCorners(outlines[0], c.body);
    EXPECT_EQ(outlines[0].pivot.x, c.bodyPivot.x);
    EXPECT_EQ(outlines[0].pivot.y, c.bodyPivot.y);
    if (!c.flip) {
      ExpectCorners(outlines[1], head);
    }
  }
}

TEST_F(PoseOutlineTest, NothingPlayingHasNoOutlines) {
  KivPlayer idle;
  EXPECT_TRUE(OutlinePose(idle, 0.0f).empty());
  // The animation has keys 0 and 1 only, so key 5 gives a player that is not playing.
  EXPECT_TRUE(OutlinePose(playhead.PoseAtKey(5), 0.0f).empty());
}

TEST(OutlineContainsTest, InsideTheFourCornersOfAnyQuad) {
  PartOutline diamond;
  const Vector2 corners[4] = {{10, 0}, {20, 10}, {10, 20}, {0, 10}};
  std::copy(corners, corners + 4, diamond.corners);
  struct Case {
    Vector2 point;
    bool inside;
  };
  // The points (2, 2) and (18, 18) lie within the diamond's bounding box but outside its edges.
  // For (2, 2) the ray crosses at x 8 and x 12, an even count, so outside; for (3, 10) it crosses
  // once, at x 20, so inside.
  const Case cases[] = {
      {{10, 10}, true},  {{3, 10}, true},   {{10, 18}, true},  {{2, 2}, false},
      {{18, 18}, false}, {{21, 10}, false}, {{10, -1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutlineContains(diamond, c.point), c.inside) << c.point.x << ", " << c.point.y;
  }
}

TEST_F(PoseOutlineTest, LabelsSitAtPartCentresAndNeverOverlap) {
  // The body's middle is (32, 32), the head's about (32, 8), turned a little
  // about its pivot: about 24 pixels apart.
  const std::vector<PartOutline> outlines = OutlinePose(playhead.player, playhead.fraction());
  ASSERT_EQ(outlines.size(), 2u);
  // The mean of the body's corner rows: (16 + 16 + 48 + 48) / 4.
  EXPECT_EQ(OutlineCentre(outlines[0]).y, 32.0f);
  const auto same = [](Vector2 p) { return p; };
  struct Case {
    const char* name;
    Vector2 size;
    std::function<Vector2(Vector2)> toScreen;
    std::vector<size_t> shown;
  };
  // The centres nearly share a column, so the height decides: 22 fits into the gap of about 24 and
  // 26 does not. At a quarter of the size the gap shrinks to about 6 while the labels keep their
  // 12 pixels, so only the front part, index 1, keeps its label.
  const Case cases[] = {
      {"both fit", Vector2(10, 12), same, {0, 1}},
      {"just apart", Vector2(10, 22), same, {0, 1}},
      {"overlapping: the front part's label stays", Vector2(10, 26), same, {1}},
      {"zoomed out, they meet", Vector2(10, 12), [](Vector2 p) { return p * 0.25f; }, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<LabelBox> boxes =
        PlaceLabels(outlines, std::vector<Vector2>(2, c.size), c.toScreen);
    std::vector<size_t> shown;
    for (const LabelBox& box : boxes) {
      shown.push_back(box.outline);
      const Vector2 middle = (box.min + box.max) * 0.5f;
      const Vector2 centre = c.toScreen(OutlineCentre(outlines[box.outline]));
      EXPECT_EQ(middle.x, centre.x);
      EXPECT_EQ(middle.y, centre.y);
    }
    // Also checks the order: the head's label is placed first, yet the boxes come back as 0, 1.
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
