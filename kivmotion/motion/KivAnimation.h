// KivAnimation: one animation of a rig, a table of key frames per part slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/Key.h"

namespace kivmotion {

struct KivAnimation {
  std::string name;                    // ANIMATION_NAME, without the sheet prefix
  int32_t keyCount = 0;                // number of key frames
  bool looping = false;                // restarts after its last key
  std::vector<int32_t> keyTimes;       // keyCount times in milliseconds
  std::vector<std::vector<Key>> keys;  // [group slot][key number]
  int32_t rootPart = 0;                // file-wide root part; playback ignores it
  int32_t firstPart = 0;               // first part slot of the animation's rig
  int32_t endPart = 0;                 // one past the rig's last part slot
  float speed = 1.0f;                  // multiplier of the time step
  Vector2 offset;                      // added to every visible part's position, character space
  // Draw every part as a rotated rectangle, never as a distorted quad.
  bool simpleDraw = false;
};

}  // namespace kivmotion
