// RigTree: the parent tree of a rig's parts, as posing follows it.
//
// The file gives each part a PART_PARENT; playback never reads it, so files
// hold any values there. Posing treats a parent outside the rig, a part that
// is its own parent and every part on a cycle of parents as a root, so that
// every part has a finite chain of ancestors.
#pragma once

#include <cstdint>
#include <vector>

#include "kivmotion/motion/KivMotion.h"

// The part slots of one rig: first .. end - 1, file-wide.
struct Rig {
  int32_t first = 0;
  int32_t end = 0;
  int32_t Count() const { return end - first; }
  bool Contains(int32_t slot) const { return slot >= first && slot < end; }
};

// The rig that animation `number` poses; for -1 (a file without
// animations), every part slot of the file.
Rig RigOf(const kivmotion::KivMotion& motion, int32_t number);

// For each slot of the rig (index slot - rig.first), the file-wide slot of
// the parent posing follows, or -1 for a root.
std::vector<int32_t> PosingParents(const kivmotion::KivMotion& motion, Rig rig);

// The slots of the rig that lie on a cycle of parents, their own parent
// included, in slot order.
std::vector<int32_t> PartsOnParentCycles(const kivmotion::KivMotion& motion, Rig rig);

// `slot` and every part below it in the posing tree, `slot` first, then in
// slot order.
std::vector<int32_t> PartAndDescendants(const kivmotion::KivMotion& motion, Rig rig, int32_t slot);
