/*
 * Writes a loaded motion as JSON in one of several forms, which differ in how they give the sheet
 * and whether they include the keys. ModelToJson adds counts, sheet, parts, animations and
 * dictionary to the caller's object, and the helpers build the nested values. The motion is only
 * read, so it must already be loaded.
 */
#include "tools/kivmotion/ModelJson.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "tools/kivmotion/ToolSupport.h"

using namespace kivmotion;

namespace {

// ===========================================================================
// Model to JSON
// ===========================================================================

Json Pair(Vector2 v) { return Json::array({v.x, v.y}); }

// Cuts at the last slash of either kind: "art/hero.png" gives "hero.png", and a path without a
// slash comes back whole.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Json GroupJson(const Key& key) {
  Json offsets = Json::array();
  for (const Vector2& offset : key.vertexOffsets) {
    offsets.push_back(Pair(offset));
  }
  return {{"part", key.part},         {"order", key.order},       {"active", key.active},
          {"scale", Pair(key.scale)}, {"rotation", key.rotation}, {"position", Pair(key.position)},
          {"alpha", key.alpha},       {"vertex_offsets", offsets}};
}

// keys[k].parts[g] is group g of key k: the model's keys[g][k]. Only the
// rig's rows are written; the loader never fills the others.
Json KeysJson(const KivAnimation& animation) {
  // Subtracts in 64 bits so that extreme part numbers can't overflow, then clamps to the rows that
  // exist. firstPart 2 and endPart 5 give 3 rows even if `keys` has 8; an end before the start
  // gives 0.
  const int64_t rows = std::clamp<int64_t>(int64_t{animation.endPart} - animation.firstPart, 0,
                                           static_cast<int64_t>(animation.keys.size()));
  Json keys = Json::array();
  // A negative keyCount counts as 0; cast directly to size_t, it would become a huge bound.
  for (size_t k = 0; k < static_cast<size_t>(std::max(animation.keyCount, 0)); ++k) {
    Json groups = Json::array();
    for (size_t slot = 0; slot < static_cast<size_t>(rows); ++slot) {
      // A row can be shorter than keyCount; the test keeps the read inside it, and a group without
      // this key is left out.
      if (k < animation.keys[slot].size()) {
        groups.push_back(GroupJson(animation.keys[slot][k]));
      }
    }
    keys.push_back({{"parts", groups}});
  }
  return keys;
}

}  // namespace

std::vector<std::pair<std::string, int32_t>> SortedDictionary(const KivMotion& motion) {
  std::vector<std::pair<std::string, int32_t>> entries(motion.dictionary.begin(),
                                                       motion.dictionary.end());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Adds to `out` without clearing it, so members the caller has set under other names stay. `out`
// must be null or an object, since assigning by name to another JSON type throws.
void ModelToJson(const KivMotion& motion, ModelJsonForm form, Json& out) {
  const bool model = form == ModelJsonForm::Model;
  const bool keys = form != ModelJsonForm::Info;
  out["part_count"] = motion.part_count;
  out["max_rig_parts"] = motion.max_rig_parts;
  out["total_animations"] = motion.total_animations;
  if (model) {
    // The number of stored animations can exceed the number in use: 5 stored with 3 in use gives 5
    // here, 3 in total_animations and three entries in the list below.
    out["declared_animations"] = motion.animations.size();
    // This form drops any folder and leaves out the image size; the others write sheetFile
    // unchanged, with the size.
    out["sheet"] = {{"file", FileNameOf(motion.sheetFile)}};
  } else {
    out["sheet"] = {{"file", motion.sheetFile},
                    {"width", motion.sheet.getWidth()},
                    {"height", motion.sheet.getHeight()}};
  }

  Json parts = Json::array();
  const size_t partCount = std::min(motion.parts.size(), static_cast<size_t>(motion.part_count));
  for (size_t slot = 0; slot < partCount; ++slot) {
    const SpritePart& part = motion.parts[slot];
    Json points = Json::array();
    for (const Vector2& point : part.localPoints) {
      points.push_back(Pair(point));
    }
    parts.push_back({{"slot", slot},
                     {"name", part.name},
                     {"rect", {part.rect.x, part.rect.y, part.rect.w, part.rect.h}},
                     {"parent", part.parent},
                     {"pivot", Pair(part.pivot)},
                     {"size", Pair(part.size)},
                     {"local_points", points}});
  }
  out["parts"] = parts;

  Json animations = Json::array();
  const size_t inUse =
      std::min(motion.animations.size(), static_cast<size_t>(motion.total_animations));
  for (size_t number = 0; number < inUse; ++number) {
    const KivAnimation& animation = motion.animations[number];
    // Built in steps rather than as one list because the key times and keys are left out of the
    // Info form.
    Json entry = {{"number", number},
                  {"name", animation.name},
                  {"key_count", animation.keyCount},
                  {"looping", animation.looping},
                  {"duration_ms", AnimationDuration(animation)}};
    if (keys) {
      entry["key_times"] = animation.keyTimes;
    }
    entry["first_part"] = animation.firstPart;
    entry["end_part"] = animation.endPart;
    entry["root_part"] = animation.rootPart;
    if (keys) {
      entry["keys"] = KeysJson(animation);
    }
    animations.push_back(entry);
  }
  out["animations"] = animations;

  Json dictionary = Json::object();
  for (const auto& [name, number] : SortedDictionary(motion)) {
    dictionary[name] = number;
  }
  out["dictionary"] = dictionary;
}
