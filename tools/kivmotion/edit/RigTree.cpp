#include "tools/kivmotion/edit/RigTree.h"

using namespace kivmotion;

Rig RigOf(const KivMotion& motion, int32_t number) {
  Rig rig;
  if (number >= 0 && number < motion.total_animations &&
      static_cast<size_t>(number) < motion.animations.size()) {
    rig.first = motion.animations[static_cast<size_t>(number)].firstPart;
    rig.end = motion.animations[static_cast<size_t>(number)].endPart;
  } else {
    rig.end = motion.part_count;
  }
  return rig;
}

namespace {

// The file's parent of a slot when it lies in the rig, else -1.
int32_t StatedParent(const KivMotion& motion, Rig rig, int32_t slot) {
  const int32_t parent = motion.parts[static_cast<size_t>(slot)].parent;
  return rig.Contains(parent) ? parent : -1;
}

}  // namespace

std::vector<int32_t> PartsOnParentCycles(const KivMotion& motion, Rig rig) {
  std::vector<int32_t> onCycle;
  for (int32_t slot = rig.first; slot < rig.end; ++slot) {
    // A chain of more than Count() steps has met some part twice; the slot is
    // on a cycle when its chain comes back to it.
    int32_t at = StatedParent(motion, rig, slot);
    for (int32_t steps = 0; at != -1 && at != slot && steps < rig.Count(); ++steps) {
      at = StatedParent(motion, rig, at);
    }
    if (at == slot) {
      onCycle.push_back(slot);
    }
  }
  return onCycle;
}

std::vector<int32_t> PosingParents(const KivMotion& motion, Rig rig) {
  std::vector<int32_t> parents(static_cast<size_t>(rig.Count()), -1);
  for (int32_t slot = rig.first; slot < rig.end; ++slot) {
    parents[static_cast<size_t>(slot - rig.first)] = StatedParent(motion, rig, slot);
  }
  for (int32_t slot : PartsOnParentCycles(motion, rig)) {
    parents[static_cast<size_t>(slot - rig.first)] = -1;
  }
  return parents;
}

std::vector<int32_t> PartAndDescendants(const KivMotion& motion, Rig rig, int32_t slot) {
  const std::vector<int32_t> parents = PosingParents(motion, rig);
  std::vector<char> below(static_cast<size_t>(rig.Count()), 0);
  below[static_cast<size_t>(slot - rig.first)] = 1;
  // The tree has no cycles now, so a part is below `slot` when its chain of
  // parents reaches it; settled slots are remembered to keep this linear.
  std::vector<char> settled(below.size(), 0);
  settled[static_cast<size_t>(slot - rig.first)] = 1;
  std::vector<int32_t> chain;
  for (int32_t start = rig.first; start < rig.end; ++start) {
    chain.clear();
    int32_t at = start;
    while (at != -1 && !settled[static_cast<size_t>(at - rig.first)]) {
      chain.push_back(at);
      at = parents[static_cast<size_t>(at - rig.first)];
    }
    const char isBelow = at != -1 && below[static_cast<size_t>(at - rig.first)];
    for (int32_t link : chain) {
      below[static_cast<size_t>(link - rig.first)] = isBelow;
      settled[static_cast<size_t>(link - rig.first)] = 1;
    }
  }
  std::vector<int32_t> result = {slot};
  for (int32_t other = rig.first; other < rig.end; ++other) {
    if (other != slot && below[static_cast<size_t>(other - rig.first)]) {
      result.push_back(other);
    }
  }
  return result;
}
