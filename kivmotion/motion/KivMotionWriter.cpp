// KivMotion writer: Write_TXT and Save_TXT, the model as a KivMotion text file
// in its canonical form.
//
// Index (grep for the banners):
//   [VALUES]    comparing and writing values as the loader reads them back
//   [CHECKS]    what no file can hold: the refusals
//   [SECTIONS]  the sections that give every animation its prefix and slots
//   [LINES]     the canonical lines
//   [SAVE]      Write_TXT, Save_TXT
//
// The writer's promise is exact: Load_TXT at scale 1 of what it writes gives
// a model equal to the one written in every field and every float bit, except
// each part's size, which the loader computes from the rectangle. A model it
// cannot keep that promise for is refused with a reason, and nothing is
// written. The model records no file form and no section list, so the writer
// recovers them: animations are grouped into sections by their prefix (from
// the dictionary) and their slots, and every part is written in a section in
// which its parent can be expressed.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "kivmotion/core/internal/LogMessage.h"
#include "kivmotion/core/internal/ReplaceFile.h"
#include "kivmotion/motion/KivMotion.h"

namespace kivmotion {

namespace {

// ===========================================================================
// [VALUES]
// ===========================================================================

// Bit equality: the loader gives +0 where a file says nothing and -0 where it
// says "-0", and the round trip keeps the difference.
bool SameBits(float a, float b) {
  uint32_t x = 0;
  uint32_t y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

bool IsPositiveZero(float v) { return SameBits(v, 0.0f); }
bool IsPositiveZero(Vector2 v) { return IsPositiveZero(v.x) && IsPositiveZero(v.y); }
bool IsFinite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool HasCornerOffsets(const Key& key) {
  for (const Vector2& offset : key.vertexOffsets) {
    if (!IsPositiveZero(offset)) {
      return true;
    }
  }
  return false;
}

// A Key as the tables hold it before any PART line fills it.
bool IsUntouchedKey(const Key& key) {
  return key.part == 0 && key.order == 0 && !key.active && IsPositiveZero(key.scale) &&
         IsPositiveZero(key.rotation) && IsPositiveZero(key.position) &&
         IsPositiveZero(key.alpha) && !HasCornerOffsets(key);
}

// A part that was never given LOCAL_POINTS_M1M2M3M4: that line sets the pivot
// to -M1, which for a zero M1 is -0, so the untouched state has no file form
// other than leaving the line out.
bool HasCornerPoints(const SpritePart& part) {
  if (!IsPositiveZero(part.pivot)) {
    return true;
  }
  for (const Vector2& point : part.localPoints) {
    if (!IsPositiveZero(point)) {
      return true;
    }
  }
  return false;
}

// A part slot that no PART_INDEX block touched; the size is not compared, it
// follows from the rectangle.
bool IsUntouchedPart(const SpritePart& part) {
  return part.name.empty() && part.rect.x == 0 && part.rect.y == 0 && part.rect.w == 0 &&
         part.rect.h == 0 && part.parent == -1 && !HasCornerPoints(part);
}

// An animation slot beyond total_animations, as the table's resize made it.
bool IsUnusedAnimation(const KivAnimation& animation) {
  return animation.name.empty() && animation.keyCount == 0 && !animation.looping &&
         animation.keyTimes.empty() && animation.keys.empty() && animation.rootPart == 0 &&
         animation.firstPart == 0 && animation.endPart == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file name of a path: what follows its last slash or backslash.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A prefix comes back from a section's SPRITESHEET_FILENAME line only if it
// survives the loader's cut to the base name.
bool CanBePrefix(const std::string& prefix) {
  return prefix.find_first_of(",\n/\\") == std::string::npos && prefix.size() <= MAX_NAME_LENGTH;
}

// ===========================================================================
// [SECTIONS]
// ===========================================================================

// One section of the file: a SPRITESHEET_FILENAME line with the rig's header
// lines, then part blocks, then animations. The header section of a single
// file has no SPRITESHEET_FILENAME line: the file's header is its header.
struct Section {
  bool fileHeader = false;
  std::string prefix;  // base name of the section's sheet: the dictionary prefix
  int32_t offset = 0;  // first part slot (part_offset)
  int32_t parts = 0;   // TOTAL_NUM_PARTS
  int32_t root = 0;    // ROOT_INDEX, relative to offset
  int32_t firstAnimation = 0;
  int32_t endAnimation = 0;    // one past the section's last animation
  std::vector<int32_t> slots;  // parts written in this section, in order

  bool Contains(int32_t slot) const { return slot >= offset && slot < offset + parts; }
  // PART_PARENT gives -1 or a slot from the offset on, below the offset plus
  // the TOTAL_NUM_PARTS in effect. A section writes its parts with its own
  // rig's count, or, when one of them needs it, with the widest count the
  // loader has seen (widest, max_rig_parts).
  bool NaturalParent(int32_t parent) const { return parent == -1 || Contains(parent); }
  bool WideParent(int32_t parent, int32_t widest) const {
    return parent == -1 || (parent >= offset && int64_t{parent} < int64_t{offset} + widest);
  }
};

// ===========================================================================
// Writer
// ===========================================================================

class KivMotionWriter {
 public:
  explicit KivMotionWriter(const KivMotion& motion) : motion(motion) {}

  // The whole file into out; false with the reason in why.
  bool Write(std::string& out);

  std::string why;

 private:
  bool Refuse(const std::string& what) {
    why = what;
    return false;
  }
  bool CheckText(const std::string& text, const std::string& what, bool isName);
  bool CheckFinite(Vector2 v, const std::string& what);
  bool CheckFinite(float v, const std::string& what);
  bool CheckTables();
  bool CheckPart(int32_t slot);
  bool CheckAnimation(int32_t number);
  bool CheckKey(int32_t number, int32_t slot, int32_t keyNumber, const Key& key);
  bool FindPrefixes();
  bool FindSections();
  bool PlaceParts();
  Section ContextSection(int32_t offset, int32_t parts) const;

  void WriteSheetLine();
  bool NeedsWideCount(const Section& section) const;
  void WriteCount(int32_t parts);
  void WriteSection(const Section& section);
  void WritePart(int32_t slot, const Section& section);
  void WriteAnimation(int32_t number, const Section& section);
  void WriteGroup(const Key& key, const Section& section);

  // Line building. Every value is preceded by its comma; EndLine adds one
  // more when the line would end in a carriage return, which the loader takes
  // for part of the line ending.
  void Line(const char* key) { out->append(key); }
  void Int(int64_t value);
  void Real(float value);
  void Pair(Vector2 value) {
    Real(value.x);
    Real(value.y);
  }
  void Text(const std::string& value) {
    out->push_back(',');
    out->append(value);
  }
  void EndLine();

  std::string AnimationLabel(int32_t number) const {
    return "animation " + std::to_string(number) + " " +
           Quoted(motion.animations[static_cast<size_t>(number)].name);
  }
  std::string GroupLabel(int32_t number, int32_t keyNumber, int32_t slot) const {
    return AnimationLabel(number) + " key " + std::to_string(keyNumber) + " group " +
           std::to_string(slot);
  }

  const KivMotion& motion;
  std::string* out = nullptr;
  std::string sheetName;       // file name of the sheet image, as line 1 gives it
  std::string sheetExtension;  // what a section's sheet name gets after its prefix
  std::string sheetPrefix;     // prefix of the sections that hold no animation
  bool singleFile = false;
  std::vector<std::string> prefixes;  // per animation in use
  std::vector<Section> sections;
  int32_t currentOffset = 0;  // part_offset as the loader has it at this point
};

// ===========================================================================
// [CHECKS]
// ===========================================================================

// Text fields can hold anything but the field and line separators. Names are
// also limited in length by the loader; a carriage return is kept (see
// EndLine).
bool KivMotionWriter::CheckText(const std::string& text, const std::string& what, bool isName) {
  if (text.find(',') != std::string::npos) {
    return Refuse(what + " " + Quoted(text) + " holds a comma");
  }
  if (text.find('\n') != std::string::npos) {
    return Refuse(what + " holds a line break");
  }
  if (isName && text.size() > MAX_NAME_LENGTH) {
    return Refuse(what + " is longer than " + std::to_string(MAX_NAME_LENGTH) + " characters");
  }
  return true;
}

bool KivMotionWriter::CheckFinite(float v, const std::string& what) {
  return std::isfinite(v) || Refuse(what + " is not a finite number");
}

bool KivMotionWriter::CheckFinite(Vector2 v, const std::string& what) {
  return IsFinite(v) || Refuse(what + " is not a finite number");
}

bool KivMotionWriter::CheckTables() {
  if (!motion.lastProblem.empty()) {
    return Refuse("the model did not load: " + motion.lastProblem);
  }
  if (motion.part_count < 0 || motion.part_count > MAX_PART_SLOTS) {
    return Refuse("part_count " + std::to_string(motion.part_count) + " is outside 0 to " +
                  std::to_string(MAX_PART_SLOTS));
  }
  if (motion.parts.size() != static_cast<size_t>(motion.part_count)) {
    return Refuse("the part table has " + std::to_string(motion.parts.size()) +
                  " entries for part_count " + std::to_string(motion.part_count));
  }
  if (motion.total_animations < 0 ||
      motion.animations.size() < static_cast<size_t>(motion.total_animations)) {
    return Refuse("total_animations " + std::to_string(motion.total_animations) +
                  " does not fit the animation table's " +
                  std::to_string(motion.animations.size()) + " entries");
  }
  if (motion.animations.size() > static_cast<size_t>(MAX_ANIMATIONS)) {
    return Refuse("the animation table has more than " + std::to_string(MAX_ANIMATIONS) +
                  " entries");
  }
  for (size_t number = static_cast<size_t>(motion.total_animations);
       number < motion.animations.size(); ++number) {
    if (!IsUnusedAnimation(motion.animations[number])) {
      return Refuse("animation " + std::to_string(number) + " holds data but lies beyond " +
                    "total_animations " + std::to_string(motion.total_animations));
    }
  }
  if (motion.max_rig_parts < 0 || motion.max_rig_parts > motion.part_count) {
    return Refuse("max_rig_parts " + std::to_string(motion.max_rig_parts) + " is outside 0 to " +
                  "part_count " + std::to_string(motion.part_count));
  }
  sheetName = FileNameOf(motion.sheetFile);
  if (!CheckText(sheetName, "the sheet file name", true)) {
    return false;
  }
  // Sections name the sheet they were cut from; only its base name counts,
  // and the shared sheet's extension keeps the written names plausible.
  const size_t dot = sheetName.rfind('.');
  sheetExtension = dot == std::string::npos ? ".png" : sheetName.substr(dot);
  sheetPrefix = sheetName.substr(0, dot);
  if (!CanBePrefix(sheetPrefix)) {
    sheetPrefix.clear();
  }
  return true;
}

bool KivMotionWriter::CheckPart(int32_t slot) {
  const SpritePart& part = motion.parts[static_cast<size_t>(slot)];
  const std::string label = "part " + std::to_string(slot);
  if (!CheckText(part.name, label + " name", true)) {
    return false;
  }
  // The loader adds a slot (the offset) to a value below a rig's count.
  const int64_t lastParent =
      motion.max_rig_parts == 0 ? -1 : int64_t{motion.part_count} + motion.max_rig_parts - 2;
  if (part.parent < -1 || part.parent > lastParent) {
    return Refuse(label + " parent " + std::to_string(part.parent) + " is outside -1 to " +
                  std::to_string(lastParent));
  }
  for (int i = 0; i < 4; ++i) {
    if (!CheckFinite(part.localPoints[i], label + " corner M" + std::to_string(i + 1))) {
      return false;
    }
  }
  if (HasCornerPoints(part) && !(SameBits(part.pivot.x, -part.localPoints[0].x) &&
                                 SameBits(part.pivot.y, -part.localPoints[0].y))) {
    return Refuse(label + " pivot is not -M1, which is all a file can give");
  }
  return true;
}

// Every key of every slot passes through here, so the label of a message is
// made only for a key that fails.
bool KivMotionWriter::CheckKey(int32_t number, int32_t slot, int32_t keyNumber, const Key& key) {
  bool finite = IsFinite(key.scale) && std::isfinite(key.rotation) && IsFinite(key.position) &&
                std::isfinite(key.alpha);
  for (const Vector2& offset : key.vertexOffsets) {
    finite = finite && IsFinite(offset);
  }
  if (finite) {
    return true;
  }
  const std::string label = GroupLabel(number, keyNumber, slot);
  return CheckFinite(key.scale, label + " K_SCALE") &&
         CheckFinite(key.rotation, label + " K_ROT") &&
         CheckFinite(key.position, label + " K_POS") &&
         CheckFinite(key.alpha, label + " K_ALPHA") &&
         CheckFinite(key.vertexOffsets[0], label + " K_VERT_OFF1") &&
         CheckFinite(key.vertexOffsets[1], label + " K_VERT_OFF2") &&
         CheckFinite(key.vertexOffsets[2], label + " K_VERT_OFF3") &&
         CheckFinite(key.vertexOffsets[3], label + " K_VERT_OFF4");
}

// The loader's rules for an animation in use: slots inside the part table,
// tables of keyCount keys for every slot, a group per rig slot at most, and
// groups that a PART line can fill. Groups are positional, so within a key
// only untouched groups at the end may be left out.
bool KivMotionWriter::CheckAnimation(int32_t number) {
  const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
  const std::string label = AnimationLabel(number);
  if (!CheckText(animation.name, label + " name", true)) {
    return false;
  }
  const int32_t first = animation.firstPart;
  const int64_t slots = int64_t{animation.endPart} - first;
  // The offset comes from a PART_INDEX line, so it names a slot (or is the
  // initial 0 of a file without parts).
  if (first < 0 || (first >= motion.part_count && first != 0) || slots < 0 ||
      first + slots > motion.part_count) {
    return Refuse(label + " part slots " + std::to_string(first) + " to " +
                  std::to_string(animation.endPart) + " do not lie within the " +
                  std::to_string(motion.part_count) + " part slots");
  }
  if (slots > motion.max_rig_parts) {
    return Refuse(label + " has " + std::to_string(slots) + " parts, more than max_rig_parts " +
                  std::to_string(motion.max_rig_parts));
  }
  // ROOT_INDEX is checked against the rig's count of its own line, which a
  // later TOTAL_NUM_PARTS line may lower.
  const int64_t root = int64_t{animation.rootPart} - first;
  if (root < 0 || root > std::max(motion.max_rig_parts - 1, 0)) {
    return Refuse(label + " root part " + std::to_string(animation.rootPart) +
                  " is not a part of its rig");
  }
  if (animation.keyCount < 2 || animation.keyCount > MAX_KEY_COUNT) {
    return Refuse(label + " keyCount " + std::to_string(animation.keyCount) + " is outside 2 to " +
                  std::to_string(MAX_KEY_COUNT));
  }
  const size_t keyCount = static_cast<size_t>(animation.keyCount);
  if (animation.keyTimes.size() != keyCount) {
    return Refuse(label + " has " + std::to_string(animation.keyTimes.size()) + " key times for " +
                  std::to_string(keyCount) + " keys");
  }
  for (size_t k = 0; k < keyCount; ++k) {
    if (animation.keyTimes[k] < 0) {
      return Refuse(label + " key " + std::to_string(k) + " time " +
                    std::to_string(animation.keyTimes[k]) + " is negative");
    }
  }
  if (animation.keys.size() != static_cast<size_t>(motion.part_count)) {
    return Refuse(label + " has " + std::to_string(animation.keys.size()) +
                  " key rows for part_count " + std::to_string(motion.part_count));
  }
  for (size_t slot = 0; slot < animation.keys.size(); ++slot) {
    if (animation.keys[slot].size() != keyCount) {
      return Refuse(label + " row " + std::to_string(slot) + " has " +
                    std::to_string(animation.keys[slot].size()) + " keys for keyCount " +
                    std::to_string(keyCount));
    }
  }
  for (size_t k = 0; k < keyCount; ++k) {
    bool laterGroupWritten = false;
    for (size_t slot = animation.keys.size(); slot-- > 0;) {
      const Key& key = animation.keys[slot][k];
      const auto group = [&] {
        return GroupLabel(number, static_cast<int32_t>(k), static_cast<int32_t>(slot));
      };
      if (!CheckKey(number, static_cast<int32_t>(slot), static_cast<int32_t>(k), key)) {
        return false;
      }
      if (!laterGroupWritten && IsUntouchedKey(key)) {
        continue;
      }
      laterGroupWritten = true;
      if (static_cast<int64_t>(slot) >= slots) {
        return Refuse(group() + " lies beyond the rig's " + std::to_string(slots) + " parts");
      }
      if (key.part < first || key.part >= first + slots) {
        return Refuse(group() + " part " + std::to_string(key.part) + " is not a part of the rig");
      }
      if (key.order < 0 || key.order >= slots) {
        return Refuse(group() + " order " + std::to_string(key.order) + " is outside 0 to " +
                      std::to_string(slots - 1));
      }
    }
  }
  return true;
}

// ===========================================================================
// [SECTIONS]
// ===========================================================================

// The dictionary holds prefix + name for the first animation of each such
// name; a later one of the same prefixed name has no entry of its own. So an
// animation with an entry takes its prefix from it, and one without takes a
// prefix that makes its name an entry of an earlier animation: the previous
// animation's when it fits (the common case, two animations of one name in a
// section), otherwise the nearest earlier one's.
bool KivMotionWriter::FindPrefixes() {
  const int32_t count = motion.total_animations;
  prefixes.assign(static_cast<size_t>(count), std::string());
  std::vector<bool> owned(static_cast<size_t>(count), false);
  for (const auto& [name, number] : motion.dictionary) {
    if (number < 0 || number >= count) {
      return Refuse("dictionary entry " + Quoted(name) + " names animation " +
                    std::to_string(number) + ", which is not in use");
    }
    const std::string& animationName = motion.animations[static_cast<size_t>(number)].name;
    if (owned[static_cast<size_t>(number)]) {
      return Refuse("two dictionary entries name " + AnimationLabel(number));
    }
    if (!EndsWith(name, animationName)) {
      return Refuse("dictionary entry " + Quoted(name) + " does not end with the name of " +
                    AnimationLabel(number));
    }
    const std::string prefix = name.substr(0, name.size() - animationName.size());
    if (!CanBePrefix(prefix)) {
      return Refuse("dictionary entry " + Quoted(name) + " has a prefix " + Quoted(prefix) +
                    " that no sheet file name gives");
    }
    owned[static_cast<size_t>(number)] = true;
    prefixes[static_cast<size_t>(number)] = prefix;
  }
  for (int32_t number = 0; number < count; ++number) {
    if (owned[static_cast<size_t>(number)]) {
      continue;
    }
    const std::string& animationName = motion.animations[static_cast<size_t>(number)].name;
    const auto earlier = [&](const std::string& prefix) {
      const auto found = motion.dictionary.find(prefix + animationName);
      return found != motion.dictionary.end() && found->second < number;
    };
    if (number > 0 && earlier(prefixes[static_cast<size_t>(number - 1)])) {
      prefixes[static_cast<size_t>(number)] = prefixes[static_cast<size_t>(number - 1)];
      continue;
    }
    int32_t best = -1;
    for (const auto& [name, owner] : motion.dictionary) {
      if (owner < number && owner > best && EndsWith(name, animationName)) {
        const std::string prefix = name.substr(0, name.size() - animationName.size());
        if (CanBePrefix(prefix)) {
          best = owner;
          prefixes[static_cast<size_t>(number)] = prefix;
        }
      }
    }
    if (best < 0) {
      return Refuse(AnimationLabel(number) + " has no dictionary entry, nor shares one with an " +
                    "earlier animation");
    }
  }
  return true;
}

// A section that holds parts only, for parts whose parent no animation's rig
// contains.
Section KivMotionWriter::ContextSection(int32_t offset, int32_t parts) const {
  Section section;
  section.prefix = sheetPrefix;
  section.offset = offset;
  section.parts = parts;
  section.firstAnimation = section.endAnimation = motion.total_animations;
  return section;
}

// Consecutive animations of one prefix, one slot range and one root share a
// section. The file is a single file when its first rig is what a single
// file's header gives: the empty prefix, all part slots, and max_rig_parts
// equal to part_count (a single file's line 2 sets both).
bool KivMotionWriter::FindSections() {
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
    const std::string& prefix = prefixes[static_cast<size_t>(number)];
    const int32_t parts = animation.endPart - animation.firstPart;
    const int32_t root = animation.rootPart - animation.firstPart;
    if (sections.empty() || sections.back().prefix != prefix ||
        sections.back().offset != animation.firstPart || sections.back().parts != parts ||
        sections.back().root != root) {
      Section section;
      section.prefix = prefix;
      section.offset = animation.firstPart;
      section.parts = parts;
      section.root = root;
      section.firstAnimation = number;
      sections.push_back(section);
    }
    sections.back().endAnimation = number + 1;
  }
  singleFile = motion.max_rig_parts == motion.part_count &&
               (sections.empty() || (sections[0].prefix.empty() && sections[0].offset == 0 &&
                                     sections[0].parts == motion.part_count));
  if (singleFile) {
    if (sections.empty()) {
      Section header;
      header.parts = motion.part_count;
      sections.push_back(header);
    }
    sections[0].fileHeader = true;
  }
  return true;
}

// Every touched part is written once: in the first section whose rig holds
// it and its parent, else in the first whose rig holds its parent, else in
// the first that can hold the parent at the widest rig count. A parent that
// no section can hold gets a parts-only section of max_rig_parts slots
// around it (as wide as the loader has seen, so that max_rig_parts is kept).
bool KivMotionWriter::PlaceParts() {
  const int32_t widest = motion.max_rig_parts;
  std::vector<int32_t> homeless;
  for (int32_t slot = 0; slot < motion.part_count; ++slot) {
    const SpritePart& part = motion.parts[static_cast<size_t>(slot)];
    if (part.parent == -1 || IsUntouchedPart(part)) {
      continue;
    }
    if (std::none_of(sections.begin(), sections.end(),
                     [&](const Section& s) { return s.WideParent(part.parent, widest); })) {
      homeless.push_back(part.parent);
    }
  }
  std::sort(homeless.begin(), homeless.end());
  const size_t firstContext = sections.size();
  for (int32_t parent : homeless) {
    if (sections.size() > firstContext && sections.back().Contains(parent)) {
      continue;
    }
    // The lowest slots a rig of that width reaches the parent from, within
    // the part table where it can be.
    const int32_t offset =
        std::min(parent, std::max(motion.part_count - widest, parent - widest + 1));
    sections.push_back(ContextSection(offset, widest));
  }

  for (int32_t slot = 0; slot < motion.part_count; ++slot) {
    const SpritePart& part = motion.parts[static_cast<size_t>(slot)];
    if (IsUntouchedPart(part)) {
      continue;
    }
    const int32_t parent = part.parent;
    auto home = std::find_if(sections.begin(), sections.end(), [&](const Section& s) {
      return s.Contains(slot) && s.NaturalParent(parent);
    });
    if (home == sections.end()) {
      home = std::find_if(sections.begin(), sections.end(),
                          [&](const Section& s) { return s.NaturalParent(parent); });
    }
    if (home == sections.end()) {
      home = std::find_if(sections.begin(), sections.end(),
                          [&](const Section& s) { return s.WideParent(parent, widest); });
    }
    if (home == sections.end()) {
      // Only a combined file without animations has no section yet.
      sections.push_back(ContextSection(0, widest));
      home = sections.end() - 1;
    }
    home->slots.push_back(slot);
  }
  // The first PART_INDEX line of a section sets its offset, so the part at
  // the offset, when the section has it, comes first.
  int32_t written = 0;
  for (Section& section : sections) {
    const auto atOffset = std::find(section.slots.begin(), section.slots.end(), section.offset);
    std::rotate(section.slots.begin(), atOffset, atOffset + (atOffset != section.slots.end()));
    const bool wide = !section.fileHeader && NeedsWideCount(section);
    written = std::max(written, wide ? widest : section.parts);
  }
  // A TOTAL_NUM_PARTS line is all that raises max_rig_parts; a rig that left
  // no other trace gets an empty section.
  if (written < widest) {
    sections.push_back(ContextSection(0, widest));
  }
  return true;
}

// ===========================================================================
// [LINES]
// ===========================================================================

void KivMotionWriter::Int(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->push_back(',');
  out->append(buffer, result.ptr);
}

// The shortest text that reads back to the same float ("-0" included).
void KivMotionWriter::Real(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->push_back(',');
  out->append(buffer, result.ptr);
}

void KivMotionWriter::EndLine() {
  if (!out->empty() && out->back() == '\r') {
    out->push_back(',');
  }
  out->push_back('\n');
}

void KivMotionWriter::WriteSheetLine() {
  if (singleFile) {
    const Section& header = sections[0];
    Line("SPRITESHEET_FILENAME");
    Text(sheetName);
    EndLine();
    Line("TOTAL_NUM_PARTS");
    Int(motion.part_count);
    EndLine();
    Line("ROOT_INDEX");
    Int(header.root);
    EndLine();
    Line("TOTAL_NUM_ANIMATIONS");
    Int(static_cast<int64_t>(motion.animations.size()));
    EndLine();
    return;
  }
  // Fields 2 and 3 are not read.
  Line("COMBO_FILENAME");
  Text(sheetName);
  Text("");
  Text("");
  Int(motion.part_count);
  Int(static_cast<int64_t>(motion.animations.size()));
  EndLine();
}

// A section whose root or whose parts' parents lie beyond its rig's count
// writes them while the count is the widest, then sets its own count for its
// animations.
bool KivMotionWriter::NeedsWideCount(const Section& section) const {
  if (section.root > std::max(section.parts - 1, 0)) {
    return true;
  }
  return std::any_of(section.slots.begin(), section.slots.end(), [&](int32_t slot) {
    return !section.NaturalParent(motion.parts[static_cast<size_t>(slot)].parent);
  });
}

void KivMotionWriter::WriteCount(int32_t parts) {
  Line("TOTAL_NUM_PARTS");
  Int(parts);
  EndLine();
}

void KivMotionWriter::WriteSection(const Section& section) {
  const bool wide = !section.fileHeader && NeedsWideCount(section);
  if (!section.fileHeader) {
    Line("SPRITESHEET_FILENAME");
    Text(section.prefix + sheetExtension);
    EndLine();
    WriteCount(wide ? motion.max_rig_parts : section.parts);
    Line("ROOT_INDEX");
    Int(section.root);
    EndLine();
    // Not read: the count of the section's own animations, for the reader.
    Line("TOTAL_NUM_ANIMATIONS");
    Int(section.endAnimation - section.firstAnimation);
    EndLine();
    // After a section's SPRITESHEET_FILENAME line the first PART_INDEX line
    // sets the offset; without one the offset stays as it was. A part whose
    // parent is -1 does not depend on it.
    const bool hasAnimations = section.endAnimation > section.firstAnimation;
    const bool offsetMatters =
        hasAnimations || std::any_of(section.slots.begin(), section.slots.end(), [&](int32_t s) {
          return motion.parts[static_cast<size_t>(s)].parent != -1;
        });
    const bool setsOffset = !section.slots.empty() && section.slots[0] == section.offset;
    if (setsOffset) {
      currentOffset = section.offset;
    } else if (offsetMatters && (!section.slots.empty() || section.offset != currentOffset)) {
      Line("PART_INDEX");
      Int(section.offset);
      EndLine();
      currentOffset = section.offset;
    } else if (!section.slots.empty()) {
      currentOffset = section.slots[0];
    }
  }
  for (int32_t slot : section.slots) {
    WritePart(slot, section);
  }
  if (wide && section.parts != motion.max_rig_parts) {
    WriteCount(section.parts);
  }
  for (int32_t number = section.firstAnimation; number < section.endAnimation; ++number) {
    WriteAnimation(number, section);
  }
}

void KivMotionWriter::WritePart(int32_t slot, const Section& section) {
  const SpritePart& part = motion.parts[static_cast<size_t>(slot)];
  Line("PART_INDEX");
  Int(slot);
  EndLine();
  Line("PART_NAME");
  Text(part.name);
  EndLine();
  Line("PART_RECTANGLE");
  Int(part.rect.x);
  Int(part.rect.y);
  Int(part.rect.w);
  Int(part.rect.h);
  EndLine();
  if (HasCornerPoints(part)) {
    Line("LOCAL_POINTS_M1M2M3M4");
    for (const Vector2& point : part.localPoints) {
      Pair(point);
    }
    EndLine();
    // Not read (the pivot is -M1); written for people and other tools.
    Line("PART_PIVOT");
    Pair(part.pivot);
    EndLine();
  }
  Line("PART_PARENT");
  Int(part.parent == -1 ? -1 : int64_t{part.parent} - section.offset);
  EndLine();
}

void KivMotionWriter::WriteAnimation(int32_t number, const Section& section) {
  const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
  // Every animation names itself: the loader keeps the last name it read.
  Line("ANIMATION_NAME");
  Text(animation.name);
  EndLine();
  Line("ANIMATION_NUMBER");
  Int(number);
  EndLine();
  Line("ANIMATION_KEY_COUNT");
  Int(animation.keyCount);
  EndLine();
  if (animation.looping) {
    Line("LOOPING,");
    EndLine();
  }
  const size_t rows = static_cast<size_t>(section.parts);
  for (size_t k = 0; k < static_cast<size_t>(animation.keyCount); ++k) {
    Line("KEY");
    Int(static_cast<int64_t>(k));
    EndLine();
    Line("TIME");
    Int(animation.keyTimes[k]);
    EndLine();
    size_t groups = rows;
    while (groups > 0 && IsUntouchedKey(animation.keys[groups - 1][k])) {
      --groups;
    }
    for (size_t slot = 0; slot < groups; ++slot) {
      WriteGroup(animation.keys[slot][k], section);
    }
  }
}

void KivMotionWriter::WriteGroup(const Key& key, const Section& section) {
  Line("PART");
  Int(int64_t{key.part} - section.offset);
  EndLine();
  Line("ORDER");
  Int(key.order);
  EndLine();
  if (!key.active) {
    Line("NOT_ACTIVE,");
    EndLine();
  }
  Line("K_SCALE");
  Pair(key.scale);
  EndLine();
  Line("K_ROT");
  Real(key.rotation);
  EndLine();
  Line("K_POS");
  Pair(key.position);
  EndLine();
  Line("K_ALPHA");
  Real(key.alpha);
  EndLine();
  if (HasCornerOffsets(key)) {
    static const char* const OFFSET_KEYS[4] = {"K_VERT_OFF1", "K_VERT_OFF2", "K_VERT_OFF3",
                                               "K_VERT_OFF4"};
    for (int i = 0; i < 4; ++i) {
      Line(OFFSET_KEYS[i]);
      Pair(key.vertexOffsets[i]);
      EndLine();
    }
  }
}

bool KivMotionWriter::Write(std::string& text) {
  if (!CheckTables()) {
    return false;
  }
  for (int32_t slot = 0; slot < motion.part_count; ++slot) {
    if (!CheckPart(slot)) {
      return false;
    }
  }
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    if (!CheckAnimation(number)) {
      return false;
    }
  }
  // A file that would not load back is not written.
  if (motion.LoadBytes() > MAX_LOAD_BYTES) {
    return Refuse("the tables take more than the load budget of " + std::to_string(MAX_LOAD_BYTES) +
                  " bytes");
  }
  if (!FindPrefixes() || !FindSections() || !PlaceParts()) {
    return false;
  }
  std::string result;
  out = &result;
  WriteSheetLine();
  for (const Section& section : sections) {
    WriteSection(section);
  }
  out = nullptr;
  text = std::move(result);
  return true;
}

bool HasTextExtension(const std::string& filename) {
  const size_t dot = filename.rfind('.');
  const std::string ext = dot == std::string::npos ? filename : filename.substr(dot + 1);
  return ext == "txt" || ext == "TXT";
}

}  // namespace

// ===========================================================================
// [SAVE]
// ===========================================================================

bool KivMotion::Write_TXT(std::string& text, std::string* problem) const {
  KivMotionWriter writer(*this);
  if (writer.Write(text)) {
    return true;
  }
  Log(LogLevel::Error, LogCategory::Motion, "Write_TXT: %s\n", writer.why.c_str());
  if (problem != nullptr) {
    *problem = writer.why;
  }
  return false;
}

bool KivMotion::Save_TXT(const std::string& filename, std::string* problem) const {
  std::string why;
  std::string text;
  KivMotionWriter writer(*this);
  if (!HasTextExtension(filename)) {
    why = "the file name must end in .txt or .TXT, as Load_TXT requires";
  } else if (!writer.Write(text)) {
    why = writer.why;
  } else if (ReplaceFile(filename, text, why)) {
    return true;
  }
  Log(LogLevel::Error, LogCategory::Motion, "Save_TXT %s: %s\n", filename.c_str(), why.c_str());
  if (problem != nullptr) {
    *problem = why;
  }
  return false;
}

}  // namespace kivmotion
