#include "tools/kivmotion/model/ModelJson.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include "tools/kivmotion/cli/ToolSupport.h"

using namespace kivmotion;

namespace {

// ===========================================================================
// Model to JSON
// ===========================================================================

Json Pair(Vector2 v) { return Json::array({v.x, v.y}); }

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
// A group as the tables hold it before any PART line fills it (every float
// +0, as a -0 has a file form of its own).
bool IsUntouchedGroup(const Key& key) {
  const auto zero = [](float v) { return v == 0.0f && !std::signbit(v); };
  const auto zeros = [&](Vector2 v) { return zero(v.x) && zero(v.y); };
  bool offsets = false;
  for (const Vector2& offset : key.vertexOffsets) {
    offsets = offsets || !zeros(offset);
  }
  return key.part == 0 && key.order == 0 && !key.active && zeros(key.scale) && zero(key.rotation) &&
         zeros(key.position) && zero(key.alpha) && !offsets;
}

// Groups left out at the end of a key's list read back untouched, so they are
// not written: a file declaring a thousand slots and keys but filling none
// gives a short document, not a group for every slot of every key.
Json KeysJson(const KivAnimation& animation) {
  const int64_t rows = std::clamp<int64_t>(int64_t{animation.endPart} - animation.firstPart, 0,
                                           static_cast<int64_t>(animation.keys.size()));
  Json keys = Json::array();
  for (size_t k = 0; k < static_cast<size_t>(std::max(animation.keyCount, 0)); ++k) {
    size_t filled = static_cast<size_t>(rows);
    while (filled > 0 && (k >= animation.keys[filled - 1].size() ||
                          IsUntouchedGroup(animation.keys[filled - 1][k]))) {
      --filled;
    }
    Json groups = Json::array();
    for (size_t slot = 0; slot < filled; ++slot) {
      if (k < animation.keys[slot].size()) {
        groups.push_back(GroupJson(animation.keys[slot][k]));
      } else {
        groups.push_back(GroupJson(Key()));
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

void ModelToJson(const KivMotion& motion, ModelJsonForm form, Json& out) {
  const bool model = form == ModelJsonForm::Model;
  const bool keys = form != ModelJsonForm::Info;
  out["part_count"] = motion.part_count;
  out["max_rig_parts"] = motion.max_rig_parts;
  out["total_animations"] = motion.total_animations;
  if (model) {
    out["declared_animations"] = motion.animations.size();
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

// ===========================================================================
// JSON to model
// ===========================================================================

namespace {

// Reads a document value by value; the first value that does not fit stops
// it with its path ("animations[2].keys[5].parts[3].alpha") in the problem.
// Members left out take the value the text format gives when the line is
// left out.
class ModelReader {
 public:
  ModelReader(KivMotion& motion, std::string& problem) : motion(motion), problem(problem) {}

  bool Read(const Json& json);

 private:
  bool Fail(const std::string& path, const std::string& what) {
    problem = (path.empty() ? std::string("the document") : path) + ": " + what;
    return false;
  }
  static std::string Member(const std::string& path, const char* name) {
    return path.empty() ? name : path + "." + name;
  }
  static std::string Item(const std::string& path, size_t index) {
    return path + "[" + std::to_string(index) + "]";
  }

  bool Object(const Json& value, const std::string& path, std::initializer_list<const char*> known);
  // The member, or null when it is absent (and optional).
  const Json* Find(const Json& object, const std::string& path, const char* name, bool required);
  bool Array(const Json& value, const std::string& path, size_t most);
  bool Int(const Json& value, const std::string& path, int64_t low, int64_t high, int32_t& out);
  bool Real(const Json& value, const std::string& path, float& out);
  bool Pair(const Json& value, const std::string& path, Vector2& out);
  bool Bool(const Json& value, const std::string& path, bool& out);
  bool Text(const Json& value, const std::string& path, std::string& out);

  bool OptionalInt(const Json& object, const std::string& path, const char* name, int64_t low,
                   int64_t high, int32_t& out);
  bool OptionalPair(const Json& object, const std::string& path, const char* name, Vector2& out);
  // An optional member that, when given, must repeat the item's place in its
  // array; `where` names that array for the message.
  bool OptionalPlace(const Json& object, const std::string& path, const char* name, size_t place,
                     const char* where);

  bool ReadPart(const Json& value, const std::string& path, size_t slot);
  bool ReadAnimation(const Json& value, const std::string& path, size_t number);
  bool ReadKeys(const Json& value, const std::string& path, KivAnimation& animation);
  bool ReadGroup(const Json& value, const std::string& path, Key& key);
  bool ReadDictionary(const Json& value, const std::string& path);

  KivMotion& motion;
  std::string& problem;
  int64_t keyBytes = 0;
};

bool ModelReader::Object(const Json& value, const std::string& path,
                         std::initializer_list<const char*> known) {
  if (!value.is_object()) {
    return Fail(path, "expected an object");
  }
  for (const auto& member : value.items()) {
    if (std::none_of(known.begin(), known.end(),
                     [&](const char* name) { return member.key() == name; })) {
      return Fail(Member(path, member.key().c_str()), "not a member of the schema");
    }
  }
  return true;
}

const Json* ModelReader::Find(const Json& object, const std::string& path, const char* name,
                              bool required) {
  const auto found = object.find(name);
  if (found != object.end()) {
    return &*found;
  }
  if (required) {
    Fail(Member(path, name), "missing");
  }
  return nullptr;
}

bool ModelReader::Array(const Json& value, const std::string& path, size_t most) {
  if (!value.is_array()) {
    return Fail(path, "expected an array");
  }
  if (value.size() > most) {
    return Fail(path, "expected at most " + std::to_string(most) + " entries");
  }
  return true;
}

bool ModelReader::Int(const Json& value, const std::string& path, int64_t low, int64_t high,
                      int32_t& out) {
  const std::string range =
      "an integer from " + std::to_string(low) + " to " + std::to_string(high);
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    // JSON gives every integer from 0 up as unsigned.
    if (number > static_cast<uint64_t>(high) || (low > 0 && number < static_cast<uint64_t>(low))) {
      return Fail(path, "expected " + range);
    }
    out = static_cast<int32_t>(number);
    return true;
  }
  if (!value.is_number_integer()) {
    return Fail(path, "expected " + range);
  }
  const int64_t number = value.get<int64_t>();
  if (number < low || number > high) {
    return Fail(path, "expected " + range);
  }
  out = static_cast<int32_t>(number);
  return true;
}

bool ModelReader::Real(const Json& value, const std::string& path, float& out) {
  if (!value.is_number()) {
    return Fail(path, "expected a number");
  }
  const float number = value.get<float>();
  if (!std::isfinite(number)) {
    return Fail(path, "expected a finite number");
  }
  out = number;
  return true;
}

bool ModelReader::Pair(const Json& value, const std::string& path, Vector2& out) {
  if (!value.is_array() || value.size() != 2) {
    return Fail(path, "expected an array of 2 numbers");
  }
  return Real(value[0], Item(path, 0), out.x) && Real(value[1], Item(path, 1), out.y);
}

bool ModelReader::Bool(const Json& value, const std::string& path, bool& out) {
  if (!value.is_boolean()) {
    return Fail(path, "expected true or false");
  }
  out = value.get<bool>();
  return true;
}

bool ModelReader::Text(const Json& value, const std::string& path, std::string& out) {
  if (!value.is_string()) {
    return Fail(path, "expected a string");
  }
  out = value.get<std::string>();
  return true;
}

bool ModelReader::OptionalInt(const Json& object, const std::string& path, const char* name,
                              int64_t low, int64_t high, int32_t& out) {
  const Json* value = Find(object, path, name, false);
  return value == nullptr || Int(*value, Member(path, name), low, high, out);
}

bool ModelReader::OptionalPair(const Json& object, const std::string& path, const char* name,
                               Vector2& out) {
  const Json* value = Find(object, path, name, false);
  return value == nullptr || Pair(*value, Member(path, name), out);
}

constexpr int64_t INT32_LOW = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_HIGH = std::numeric_limits<int32_t>::max();

bool ModelReader::OptionalPlace(const Json& object, const std::string& path, const char* name,
                                size_t place, const char* where) {
  int32_t given = 0;
  const Json* value = Find(object, path, name, false);
  if (value != nullptr && (!Int(*value, Member(path, name), 0, INT32_HIGH, given) ||
                           given != static_cast<int32_t>(place))) {
    return Fail(Member(path, name), "expected " + std::to_string(place) + ", " + where);
  }
  return true;
}

bool ModelReader::Read(const Json& json) {
  if (!Object(
          json, "",
          {"ok", "problem", "warnings", "file", "part_count", "max_rig_parts", "total_animations",
           "declared_animations", "sheet", "parts", "animations", "dictionary"})) {
    return false;
  }
  // info --json of a file that did not load holds only what was read before
  // the failure; converting it would make a clean file of part of a model.
  const Json* ok = Find(json, "", "ok", false);
  const Json* failure = Find(json, "", "problem", false);
  if ((ok != nullptr && !(ok->is_boolean() && ok->get<bool>())) ||
      (failure != nullptr && !failure->is_null())) {
    const std::string why =
        failure != nullptr && failure->is_string() ? " (" + failure->get<std::string>() + ")" : "";
    return Fail(
        ok != nullptr && !(ok->is_boolean() && ok->get<bool>()) ? "ok" : "problem",
        "the document reports a load that failed" + why + "; it holds only part of the model");
  }
  const Json* sheet = Find(json, "", "sheet", true);
  if (sheet == nullptr || !Object(*sheet, "sheet", {"file", "width", "height"})) {
    return false;
  }
  const Json* sheetFile = Find(*sheet, "sheet", "file", true);
  if (sheetFile == nullptr || !Text(*sheetFile, "sheet.file", motion.sheetFile)) {
    return false;
  }
  // As in the text form only the file name counts (info --json gives the
  // path the image was looked up at).
  motion.sheetFile = FileNameOf(motion.sheetFile);

  const Json* parts = Find(json, "", "parts", true);
  if (parts == nullptr || !Array(*parts, "parts", MAX_PART_SLOTS)) {
    return false;
  }
  motion.part_count = static_cast<int32_t>(parts->size());
  int32_t partCount = motion.part_count;
  if (!OptionalInt(json, "", "part_count", 0, MAX_PART_SLOTS, partCount)) {
    return false;
  }
  if (partCount != motion.part_count) {
    return Fail("part_count", "expected " + std::to_string(motion.part_count) +
                                  ", the number of entries of parts");
  }
  motion.parts.resize(parts->size());
  for (size_t slot = 0; slot < parts->size(); ++slot) {
    if (!ReadPart((*parts)[slot], Item("parts", slot), slot)) {
      return false;
    }
  }

  const Json* animations = Find(json, "", "animations", true);
  if (animations == nullptr || !Array(*animations, "animations", MAX_ANIMATIONS)) {
    return false;
  }
  motion.total_animations = static_cast<int32_t>(animations->size());
  int32_t total = motion.total_animations;
  if (!OptionalInt(json, "", "total_animations", 0, MAX_ANIMATIONS, total)) {
    return false;
  }
  if (total != motion.total_animations) {
    return Fail("total_animations", "expected " + std::to_string(motion.total_animations) +
                                        ", the number of entries of animations");
  }
  int32_t declared = motion.total_animations;
  if (!OptionalInt(json, "", "declared_animations", motion.total_animations, MAX_ANIMATIONS,
                   declared)) {
    return false;
  }
  motion.animations.resize(static_cast<size_t>(declared));
  for (size_t number = 0; number < animations->size(); ++number) {
    if (!ReadAnimation((*animations)[number], Item("animations", number), number)) {
      return false;
    }
  }

  // A single rig's file gives max_rig_parts as its part count; otherwise it
  // is the widest rig.
  int32_t widest = motion.total_animations == 0 ? motion.part_count : 0;
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
    widest = std::max(widest, animation.endPart - animation.firstPart);
  }
  motion.max_rig_parts = widest;
  if (!OptionalInt(json, "", "max_rig_parts", 0, MAX_PART_SLOTS, motion.max_rig_parts)) {
    return false;
  }

  const Json* dictionary = Find(json, "", "dictionary", false);
  if (dictionary != nullptr) {
    return ReadDictionary(*dictionary, "dictionary");
  }
  // Without one, every animation is found by its bare name, the first of
  // each name winning, as in a single file.
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    motion.dictionary.try_emplace(motion.animations[static_cast<size_t>(number)].name, number);
  }
  return true;
}

bool ModelReader::ReadPart(const Json& value, const std::string& path, size_t slot) {
  if (!Object(value, path, {"slot", "name", "rect", "parent", "pivot", "size", "local_points"})) {
    return false;
  }
  if (!OptionalPlace(value, path, "slot", slot, "the part's place in parts")) {
    return false;
  }
  SpritePart& part = motion.parts[slot];
  const Json* name = Find(value, path, "name", false);
  if (name != nullptr && !Text(*name, Member(path, "name"), part.name)) {
    return false;
  }
  const Json* rect = Find(value, path, "rect", false);
  if (rect != nullptr) {
    const std::string rectPath = Member(path, "rect");
    if (!rect->is_array() || rect->size() != 4) {
      return Fail(rectPath, "expected an array of 4 integers");
    }
    int32_t* fields[4] = {&part.rect.x, &part.rect.y, &part.rect.w, &part.rect.h};
    for (size_t i = 0; i < 4; ++i) {
      if (!Int((*rect)[i], Item(rectPath, i), INT32_LOW, INT32_HIGH, *fields[i])) {
        return false;
      }
    }
  }
  // As at load scale 1; the size is written for the reader and not read.
  part.size = Vector2(static_cast<float>(part.rect.w), static_cast<float>(part.rect.h));
  if (!OptionalInt(value, path, "parent", -1, INT32_HIGH, part.parent)) {
    return false;
  }
  const Json* points = Find(value, path, "local_points", false);
  if (points != nullptr) {
    const std::string pointsPath = Member(path, "local_points");
    if (!points->is_array() || points->size() != 4) {
      return Fail(pointsPath, "expected an array of 4 points");
    }
    for (size_t i = 0; i < 4; ++i) {
      if (!Pair((*points)[i], Item(pointsPath, i), part.localPoints[i])) {
        return false;
      }
    }
    // What a LOCAL_POINTS_M1M2M3M4 line gives; a part without corner points
    // keeps the pivot (0, 0).
    part.pivot = -part.localPoints[0];
  }
  return OptionalPair(value, path, "pivot", part.pivot);
}

bool ModelReader::ReadAnimation(const Json& value, const std::string& path, size_t number) {
  if (!Object(value, path,
              {"number", "name", "key_count", "looping", "duration_ms", "key_times", "first_part",
               "end_part", "root_part", "keys", "section", "extent"})) {
    return false;
  }
  if (!OptionalPlace(value, path, "number", number, "the animation's place in animations")) {
    return false;
  }
  KivAnimation& animation = motion.animations[number];
  const Json* name = Find(value, path, "name", false);
  if (name != nullptr && !Text(*name, Member(path, "name"), animation.name)) {
    return false;
  }
  const Json* keyCount = Find(value, path, "key_count", true);
  if (keyCount == nullptr ||
      !Int(*keyCount, Member(path, "key_count"), 2, MAX_KEY_COUNT, animation.keyCount)) {
    return false;
  }
  // The key records alone, before the tables are made: a bound the loader's
  // budget never falls below, so that a document cannot ask for unbounded
  // memory; the writer then checks the model against the exact budget.
  // Counted as the loader counts them, key times and row overheads included,
  // so that a document without parts still pays for its keys.
  constexpr int64_t overhead = 16;
  const int64_t slots = motion.part_count;
  keyBytes += slots * int64_t{sizeof(std::vector<Key>)} + overhead +
              slots * (animation.keyCount * int64_t{sizeof(Key)} + overhead) +
              animation.keyCount * int64_t{sizeof(int32_t)} + overhead;
  if (keyBytes > MAX_LOAD_BYTES) {
    return Fail(Member(path, "key_count"), "takes the key tables past the load budget of " +
                                               std::to_string(MAX_LOAD_BYTES) + " bytes");
  }
  const Json* looping = Find(value, path, "looping", false);
  if (looping != nullptr && !Bool(*looping, Member(path, "looping"), animation.looping)) {
    return false;
  }
  const size_t keys = static_cast<size_t>(animation.keyCount);
  animation.keyTimes.assign(keys, 0);
  const Json* times = Find(value, path, "key_times", false);
  if (times != nullptr) {
    const std::string timesPath = Member(path, "key_times");
    if (!times->is_array() || times->size() != keys) {
      return Fail(timesPath,
                  "expected an array of " + std::to_string(keys) + " integers (key_count)");
    }
    for (size_t k = 0; k < keys; ++k) {
      if (!Int((*times)[k], Item(timesPath, k), 0, INT32_HIGH, animation.keyTimes[k])) {
        return false;
      }
    }
  }
  animation.endPart = motion.part_count;
  if (!OptionalInt(value, path, "first_part", 0, motion.part_count, animation.firstPart) ||
      !OptionalInt(value, path, "end_part", animation.firstPart, motion.part_count,
                   animation.endPart)) {
    return false;
  }
  animation.rootPart = animation.firstPart;
  if (!OptionalInt(value, path, "root_part", 0, INT32_HIGH, animation.rootPart)) {
    return false;
  }
  animation.keys.assign(static_cast<size_t>(motion.part_count), std::vector<Key>(keys));
  const Json* keyList = Find(value, path, "keys", false);
  return keyList == nullptr || ReadKeys(*keyList, Member(path, "keys"), animation);
}

bool ModelReader::ReadKeys(const Json& value, const std::string& path, KivAnimation& animation) {
  const size_t keys = static_cast<size_t>(animation.keyCount);
  if (!value.is_array() || value.size() != keys) {
    return Fail(path, "expected an array of " + std::to_string(keys) + " keys (key_count)");
  }
  for (size_t k = 0; k < keys; ++k) {
    const std::string keyPath = Item(path, k);
    if (!Object(value[k], keyPath, {"parts"})) {
      return false;
    }
    const Json* groups = Find(value[k], keyPath, "parts", false);
    if (groups == nullptr) {
      continue;
    }
    const std::string groupsPath = Member(keyPath, "parts");
    if (!Array(*groups, groupsPath, animation.keys.size())) {
      return false;
    }
    for (size_t slot = 0; slot < groups->size(); ++slot) {
      if (!ReadGroup((*groups)[slot], Item(groupsPath, slot), animation.keys[slot][k])) {
        return false;
      }
    }
  }
  return true;
}

// A group is what its PART line starts: the part is shown unless "active"
// says otherwise, and every value left out is 0.
bool ModelReader::ReadGroup(const Json& value, const std::string& path, Key& key) {
  if (!Object(value, path,
              {"part", "order", "active", "scale", "rotation", "position", "alpha",
               "vertex_offsets"})) {
    return false;
  }
  const Json* part = Find(value, path, "part", true);
  if (part == nullptr || !Int(*part, Member(path, "part"), 0, INT32_HIGH, key.part)) {
    return false;
  }
  key.active = true;
  const Json* active = Find(value, path, "active", false);
  if (active != nullptr && !Bool(*active, Member(path, "active"), key.active)) {
    return false;
  }
  if (!OptionalInt(value, path, "order", 0, INT32_HIGH, key.order) ||
      !OptionalPair(value, path, "scale", key.scale) ||
      !OptionalPair(value, path, "position", key.position)) {
    return false;
  }
  for (const auto& [name, target] : {std::pair<const char*, float*>{"rotation", &key.rotation},
                                     std::pair<const char*, float*>{"alpha", &key.alpha}}) {
    const Json* real = Find(value, path, name, false);
    if (real != nullptr && !Real(*real, Member(path, name), *target)) {
      return false;
    }
  }
  const Json* offsets = Find(value, path, "vertex_offsets", false);
  if (offsets != nullptr) {
    const std::string offsetsPath = Member(path, "vertex_offsets");
    if (!offsets->is_array() || offsets->size() != 4) {
      return Fail(offsetsPath, "expected an array of 4 points");
    }
    for (size_t i = 0; i < 4; ++i) {
      if (!Pair((*offsets)[i], Item(offsetsPath, i), key.vertexOffsets[i])) {
        return false;
      }
    }
  }
  return true;
}

bool ModelReader::ReadDictionary(const Json& value, const std::string& path) {
  if (!value.is_object()) {
    return Fail(path, "expected an object");
  }
  for (const auto& entry : value.items()) {
    int32_t number = 0;
    if (!Int(entry.value(), Member(path, entry.key().c_str()), 0,
             std::max(motion.total_animations - 1, 0), number)) {
      return false;
    }
    motion.dictionary[entry.key()] = number;
  }
  return true;
}

}  // namespace

bool ModelFromJson(const Json& json, KivMotion& motion, std::string& problem) {
  ModelReader reader(motion, problem);
  // The reader checks each value's kind before it asks for it; this is the
  // net for a library error that check missed.
  try {
    return reader.Read(json);
  } catch (const Json::exception& error) {
    problem = std::string("the document: ") + error.what();
    return false;
  }
}

// ===========================================================================
// Bounded parse
// ===========================================================================

namespace {

// What one value is counted as beyond its text: the value itself, its place
// in the container (doubled, for a vector's growth) and an allocation.
constexpr int64_t VALUE_BYTES = 64;

// "[json.exception.parse_error.101] parse error at line 2, ..." without the
// library's own label.
std::string LibraryMessage(const std::exception& error) {
  const std::string what = error.what();
  const size_t label = what.find("] ");
  return label == std::string::npos ? what : what.substr(label + 2);
}

// Builds the document as nlohmann's own DOM reader does, one event at a time
// (the parser keeps its own stack, so no depth reaches the call stack), with
// the checks of ParseModelJson on the way.
class BoundedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  BoundedBuilder(Json& root, std::string& problem) : root(root), problem(problem) {}

  bool null() { return Scalar(nullptr, 0); }
  bool boolean(bool value) { return Scalar(value, 0); }
  // JSON gives every integer from 0 up as unsigned, so a negative integer
  // of 0 was written "-0".
  bool number_integer(number_integer_t value) {
    return value == 0 ? Scalar(-0.0f, 0) : Scalar(value, 0);
  }
  bool number_unsigned(number_unsigned_t value) { return Scalar(value, 0); }
  bool number_float(number_float_t value, const string_t&) { return Scalar(value, 0); }
  bool string(string_t& value) {
    const auto bytes = static_cast<int64_t>(value.size());
    return Scalar(std::move(value), bytes);
  }
  bool binary(binary_t&) { return Fail(Path(), "expected a JSON value"); }

  bool start_object(size_t) { return Open(Json::object()); }
  bool start_array(size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& name) {
    if (skipped > 0) {
      return true;
    }
    Level& level = levels.back();
    level.name = name;
    // The member's place and the entry that finds it again.
    if (!Count(2 * VALUE_BYTES + static_cast<int64_t>(name.size()) * 2)) {
      return false;
    }
    if (!level.names.insert(std::move(name)).second) {
      return Fail(Path(), "given twice in one object; which one counts is not said");
    }
    // The warnings of info --json are not read, so they need not be held.
    dropNext = levels.size() == 1 && level.name == "warnings";
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (!problem.empty()) {
      return false;  // a check of ours stopped the parse
    }
    // Out of range: a number beyond the float range, whose path we know.
    if (error.id == 406) {
      return Fail(Path(), "expected a finite number");
    }
    problem = LibraryMessage(error);
    return false;
  }

 private:
  struct Level {
    Json* value = nullptr;
    std::string name;  // the member being read, in an object
    size_t items = 0;  // values placed so far, in an array
    std::unordered_set<std::string> names;
  };

  bool Fail(const std::string& path, const std::string& what) {
    problem = (path.empty() ? std::string("the document") : path) + ": " + what;
    return false;
  }

  // The place of the value being read, as ModelFromJson writes paths.
  std::string Path() const {
    std::string path;
    for (size_t i = 0; i < levels.size(); ++i) {
      const Level& level = levels[i];
      if (level.value->is_object()) {
        path += (path.empty() ? "" : ".") + level.name;
      } else {
        // An open container was counted when it was placed.
        const bool inside = i + 1 < levels.size();
        path += "[" + std::to_string(level.items - (inside ? 1 : 0)) + "]";
      }
    }
    return path;
  }

  bool Count(int64_t bytes) {
    used += bytes;
    if (used > MAX_JSON_BYTES) {
      return Fail(Path(), "the document takes more than " + std::to_string(MAX_JSON_BYTES) +
                              " bytes to hold");
    }
    return true;
  }

  // Puts a value where the parse stands; null when it is dropped.
  Json* Place(Json&& value) {
    if (levels.empty()) {
      root = std::move(value);
      return &root;
    }
    Level& level = levels.back();
    if (level.value->is_object()) {
      Json& member = (*level.value)[level.name];
      member = std::move(value);
      return &member;
    }
    level.value->push_back(std::move(value));
    ++level.items;
    return &level.value->back();
  }

  bool Scalar(Json&& value, int64_t textBytes) {
    if (skipped > 0) {
      return true;
    }
    if (dropNext) {
      dropNext = false;
      return true;
    }
    if (!Count(VALUE_BYTES + textBytes)) {
      return false;
    }
    Place(std::move(value));
    return true;
  }

  bool Open(Json&& container) {
    if (++depth > MAX_JSON_DEPTH) {
      return Fail(Path(), "nested more than " + std::to_string(MAX_JSON_DEPTH) +
                              " deep, deeper than any value of the schema");
    }
    if (skipped > 0 || dropNext) {
      dropNext = false;
      ++skipped;
      return true;
    }
    if (!Count(VALUE_BYTES)) {
      return false;
    }
    Json* placed = Place(std::move(container));
    levels.push_back(Level());
    levels.back().value = placed;
    return true;
  }

  bool Close() {
    --depth;
    if (skipped > 0) {
      --skipped;
      return true;
    }
    levels.pop_back();
    return true;
  }

  Json& root;
  std::string& problem;
  std::vector<Level> levels;  // the containers open in the built document
  int depth = 0;              // containers open in the text, dropped ones too
  int skipped = 0;            // containers open inside a dropped value
  bool dropNext = false;      // the next value is not built
  int64_t used = 0;
};

template <typename Input>
bool ParseBounded(Input&& input, Json& json, std::string& problem) {
  problem.clear();
  json = Json();
  BoundedBuilder builder(json, problem);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(std::forward<Input>(input), &builder);
  } catch (const std::bad_alloc&) {
    problem = "too large to read";
  } catch (const std::exception& error) {
    problem = LibraryMessage(error);
  }
  if (!parsed) {
    json = Json();
    if (problem.empty()) {
      problem = "not a JSON document";
    }
  }
  return parsed;
}

}  // namespace

bool ParseModelJson(std::FILE* file, Json& json, std::string& problem) {
  const bool parsed = ParseBounded(file, json, problem);
  if (std::ferror(file) != 0) {
    json = Json();
    problem = std::string("could not read: ") + std::strerror(errno);
    return false;
  }
  return parsed;
}

bool ParseModelJson(std::string_view text, Json& json, std::string& problem) {
  return ParseBounded(text, json, problem);
}

std::string DumpJson(const Json& json, int indent, bool replaceInvalid) {
  const std::string text =
      json.dump(indent, ' ', false,
                replaceInvalid ? Json::error_handler_t::replace : Json::error_handler_t::strict);
  // The dump is valid UTF-8; these characters can only stand in strings.
  std::string safe;
  safe.reserve(text.size());
  static const char HEX[] = "0123456789abcdef";
  const auto escape = [&](uint32_t code) {
    safe += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
      safe += HEX[(code >> shift) & 15];
    }
  };
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c == 0x7F) {
      escape(0x7F);
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      escape(static_cast<unsigned char>(text[at + 1]));
    } else if (const uint32_t bidi = BidiControl(text, at, length); bidi != 0) {
      escape(bidi);
    } else {
      safe.append(text, at, length);
    }
    at += length;
  }
  return safe;
}
