/*
 * Compares two models field by field and returns a text naming the first difference found, or an
 * empty string when there is none. ModelDifference checks the model-wide fields and table sizes,
 * then hands matching entries to PartDifference and AnimationDifference, and the latter hands
 * pairs of keys to KeyDifference. Each caller puts its own index before the text it gets back, so
 * a result reads like "animation 2: row 0 key 1: alpha". The first difference ends the comparison,
 * so later ones stay unreported until it is gone.
 */
#include "tests/support/ModelDifference.h"

#include <cstdint>
#include <cstring>
#include <map>

using namespace kivmotion;

namespace {

// Copies the bytes with memcpy, since reading a float through a uint32_t pointer would break the
// aliasing rules. 1.0f gives 0x3F800000, which Text prints as 1065353216.
uint32_t Bits(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Bit equality is stricter than == for zeros and looser for NaN: 0.0f and -0.0f differ here, while
// a NaN equals a NaN with the same bits.
bool Same(float a, float b) { return Bits(a) == Bits(b); }
bool Same(Vector2 a, Vector2 b) { return Same(a.x, b.x) && Same(a.y, b.y); }

// The bits go beside the decimal form because std::to_string prints six decimals: 1e-45f and 0
// both read 0.000000, but their bits are 1 and 0.
std::string Text(Vector2 v) {
  return "(" + std::to_string(v.x) + " [" + std::to_string(Bits(v.x)) + "], " +
         std::to_string(v.y) + " [" + std::to_string(Bits(v.y)) + "])";
}

std::string PartDifference(const SpritePart& a, const SpritePart& b, bool compareSizes) {
  if (a.name != b.name) return "name \"" + a.name + "\" vs \"" + b.name + "\"";
  if (a.rect.x != b.rect.x || a.rect.y != b.rect.y || a.rect.w != b.rect.w ||
      a.rect.h != b.rect.h) {
    return "rect";
  }
  if (!Same(a.pivot, b.pivot)) return "pivot " + Text(a.pivot) + " vs " + Text(b.pivot);
  if (a.parent != b.parent) {
    return "parent " + std::to_string(a.parent) + " vs " + std::to_string(b.parent);
  }
  for (int i = 0; i < 4; ++i) {
    if (!Same(a.localPoints[i], b.localPoints[i])) {
      return "local point " + std::to_string(i) + " " + Text(a.localPoints[i]) + " vs " +
             Text(b.localPoints[i]);
    }
  }
  if (compareSizes && !Same(a.size, b.size)) {
    return "size " + Text(a.size) + " vs " + Text(b.size);
  }
  return "";
}

std::string KeyDifference(const Key& a, const Key& b) {
  if (a.part != b.part) return "part " + std::to_string(a.part) + " vs " + std::to_string(b.part);
  if (a.order != b.order) return "order";
  if (!Same(a.scale, b.scale)) return "scale " + Text(a.scale) + " vs " + Text(b.scale);
  if (!Same(a.rotation, b.rotation)) return "rotation";
  if (!Same(a.position, b.position)) {
    return "position " + Text(a.position) + " vs " + Text(b.position);
  }
  if (!Same(a.alpha, b.alpha)) return "alpha";
  for (int i = 0; i < 4; ++i) {
    if (!Same(a.vertexOffsets[i], b.vertexOffsets[i])) {
      return "vertex offset " + std::to_string(i);
    }
  }
  if (a.active != b.active) return "active";
  return "";
}

std::string AnimationDifference(const KivAnimation& a, const KivAnimation& b) {
  if (a.name != b.name) return "name \"" + a.name + "\" vs \"" + b.name + "\"";
  if (a.keyCount != b.keyCount) return "keyCount";
  if (a.looping != b.looping) return "looping";
  if (a.keyTimes != b.keyTimes) return "keyTimes";
  if (a.rootPart != b.rootPart) {
    return "rootPart " + std::to_string(a.rootPart) + " vs " + std::to_string(b.rootPart);
  }
  if (a.firstPart != b.firstPart) {
    return "firstPart " + std::to_string(a.firstPart) + " vs " + std::to_string(b.firstPart);
  }
  if (a.endPart != b.endPart) {
    return "endPart " + std::to_string(a.endPart) + " vs " + std::to_string(b.endPart);
  }
  if (!Same(a.speed, b.speed) || !Same(a.offset, b.offset) || a.simpleDraw != b.simpleDraw) {
    return "play settings";
  }
  // The row counts, and then the key count of each row, must match before the loops index b with
  // a's positions.
  if (a.keys.size() != b.keys.size()) return "key rows";
  for (size_t row = 0; row < a.keys.size(); ++row) {
    if (a.keys[row].size() != b.keys[row].size()) return "keys in row " + std::to_string(row);
    for (size_t k = 0; k < a.keys[row].size(); ++k) {
      const std::string difference = KeyDifference(a.keys[row][k], b.keys[row][k]);
      if (!difference.empty()) {
        return "row " + std::to_string(row) + " key " + std::to_string(k) + ": " + difference;
      }
    }
  }
  return "";
}

}  // namespace

std::string ModelDifference(const KivMotion& a, const KivMotion& b, bool compareSizes) {
  if (a.sheetFile != b.sheetFile)
    return "sheetFile \"" + a.sheetFile + "\" vs \"" + b.sheetFile + "\"";
  if (a.part_count != b.part_count) return "part_count";
  if (a.max_rig_parts != b.max_rig_parts) {
    return "max_rig_parts " + std::to_string(a.max_rig_parts) + " vs " +
           std::to_string(b.max_rig_parts);
  }
  if (a.total_animations != b.total_animations) return "total_animations";
  // Equal sizes keep b.parts[slot] in range in the loop below; part_count is a separate field and
  // does not prove it.
  if (a.parts.size() != b.parts.size()) return "part table size";
  for (size_t slot = 0; slot < a.parts.size(); ++slot) {
    const std::string difference = PartDifference(a.parts[slot], b.parts[slot], compareSizes);
    if (!difference.empty()) return "part " + std::to_string(slot) + ": " + difference;
  }
  if (a.animations.size() != b.animations.size()) return "animation table size";
  for (size_t number = 0; number < a.animations.size(); ++number) {
    const std::string difference = AnimationDifference(a.animations[number], b.animations[number]);
    if (!difference.empty()) return "animation " + std::to_string(number) + ": " + difference;
  }
  // Sorted copies list the names in the same order on both sides, whatever order the dictionaries
  // iterate in, so an entry that differs is easy to spot.
  if (a.dictionary != b.dictionary) {
    const std::map<std::string, int32_t> left(a.dictionary.begin(), a.dictionary.end());
    const std::map<std::string, int32_t> right(b.dictionary.begin(), b.dictionary.end());
    std::string text = "dictionary:";
    for (const auto& [name, number] : left) text += " " + name + "=" + std::to_string(number);
    text += " vs";
    for (const auto& [name, number] : right) text += " " + name + "=" + std::to_string(number);
    return text;
  }
  return "";
}
