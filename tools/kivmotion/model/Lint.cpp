// Lint: the warnings of `kivmotion info`.
//
// Index (grep for the banners):
//   [CHECKS]    one function per warning, on the loaded model
//   [LINES]     the second pass over the file: the lines the warnings need
//   [LINT]      LintMotion
//
// The warnings are found in the model first; each says which line it points
// at by a place (the TIME line of key 3 of animation 0, ...). Then one pass
// over the file looks for the lines of those places only, so that what the
// pass keeps grows with the warnings and the animations, not with the keys.

#include "tools/kivmotion/model/Lint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kivmotion/core/internal/RegularFile.h"
#include "tools/kivmotion/cli/ToolSupport.h"

using namespace kivmotion;

namespace {

// A line a warning points at, by what the line holds.
enum class LineKind : uint64_t { Key = 0, Time = 1, Order = 2, Scale = 3 };

// The kind with its animation, key and group, packed into one hash key; each
// number fits 16 bits (MAX_ANIMATIONS, MAX_KEY_COUNT, MAX_PART_SLOTS).
uint64_t PlaceOf(LineKind kind, int32_t animation, int32_t key, int32_t group = 0) {
  const auto field = [](int32_t value) { return static_cast<uint64_t>(value) & 0xFFFFu; };
  return static_cast<uint64_t>(kind) << 48 | field(animation) << 32 | field(key) << 16 |
         field(group);
}

// What the pass records of every animation and part, however many keys.
struct AnimationLines {
  int64_t number = 0;     // its ANIMATION_NUMBER line
  int64_t keyCount = 0;   // its ANIMATION_KEY_COUNT line
  std::string name;       // the name the dictionary files it under (prefix + name)
  bool anyGroup = false;  // some key of it has a PART line
};

struct FileLines {
  int64_t animationCount = 0;                    // the line that declares the animations
  std::vector<int64_t> rects;                    // by part slot: its last PART_RECTANGLE line
  std::vector<int64_t> parents;                  // by part slot: its last PART_PARENT line
  std::vector<LintWarning> groupWarnings;        // what only the lines of a group show
  std::vector<AnimationLines> animations;        // in file order, as the loader numbers them
  std::unordered_map<uint64_t, int64_t> wanted;  // place -> its last line, 0 until found
};

// What a warning points at.
enum class Anchor {
  AnimationCount,  // the header's animation count
  Rectangle,       // the PART_RECTANGLE line of part `index`
  Parent,          // the PART_PARENT line of part `index`
  KeyCount,        // the ANIMATION_KEY_COUNT line of animation `index`
  Place,           // `place`, else `fallback`, else the KeyCount line
};

// A warning found in the model, before its line is known. Its text is
// `message`, then `missing` when its own place has no line, then `tail`.
struct PendingWarning {
  Anchor anchor = Anchor::AnimationCount;
  int32_t index = 0;
  uint64_t place = 0;
  uint64_t fallback = 0;
  std::string message;
  std::string missing;
  std::string tail;
};

// ===========================================================================
// [CHECKS]
// ===========================================================================

std::string AnimationName(int32_t number, const KivAnimation& animation) {
  return "animation " + std::to_string(number) + " \"" + animation.name + "\"";
}

// How many warnings of one kind one animation lists in full; the others are
// counted in one more warning, so that a file with the same mistake in every
// key gives a short list.
constexpr int LISTED_PER_KIND = 10;

class Checks {
 public:
  Checks(const KivMotion& motion, std::vector<PendingWarning>& pending)
      : motion(motion), pending(pending) {}

  void Run() {
    DeclaredButMissing();
    PartsOutsideTheSheet();
    ParentCycles();
    for (size_t number = 0; number < InUse(); ++number) {
      Animation(static_cast<int32_t>(number), motion.animations[number]);
    }
  }

  size_t InUse() const {
    return std::min(motion.animations.size(),
                    static_cast<size_t>(std::max(motion.total_animations, 0)));
  }

 private:
  // Counts one kind of warning of one animation: lists the first ones and
  // says how many more there were.
  class Tally {
   public:
    Tally(Checks& checks, int32_t number, const char* what)
        : checks(checks), number(number), what(what) {}
    ~Tally() {
      if (count > LISTED_PER_KIND) {
        PendingWarning more = firstUnlisted;
        more.message =
            AnimationName(number, checks.motion.animations[static_cast<size_t>(number)]) + ": " +
            std::to_string(count - LISTED_PER_KIND) + " more " + what + ", from this line on";
        more.missing.clear();
        more.tail.clear();
        checks.pending.push_back(std::move(more));
      }
    }
    void Add(PendingWarning warning) {
      ++count;
      if (count <= LISTED_PER_KIND) {
        checks.pending.push_back(std::move(warning));
      } else if (count == LISTED_PER_KIND + 1) {
        firstUnlisted = std::move(warning);
      }
    }

   private:
    Checks& checks;
    int32_t number;
    const char* what;
    int64_t count = 0;
    PendingWarning firstUnlisted;
  };

  static PendingWarning AtKeyCount(std::string message, int32_t number) {
    PendingWarning warning;
    warning.anchor = Anchor::KeyCount;
    warning.index = number;
    warning.message = std::move(message);
    return warning;
  }

  // At the line of `place` in animation `number`, else at its key's KEY
  // line, else at the animation's ANIMATION_KEY_COUNT line; `missing` is
  // said when the place has no line.
  static PendingWarning AtPlace(int32_t number, uint64_t place, uint64_t fallback,
                                std::string message, std::string missing, std::string tail) {
    PendingWarning warning = AtKeyCount(std::move(message), number);
    warning.anchor = Anchor::Place;
    warning.place = place;
    warning.fallback = fallback;
    warning.missing = std::move(missing);
    warning.tail = std::move(tail);
    return warning;
  }

  // The header may declare more animations than the body holds; the loader
  // then counts only those, and the rest are empty.
  void DeclaredButMissing() {
    const size_t declared = motion.animations.size();
    const size_t inUse = InUse();
    if (declared <= inUse) {
      return;
    }
    const bool several = declared - inUse > 1;
    PendingWarning warning;
    warning.message =
        std::to_string(declared) + " animations are declared but the file has " +
        std::to_string(inUse) + ": animation" + (several ? "s " : " ") + std::to_string(inUse) +
        (several ? " to " + std::to_string(declared - 1) + " are" : " is") + " never filled";
    warning.anchor = Anchor::AnimationCount;
    pending.push_back(std::move(warning));
  }

  void PartsOutsideTheSheet() {
    if (motion.sheet.texture == nullptr) {
      return;  // the image is not known
    }
    const int64_t width = motion.sheet.getWidth();
    const int64_t height = motion.sheet.getHeight();
    for (size_t slot = 0; slot < motion.parts.size(); ++slot) {
      const SpritePart& part = motion.parts[slot];
      const SDL_Rect& r = part.rect;
      if (r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && int64_t{r.x} + r.w <= width &&
          int64_t{r.y} + r.h <= height) {
        continue;
      }
      PendingWarning warning;
      warning.message = "part " + std::to_string(slot) + " \"" + part.name + "\": rectangle " +
                        std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                        std::to_string(r.w) + "," + std::to_string(r.h) +
                        " is not inside the sheet image's " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels";
      warning.anchor = Anchor::Rectangle;
      warning.index = static_cast<int32_t>(slot);
      pending.push_back(std::move(warning));
    }
  }

  // Playback does not read parents, but the rig's tree is how people and
  // other tools read the file: a part that is its own parent, or parents
  // that lead round in a circle, have no root to hang from. Each cycle is
  // named once, at the PART_PARENT line of its lowest part.
  void ParentCycles() {
    const size_t count = motion.parts.size();
    const auto parentOf = [&](size_t slot) {
      const int32_t parent = motion.parts[slot].parent;
      return parent >= 0 && static_cast<size_t>(parent) < count ? static_cast<int64_t>(parent)
                                                                : int64_t{-1};
    };
    enum : uint8_t { Unseen, OnPath, Done };
    std::vector<uint8_t> state(count, Unseen);
    std::vector<size_t> path;
    for (size_t start = 0; start < count; ++start) {
      path.clear();
      int64_t at = static_cast<int64_t>(start);
      while (at >= 0 && state[static_cast<size_t>(at)] == Unseen) {
        state[static_cast<size_t>(at)] = OnPath;
        path.push_back(static_cast<size_t>(at));
        at = parentOf(static_cast<size_t>(at));
      }
      if (at >= 0 && state[static_cast<size_t>(at)] == OnPath) {
        const auto first = std::find(path.begin(), path.end(), static_cast<size_t>(at));
        Cycle(std::vector<size_t>(first, path.end()));
      }
      for (const size_t slot : path) {
        state[slot] = Done;
      }
    }
  }

  std::string PartName(size_t slot) const {
    return std::to_string(slot) + " \"" + motion.parts[slot].name + "\"";
  }

  void Cycle(std::vector<size_t> cycle) {
    // Told from its lowest part, so that the same file names it the same way.
    std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
    PendingWarning warning;
    warning.anchor = Anchor::Parent;
    warning.index = static_cast<int32_t>(cycle.front());
    if (cycle.size() == 1) {
      warning.message = "part " + PartName(cycle.front()) + " is its own parent";
    } else {
      // A cycle through thousands of parts is named by its first few.
      constexpr size_t NAMED = 8;
      warning.message = "parent cycle: the parent of part " + PartName(cycle.front()) +
                        " is part " + PartName(cycle[1]);
      for (size_t n = 2; n < std::min(cycle.size(), NAMED); ++n) {
        warning.message += ", whose parent is part " + PartName(cycle[n]);
      }
      if (cycle.size() > NAMED) {
        warning.message += ", ... (" + std::to_string(cycle.size()) + " parts in all)";
      }
      warning.message += ", whose parent is part " + PartName(cycle.front());
    }
    pending.push_back(std::move(warning));
  }

  void Animation(int32_t number, const KivAnimation& animation) {
    const std::string name = AnimationName(number, animation);
    const int32_t rows = Rows(animation);
    if (rows <= 0) {
      pending.push_back(AtKeyCount(
          name + " has " + std::to_string(animation.keyCount) + " keys but its rig has no parts",
          number));
    }
    TimesGoingDown(number, animation, name);
    if (rows > 0) {
      SameOrder(number, animation, name, rows);
      TooLarge(number, animation, name, rows);
    }
  }

  // The rig's rows of the key table, as far as the table has them.
  static int32_t Rows(const KivAnimation& animation) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{animation.endPart} - animation.firstPart, 0,
                            static_cast<int64_t>(animation.keys.size())));
  }

  static size_t Keys(const KivAnimation& animation, int32_t row) {
    return std::min(animation.keys[static_cast<size_t>(row)].size(),
                    static_cast<size_t>(std::max(animation.keyCount, 0)));
  }

  // Players step through the keys in order and expect each time to be no
  // earlier than the one before.
  void TimesGoingDown(int32_t number, const KivAnimation& animation, const std::string& name) {
    Tally tally(*this, number, "keys whose time is earlier than the key before");
    const size_t count =
        std::min(animation.keyTimes.size(), static_cast<size_t>(std::max(animation.keyCount, 0)));
    for (size_t k = 1; k < count; ++k) {
      if (animation.keyTimes[k] >= animation.keyTimes[k - 1]) {
        continue;
      }
      const int32_t key = static_cast<int32_t>(k);
      tally.Add(AtPlace(
          number, PlaceOf(LineKind::Time, number, key), PlaceOf(LineKind::Key, number, key),
          name + ": KEY " + std::to_string(k) + " time " + std::to_string(animation.keyTimes[k]),
          " (it has no TIME line)",
          " is earlier than KEY " + std::to_string(k - 1) + " time " +
              std::to_string(animation.keyTimes[k - 1])));
    }
  }

  // ORDER names the group drawn at a group's position: in a key that shows
  // something, two groups naming the same one draw it twice and leave
  // another out. A group the file leaves out has ORDER 0.
  void SameOrder(int32_t number, const KivAnimation& animation, const std::string& name,
                 int32_t rows) {
    Tally tally(*this, number, "keys with two groups of the same ORDER");
    size_t keys = SIZE_MAX;
    for (int32_t row = 0; row < rows; ++row) {
      keys = std::min(keys, Keys(animation, row));
    }
    std::vector<int32_t> firstGroup(static_cast<size_t>(rows));
    for (size_t k = 0; k < keys; ++k) {
      bool shows = false;
      for (int32_t row = 0; row < rows && !shows; ++row) {
        shows = animation.keys[static_cast<size_t>(row)][k].active;
      }
      if (!shows) {
        continue;
      }
      std::fill(firstGroup.begin(), firstGroup.end(), -1);
      for (int32_t row = 0; row < rows; ++row) {
        const int32_t order = animation.keys[static_cast<size_t>(row)][k].order;
        if (order < 0 || order >= rows) {
          continue;
        }
        int32_t& first = firstGroup[static_cast<size_t>(order)];
        if (first < 0) {
          first = row;
          continue;
        }
        const int32_t key = static_cast<int32_t>(k);
        tally.Add(AtPlace(
            number, PlaceOf(LineKind::Order, number, key, row), PlaceOf(LineKind::Key, number, key),
            name + " KEY " + std::to_string(k) + ": groups " + std::to_string(first) + " and " +
                std::to_string(row) + " both have ORDER " + std::to_string(order),
            " (group " + std::to_string(row) + " has no ORDER line)",
            ", so one part is drawn twice and another not at all"));
        break;  // one warning a key
      }
    }
  }

  void TooLarge(int32_t number, const KivAnimation& animation, const std::string& name,
                int32_t rows) {
    Tally tally(*this, number, "groups that draw their part past the screen");
    const double widest = double{LINT_SCREEN_MULTIPLE} * LINT_SCREEN_WIDTH;
    const double highest = double{LINT_SCREEN_MULTIPLE} * LINT_SCREEN_HEIGHT;
    for (size_t k = 0; k < static_cast<size_t>(std::max(animation.keyCount, 0)); ++k) {
      for (int32_t row = 0; row < rows; ++row) {
        if (k >= Keys(animation, row)) {
          continue;
        }
        const Key& group = animation.keys[static_cast<size_t>(row)][k];
        if (group.part < 0 || static_cast<size_t>(group.part) >= motion.parts.size()) {
          continue;
        }
        const SpritePart& part = motion.parts[static_cast<size_t>(group.part)];
        const double width = std::fabs(double{part.size.x} * group.scale.x);
        const double height = std::fabs(double{part.size.y} * group.scale.y);
        if (!(width > widest) && !(height > highest)) {
          continue;
        }
        const int32_t key = static_cast<int32_t>(k);
        tally.Add(AtPlace(
            number, PlaceOf(LineKind::Scale, number, key, row), PlaceOf(LineKind::Key, number, key),
            name + " KEY " + std::to_string(k) + ", part " + std::to_string(group.part) + " \"" +
                part.name + "\": K_SCALE " + FloatText(group.scale.x) + "," +
                FloatText(group.scale.y) + " draws it " + RoundedText(width) + " x " +
                RoundedText(height) + " pixels, more than " + std::to_string(LINT_SCREEN_MULTIPLE) +
                " times the " + std::to_string(LINT_SCREEN_WIDTH) + " x " +
                std::to_string(LINT_SCREEN_HEIGHT) + " screen",
            "", ""));
      }
    }
  }

  static std::string RoundedText(double value) {
    return std::isfinite(value) && value < 1e15 ? std::to_string(std::llround(value)) : "inf";
  }

  const KivMotion& motion;
  std::vector<PendingWarning>& pending;
};

// ===========================================================================
// [LINES]
// ===========================================================================

// The leading integer of a field as the loader reads it; 0 when there is
// none (the file loaded, so the fields that count hold one).
int32_t LeadingInt(std::string_view text) {
  const std::string copy(text.substr(0, 32));
  const long value = std::strtol(copy.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// The base name the loader gives a section's sheet: no folders, no extension.
std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return std::string(path.substr(0, path.rfind('.')));
}

// Reads the file line by line as the loader does (a line feed ends a line, a
// carriage return before it is dropped), following the blocks as the loader
// opens them. Lines longer than the loader takes are cut: they cannot be in a
// file that loaded.
class LineFinder {
 public:
  LineFinder(const KivMotion& motion, FileLines& lines) : motion(motion), lines(lines) {
    lines.rects.assign(motion.parts.size(), 0);
    lines.parents.assign(motion.parts.size(), 0);
  }

  bool Read(const std::string& file) {
    RegularFile input;
    if (!input.Open(file)) {
      return false;
    }
    std::string line;
    char buffer[64 * 1024];
    long got = 0;
    while ((got = input.Read(buffer, sizeof buffer)) > 0) {
      const char* at = buffer;
      const char* const end = buffer + got;
      while (at < end) {
        const char* feed =
            static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* stop = feed != nullptr ? feed : end;
        const size_t room = MAX_LINE_LENGTH + 1 - std::min(line.size(), MAX_LINE_LENGTH + 1);
        line.append(at, std::min(static_cast<size_t>(stop - at), room));
        if (feed == nullptr) {
          break;
        }
        Line(line);
        line.clear();
        at = feed + 1;
      }
    }
    if (!line.empty()) {
      Line(line);
    }
    CloseAnimation();
    return got == 0;
  }

 private:
  void Line(std::string_view text) {
    ++number;
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    const size_t comma = text.find(',');
    const std::string_view key = text.substr(0, comma);
    const std::string_view value =
        comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::string_view first = value.substr(0, value.find(','));
    if (number == 1) {
      combined = key == "COMBO_FILENAME";
      if (combined) {
        lines.animationCount = 1;
      }
      return;
    }
    // Lines 2 to 4 of a single file are its header, whatever their keys.
    if (!combined && number <= 4) {
      lines.animationCount = number;
      return;
    }
    if (comma != std::string_view::npos) {
      Body(key, first);
    }
  }

  void Body(std::string_view key, std::string_view first) {
    if (key == "SPRITESHEET_FILENAME") {
      CloseGroup();
      prefix = BaseName(first);
    } else if (key == "PART_INDEX") {
      CloseGroup();
      part = LeadingInt(first);
    } else if (key == "PART_RECTANGLE") {
      if (part >= 0 && static_cast<size_t>(part) < lines.rects.size()) {
        lines.rects[static_cast<size_t>(part)] = number;
      }
    } else if (key == "PART_PARENT") {
      if (part >= 0 && static_cast<size_t>(part) < lines.parents.size()) {
        lines.parents[static_cast<size_t>(part)] = number;
      }
    } else if (key == "ANIMATION_NAME") {
      name = std::string(first);
    } else if (key == "ANIMATION_NUMBER") {
      CloseAnimation();
      ++animation;
      if (static_cast<size_t>(animation) < motion.animations.size()) {
        lines.animations.push_back({number, 0, prefix + name, false});
      }
      currentKey = 0;
      group = -1;
    } else if (animation < 0 || static_cast<size_t>(animation) >= lines.animations.size()) {
      return;
    } else if (key == "ANIMATION_KEY_COUNT") {
      lines.animations[static_cast<size_t>(animation)].keyCount = number;
    } else if (key == "KEY") {
      CloseGroup();
      currentKey = LeadingInt(first);
      group = -1;
      Found(LineKind::Key);
    } else if (key == "TIME") {
      Found(LineKind::Time);
    } else if (key == "PART") {
      CloseGroup();
      ++group;
      lines.animations[static_cast<size_t>(animation)].anyGroup = true;
      open = OpenGroup();
      open.partLine = number;
      open.part =
          int64_t{LeadingInt(first)} + motion.animations[static_cast<size_t>(animation)].firstPart;
    } else {
      const int field = GroupField(key);
      if (field < 0) {
        return;
      }
      if (field == ORDER_FIELD) {
        Found(LineKind::Order, group);
      } else if (field == SCALE_FIELD) {
        Found(LineKind::Scale, group);
      }
      FieldOfGroup(field, key);
    }
  }

  // ---- what only the lines of a group show: a field given twice (the
  // later line wins) and no K_SCALE (scale 0,0). Listed as the checks on
  // the model list theirs: the first few of an animation, then a count.

  static constexpr const char* GROUP_FIELDS[] = {"ORDER",       "K_SCALE",     "K_ROT",
                                                 "K_POS",       "K_ALPHA",     "K_VERT_OFF1",
                                                 "K_VERT_OFF2", "K_VERT_OFF3", "K_VERT_OFF4"};
  static constexpr int FIELD_COUNT = sizeof GROUP_FIELDS / sizeof GROUP_FIELDS[0];
  static constexpr int ORDER_FIELD = 0;
  static constexpr int SCALE_FIELD = 1;

  static int GroupField(std::string_view key) {
    for (int field = 0; field < FIELD_COUNT; ++field) {
      if (key == GROUP_FIELDS[field]) {
        return field;
      }
    }
    return -1;
  }

  struct OpenGroup {
    int64_t partLine = 0;  // 0: no group is open
    int64_t part = 0;      // file-wide
    int64_t fieldLines[FIELD_COUNT] = {};
  };

  // Counts one kind of the group warnings of the current animation.
  struct GroupTally {
    const char* what;
    int64_t count = 0;
    int64_t firstUnlisted = 0;  // line
  };

  std::string GroupName() const {
    const KivAnimation& current = motion.animations[static_cast<size_t>(animation)];
    std::string text = AnimationName(animation, current) + " KEY " + std::to_string(currentKey) +
                       ", group " + std::to_string(group);
    if (open.part >= 0 && static_cast<size_t>(open.part) < motion.parts.size()) {
      text += " (part " + std::to_string(open.part) + " \"" +
              motion.parts[static_cast<size_t>(open.part)].name + "\")";
    }
    return text;
  }

  void Add(GroupTally& tally, int64_t line, std::string message) {
    ++tally.count;
    if (tally.count <= LISTED_PER_KIND) {
      lines.groupWarnings.push_back({line, std::move(message)});
    } else if (tally.count == LISTED_PER_KIND + 1) {
      tally.firstUnlisted = line;
    }
  }

  void FieldOfGroup(int field, std::string_view key) {
    if (open.partLine == 0) {
      return;
    }
    int64_t& seen = open.fieldLines[field];
    if (seen != 0) {
      Add(twice, number,
          GroupName() + ": " + std::string(key) + " is given twice (first on line " +
              std::to_string(seen) + "); this later one is what loads");
    }
    seen = number;
  }

  void CloseGroup() {
    if (open.partLine != 0 && open.fieldLines[SCALE_FIELD] == 0) {
      Add(noScale, open.partLine,
          GroupName() +
              " has no K_SCALE line, so its scale is 0,0 and the part is drawn "
              "without size");
    }
    open = OpenGroup();
  }

  void CloseAnimation() {
    CloseGroup();
    for (GroupTally* tally : {&noScale, &twice}) {
      if (tally->count > LISTED_PER_KIND) {
        lines.groupWarnings.push_back(
            {tally->firstUnlisted,
             AnimationName(animation, motion.animations[static_cast<size_t>(animation)]) + ": " +
                 std::to_string(tally->count - LISTED_PER_KIND) + " more " + tally->what +
                 ", from this line on"});
      }
      tally->count = 0;
    }
  }

  void Found(LineKind kind, int32_t atGroup = 0) {
    const auto wanted = lines.wanted.find(PlaceOf(kind, animation, currentKey, atGroup));
    if (wanted != lines.wanted.end()) {
      wanted->second = number;
    }
  }

  const KivMotion& motion;
  FileLines& lines;
  int64_t number = 0;
  bool combined = false;
  std::string prefix;  // of the current section; empty in a single file
  std::string name;    // of the latest ANIMATION_NAME line
  int32_t part = 0;
  int32_t animation = -1;
  int32_t currentKey = 0;
  int32_t group = -1;
  OpenGroup open;
  GroupTally noScale{"groups without a K_SCALE line"};
  GroupTally twice{"fields given twice in a group"};
};

// The line of a pending warning, and its text.
LintWarning Resolve(const PendingWarning& pending, const FileLines& lines) {
  const auto lineOf = [&](uint64_t place) {
    const auto found = lines.wanted.find(place);
    return found == lines.wanted.end() ? int64_t{0} : found->second;
  };
  const auto keyCountLine = [&](int32_t number) {
    return number >= 0 && static_cast<size_t>(number) < lines.animations.size()
               ? lines.animations[static_cast<size_t>(number)].keyCount
               : int64_t{0};
  };
  LintWarning warning{0, pending.message};
  switch (pending.anchor) {
    case Anchor::AnimationCount:
      warning.line = lines.animationCount;
      break;
    case Anchor::Rectangle:
      warning.line = static_cast<size_t>(pending.index) < lines.rects.size()
                         ? lines.rects[static_cast<size_t>(pending.index)]
                         : 0;
      break;
    case Anchor::Parent:
      warning.line = static_cast<size_t>(pending.index) < lines.parents.size()
                         ? lines.parents[static_cast<size_t>(pending.index)]
                         : 0;
      break;
    case Anchor::KeyCount:
      warning.line = keyCountLine(pending.index);
      break;
    case Anchor::Place: {
      const int64_t own = lineOf(pending.place);
      const int64_t key = lineOf(pending.fallback);
      warning.line = own != 0 ? own : key != 0 ? key : keyCountLine(pending.index);
      if (own == 0) {
        warning.message += pending.missing;
      }
      warning.message += pending.tail;
      break;
    }
  }
  return warning;
}

// What only the pass can tell: animations without a part group, and
// animations whose prefixed name an earlier one has (the dictionary finds
// only the first).
void AnimationWarnings(const KivMotion& motion, const FileLines& lines,
                       std::vector<LintWarning>& warnings) {
  const size_t inUse =
      std::min(lines.animations.size(), static_cast<size_t>(std::max(motion.total_animations, 0)));
  for (size_t number = 0; number < inUse; ++number) {
    const KivAnimation& animation = motion.animations[number];
    const AnimationLines& found = lines.animations[number];
    const std::string name = AnimationName(static_cast<int32_t>(number), animation);
    if (!found.anyGroup && animation.endPart > animation.firstPart) {
      warnings.push_back(
          {found.number,
           name + " is never filled: none of its keys has a PART line, so it draws nothing"});
    }
    const auto entry = motion.dictionary.find(found.name);
    if (entry == motion.dictionary.end() || entry->second == static_cast<int32_t>(number) ||
        entry->second < 0 || static_cast<size_t>(entry->second) >= inUse) {
      continue;
    }
    const int32_t first = entry->second;
    warnings.push_back(
        {found.number, name + " has the name \"" + found.name + "\" of animation " +
                           std::to_string(first) + " (line " +
                           std::to_string(lines.animations[static_cast<size_t>(first)].number) +
                           "): the name finds only animation " + std::to_string(first)});
  }
}

}  // namespace

// ===========================================================================
// [LINT]
// ===========================================================================

std::vector<LintWarning> LintMotion(const KivMotion& motion, const std::string& file) {
  std::vector<PendingWarning> pending;
  Checks(motion, pending).Run();

  FileLines lines;
  for (const PendingWarning& warning : pending) {
    if (warning.anchor == Anchor::Place) {
      lines.wanted.emplace(warning.place, 0);
      lines.wanted.emplace(warning.fallback, 0);
    }
  }
  if (!LineFinder(motion, lines).Read(file)) {
    lines = FileLines();  // no lines known
  }

  std::vector<LintWarning> warnings;
  warnings.reserve(pending.size());
  for (const PendingWarning& warning : pending) {
    warnings.push_back(Resolve(warning, lines));
  }
  AnimationWarnings(motion, lines, warnings);
  warnings.insert(warnings.end(), lines.groupWarnings.begin(), lines.groupWarnings.end());
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const LintWarning& a, const LintWarning& b) { return a.line < b.line; });
  return warnings;
}
