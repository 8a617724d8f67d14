// What the tests of the edit commands and of batch runs share: small rigs
// written as files, the demo file, and models compared field by field.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kivmotion/motion/KivMotion.h"
#include "tests/support/ModelDifference.h"
#include "tests/support/TestSupport.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolTestSupport.h"

// One part of a test rig: its name, parent (-1 for none) and position in
// both keys; key 1 is key 0 moved by (1, 2) and turned by 0.25.
struct TestPart {
  const char* name;
  int parent;
  float x;
  float y;
};

// A single file: one animation "idle" of keys at 0 and 500 ms, each group
// with every line, the parts 4 x 8 pictures with the pivot at their feet.
inline std::string RigFile(const std::vector<TestPart>& parts) {
  std::ostringstream text;
  text << "SPRITESHEET_FILENAME,sheet.png\nTOTAL_NUM_PARTS," << parts.size()
       << "\nROOT_INDEX,0\nTOTAL_NUM_ANIMATIONS,1\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    text << "PART_INDEX," << i << "\nPART_NAME," << parts[i].name << "\nPART_RECTANGLE," << 4 * i
         << ",0,4,8\nLOCAL_POINTS_M1M2M3M4,-2,-8,2,-8,2,0,-2,0\nPART_PIVOT,2,8\n"
         << "PART_PARENT," << parts[i].parent << "\n";
  }
  text << "ANIMATION_NAME,idle\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT,2\nLOOPING,\n";
  for (int key = 0; key < 2; ++key) {
    text << "KEY," << key << "\nTIME," << 500 * key << "\n";
    for (size_t i = 0; i < parts.size(); ++i) {
      text << "PART," << i << "\nORDER," << i << "\nK_SCALE,1,1\nK_ROT," << 0.25f * key
           << "\nK_POS," << parts[i].x + key << "," << parts[i].y + 2 * key
           << "\nK_ALPHA,1\nK_VERT_OFF1,0,0\nK_VERT_OFF2,0," << key
           << "\nK_VERT_OFF3,0,0\nK_VERT_OFF4,0,0\n";
    }
  }
  return text.str();
}

// a <- b <- c, a chain of three; d its own parent; e and f parents of each
// other.
inline std::string ChainFile() {
  return RigFile({{"a", -1, 10, 20},
                  {"b", 0, 30, 20},
                  {"c", 1, 50, 25},
                  {"d", 3, 0, 0},
                  {"e", 5, 5, 5},
                  {"f", 4, 9, 7}});
}

inline std::string DemoFile() { return SourceDir() + "/data/Animations/KivBreath1.txt"; }

// Loads a file at scale 1 as the batch runs do; fails the test if it does not.
inline void LoadForTest(kivmotion::KivMotion& motion, const std::string& path) {
  std::string problem;
  ASSERT_TRUE(LoadModel(motion, path, problem)) << problem;
}

// The model's canonical text: equal texts are equal models to the bit.
inline std::string TextOf(const kivmotion::KivMotion& motion) {
  std::string text;
  std::string problem;
  EXPECT_TRUE(motion.Write_TXT(text, &problem)) << problem;
  return text;
}
