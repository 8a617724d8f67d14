// The demo's animation file as committed: in canonical form, and holding the
// very poses and pixels the demo has always shown.
//
// The fingerprints below are of what a player reads from the file (every
// part and key field but the parents, which playback does not read), of the
// poses it computes in both drawing forms and both facings through a whole
// play of every animation, and of the pixels those poses draw. They were
// taken from the file as it stood before its rig data and its form were
// mended, so a change to the demo's look shows here. If the demo is meant to
// look different, take the new values from the failure message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

constexpr float kDemoScale = 1.1008f;  // the demo's load scale
constexpr int kUpdates = 200;          // longer than one play of every animation
constexpr int kDrawnEvery = 10;        // updates between the frames whose pixels count
constexpr int kSide = 512;             // of the square the frames are drawn on

// FNV-1a over bytes, 64 bits.
class Fingerprint {
 public:
  void Bytes(const void* data, size_t size) {
    const auto* byte = static_cast<const unsigned char*>(data);
    for (size_t n = 0; n < size; ++n) {
      value = (value ^ byte[n]) * 1099511628211ull;
    }
  }
  template <typename T>
  void Add(const T& plain) {
    Bytes(&plain, sizeof plain);
  }
  void Add(const Vector2& v) {
    Add(v.x);
    Add(v.y);
  }
  void Add(const std::string& text) {
    Add(text.size());
    Bytes(text.data(), text.size());
  }
  uint64_t value = 14695981039346656037ull;
};

std::string DataFolder() {
  const char* source = std::getenv("KIVMOTION_SOURCE_DIR");
  return std::string(source != nullptr ? source : "") + "/data/";
}

uint64_t ModelPrint(const KivMotion& motion) {
  Fingerprint print;
  print.Add(motion.part_count);
  print.Add(motion.total_animations);
  for (const SpritePart& part : motion.parts) {
    print.Add(part.name);
    print.Add(part.rect.x);
    print.Add(part.rect.y);
    print.Add(part.rect.w);
    print.Add(part.rect.h);
    print.Add(part.pivot);
    print.Add(part.size);
    for (const Vector2& point : part.localPoints) {
      print.Add(point);
    }
  }
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
    print.Add(animation.name);
    print.Add(animation.keyCount);
    print.Add(animation.looping);
    print.Add(animation.firstPart);
    print.Add(animation.endPart);
    print.Add(animation.rootPart);
    for (int time : animation.keyTimes) {
      print.Add(time);
    }
    for (const auto& row : animation.keys) {
      for (const Key& key : row) {
        print.Add(key.part);
        print.Add(key.order);
        print.Add(key.active);
        print.Add(key.scale);
        print.Add(key.rotation);
        print.Add(key.position);
        print.Add(key.alpha);
        for (const Vector2& offset : key.vertexOffsets) {
          print.Add(offset);
        }
      }
    }
  }
  // In name order: the map's own order is the library's.
  const std::map<std::string, int32_t> names(motion.dictionary.begin(), motion.dictionary.end());
  for (const auto& [name, number] : names) {
    print.Add(name);
    print.Add(number);
  }
  return print.value;
}

class DemoFileTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string kept = imagesFolder;
    imagesFolder = DataFolder() + "Images/";
    ConsoleCapture quiet;
    loaded = motion.Load_TXT(file, Vector2(kDemoScale, kDemoScale));
    imagesFolder = kept;
  }

  const std::string file = DataFolder() + "Animations/KivBreath1.txt";
  SoftwareCanvas canvas{kSide, kSide};
  KivMotion motion;
  bool loaded = false;
};

TEST_F(DemoFileTest, IsInCanonicalForm) {
  ASSERT_TRUE(loaded);
  KivMotion plain;
  ASSERT_TRUE(plain.Load_TXT(file, Vector2(1, 1)));
  std::string canonical;
  ASSERT_TRUE(plain.Write_TXT(canonical));
  std::ifstream in(file, std::ios::binary);
  const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(committed == canonical)
      << "the file is " << committed.size() << " bytes, its canonical form " << canonical.size();
}

TEST_F(DemoFileTest, PlaysTheSamePosesAndPixelsAsEver) {
  ASSERT_TRUE(loaded);
  ASSERT_NE(motion.sheet.texture, nullptr);
  SpriteDistort distort;
  distort.Init(kSide, kSide, nullptr);
  Fingerprint poses;
  Fingerprint pixels;
  int64_t drawn = 0;
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    // Birch's rig comes first in the file.
    const std::string prefix =
        motion.animations[static_cast<size_t>(number)].firstPart == 0 ? "BirchSheet" : "KivSheet";
    for (const bool quads : {false, true}) {
      for (const bool flip : {false, true}) {
        KivPlayer player(prefix, Vector2(kSide / 2, kSide * 3 / 4), &motion, &distort);
        for (KivAnimation& animation : motion.animations) {
          animation.simpleDraw = !quads;
        }
        player.animationIndex = number;
        ASSERT_TRUE(player.Replay(flip, true));
        for (int update = 0; update < kUpdates; ++update) {
          player.Update();
          for (int slot = 0; slot < player.slotCount; ++slot) {
            const Final& final = player.finals[static_cast<size_t>(slot)];
            poses.Add(final.order);
            poses.Add(final.part);
            poses.Add(final.alpha);
            for (const Vector2& corner : final.corners) {
              poses.Add(corner);
            }
            poses.Add(final.hidden);
            poses.Add(final.simpleDraw);
            poses.Add(final.position);
            poses.Add(final.scale);
            poses.Add(final.center);
            poses.Add(final.rotation);
          }
          if (update % kDrawnEvery == 0) {
            canvas.Fill(0);
            player.Draw();
            SDL_RenderFlush(renderer);
            for (int y = 0; y < kSide; ++y) {
              for (int x = 0; x < kSide; ++x) {
                const uint32_t pixel = canvas.Pixel(x, y);
                pixels.Add(pixel);
                drawn += pixel != 0 ? 1 : 0;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(drawn, 1000000) << "the characters were drawn";
  EXPECT_EQ(ModelPrint(motion), 14567807454921180654ull) << "model";
  EXPECT_EQ(poses.value, 2910554262172260913ull) << "poses";
  // The pixels follow from the poses and the sheet, drawn by SDL's software
  // renderer: another SDL release may draw some pixels otherwise.
  EXPECT_EQ(pixels.value, 3285778289863954506ull) << "pixels";
}

}  // namespace
