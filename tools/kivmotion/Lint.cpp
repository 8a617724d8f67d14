// Lint: the warnings of `kivmotion info`.
//
// Index (grep for the banners):
//   [LINES]     the second pass over the file: where each thing was written
//   [CHECKS]    one function per warning, on the loaded model
//   [LINT]      LintMotion

#include "tools/kivmotion/Lint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "kivmotion/core/RegularFile.h"
#include "tools/kivmotion/ToolSupport.h"

using namespace kivmotion;

namespace {

// ===========================================================================
// [LINES]
// ===========================================================================

// Key number and group slot within one animation.
using GroupPlace = std::pair<int32_t, int32_t>;

// Where one animation's lines are, as far as the warnings need them.
struct AnimationLines {
  int64_t number = 0;                    // its ANIMATION_NUMBER line
  int64_t keyCount = 0;                  // its ANIMATION_KEY_COUNT line
  std::string name;                      // the name the dictionary files it under (prefix + name)
  bool anyGroup = false;                 // some key of it has a PART line
  std::map<int32_t, int64_t> times;      // key -> its last TIME line
  std::map<GroupPlace, int64_t> orders;  // (key, group) -> its last ORDER line
  std::map<GroupPlace, int64_t> scales;  // (key, group) -> its last K_SCALE line
};

struct FileLines {
  int64_t animationCount = 0;              // the line that declares the animations
  std::map<int32_t, int64_t> rects;        // part slot -> its last PART_RECTANGLE line
  std::vector<AnimationLines> animations;  // in file order, as the loader numbers them
};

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

// Reads the file line by line as the loader does (line feed ends a line, a
// carriage return before it is dropped), following only the blocks the
// warnings point into. Lines longer than the loader takes are cut: they
// cannot be in a file that loaded.
class LineFinder {
 public:
  LineFinder(const KivMotion& motion, FileLines& lines) : motion(motion), lines(lines) {}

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
        line.append(at, std::min(static_cast<size_t>(stop - at),
                                 MAX_LINE_LENGTH + 1 - std::min(line.size(), MAX_LINE_LENGTH + 1)));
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
    if (comma == std::string_view::npos) {
      return;
    }
    Body(key, first);
  }

  void Body(std::string_view key, std::string_view first) {
    if (key == "SPRITESHEET_FILENAME") {
      prefix = BaseName(first);
    } else if (key == "PART_INDEX") {
      part = LeadingInt(first);
    } else if (key == "PART_RECTANGLE") {
      lines.rects[part] = number;
    } else if (key == "ANIMATION_NAME") {
      name = std::string(first);
    } else if (key == "ANIMATION_NUMBER") {
      if (lines.animations.size() < motion.animations.size()) {
        lines.animations.emplace_back();
        lines.animations.back().number = number;
        lines.animations.back().name = prefix + name;
      }
      key_ = 0;
      group = -1;
    } else if (lines.animations.empty()) {
      return;
    } else if (key == "ANIMATION_KEY_COUNT") {
      Open().keyCount = number;
    } else if (key == "KEY") {
      key_ = LeadingInt(first);
      group = -1;
    } else if (key == "TIME") {
      Open().times[key_] = number;
    } else if (key == "PART") {
      ++group;
      Open().anyGroup = true;
    } else if (key == "ORDER") {
      Open().orders[{key_, group}] = number;
    } else if (key == "K_SCALE") {
      Open().scales[{key_, group}] = number;
    }
  }

  AnimationLines& Open() { return lines.animations.back(); }

  const KivMotion& motion;
  FileLines& lines;
  int64_t number = 0;
  bool combined = false;
  std::string prefix;  // of the current section; empty in a single file
  std::string name;    // of the latest ANIMATION_NAME line
  int32_t part = 0;
  int32_t key_ = 0;
  int32_t group = -1;
};

// ===========================================================================
// [CHECKS]
// ===========================================================================

// Line of `place` in `found`, or `otherwise` when the file gave none.
template <typename Place>
int64_t LineOf(const std::map<Place, int64_t>& found, const Place& place, int64_t otherwise) {
  const auto at = found.find(place);
  return at == found.end() ? otherwise : at->second;
}

std::string AnimationName(int32_t number, const KivAnimation& animation) {
  return "animation " + std::to_string(number) + " \"" + animation.name + "\"";
}

class Checks {
 public:
  Checks(const KivMotion& motion, const FileLines& lines, std::vector<LintWarning>& warnings)
      : motion(motion), lines(lines), warnings(warnings) {}

  void Run() {
    DeclaredButMissing();
    PartsOutsideTheSheet();
    const size_t inUse = std::min(motion.animations.size(),
                                  static_cast<size_t>(std::max(motion.total_animations, 0)));
    for (size_t number = 0; number < inUse; ++number) {
      const AnimationLines none;
      const AnimationLines& found =
          number < lines.animations.size() ? lines.animations[number] : none;
      Animation(static_cast<int32_t>(number), motion.animations[number], found);
    }
  }

 private:
  void Warn(int64_t line, std::string message) { warnings.push_back({line, std::move(message)}); }

  // The header may declare more animations than the body holds; the loader
  // then counts only those, and the rest are empty.
  void DeclaredButMissing() {
    const size_t declared = motion.animations.size();
    const size_t inUse = static_cast<size_t>(std::max(motion.total_animations, 0));
    if (declared <= inUse) {
      return;
    }
    Warn(lines.animationCount,
         std::to_string(declared) + " animations are declared but the file has " +
             std::to_string(inUse) + ": animation" + (declared - inUse > 1 ? "s " : " ") +
             std::to_string(inUse) +
             (declared - inUse > 1 ? " to " + std::to_string(declared - 1) : "") +
             (declared - inUse > 1 ? " are" : " is") + " never filled");
  }

  void PartsOutsideTheSheet() {
    if (motion.sheet.texture == nullptr) {
      return;  // the image is not known
    }
    const int64_t width = motion.sheet.getWidth();
    const int64_t height = motion.sheet.getHeight();
    for (const auto& [slot, line] : lines.rects) {
      if (slot < 0 || static_cast<size_t>(slot) >= motion.parts.size()) {
        continue;
      }
      const SpritePart& part = motion.parts[static_cast<size_t>(slot)];
      const SDL_Rect& r = part.rect;
      if (r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && int64_t{r.x} + r.w <= width &&
          int64_t{r.y} + r.h <= height) {
        continue;
      }
      Warn(line, "part " + std::to_string(slot) + " \"" + part.name + "\": rectangle " +
                     std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) +
                     "," + std::to_string(r.h) + " is not inside the sheet image's " +
                     std::to_string(width) + " x " + std::to_string(height) + " pixels");
    }
  }

  void Animation(int32_t number, const KivAnimation& animation, const AnimationLines& found) {
    const int32_t rigParts = animation.endPart - animation.firstPart;
    if (rigParts <= 0) {
      Warn(found.keyCount, AnimationName(number, animation) + " has " +
                               std::to_string(animation.keyCount) +
                               " keys but its rig has no parts");
    } else if (!found.anyGroup) {
      Warn(found.number, AnimationName(number, animation) +
                             " is never filled: none of its keys has a PART line, so it draws "
                             "nothing");
    }
    SameName(number, animation, found);
    TimesGoingDown(number, animation, found);
    SameOrder(number, animation, found);
    TooLarge(number, animation, found);
  }

  // The dictionary keeps the first animation of a name.
  void SameName(int32_t number, const KivAnimation& animation, const AnimationLines& found) {
    const auto entry = motion.dictionary.find(found.name);
    if (found.number == 0 || entry == motion.dictionary.end() || entry->second == number) {
      return;
    }
    const int32_t first = entry->second;
    const int64_t firstLine = static_cast<size_t>(first) < lines.animations.size()
                                  ? lines.animations[static_cast<size_t>(first)].number
                                  : 0;
    Warn(found.number, AnimationName(number, animation) + " has the name \"" + found.name +
                           "\" of animation " + std::to_string(first) + " (line " +
                           std::to_string(firstLine) + "): the name finds only animation " +
                           std::to_string(first));
  }

  // Players step through the keys in order and expect each time to be no
  // earlier than the one before.
  void TimesGoingDown(int32_t number, const KivAnimation& animation, const AnimationLines& found) {
    const size_t count =
        std::min(animation.keyTimes.size(), static_cast<size_t>(std::max(animation.keyCount, 0)));
    for (size_t k = 1; k < count; ++k) {
      if (animation.keyTimes[k] >= animation.keyTimes[k - 1]) {
        continue;
      }
      const int64_t timeLine = LineOf(found.times, static_cast<int32_t>(k), int64_t{0});
      Warn(timeLine != 0 ? timeLine : found.keyCount,
           AnimationName(number, animation) + ": KEY " + std::to_string(k) + " time " +
               std::to_string(animation.keyTimes[k]) +
               (timeLine != 0 ? "" : " (it has no TIME line)") + " is earlier than KEY " +
               std::to_string(k - 1) + " time " + std::to_string(animation.keyTimes[k - 1]));
    }
  }

  // ORDER names the group drawn at a group's position; two groups naming
  // the same one draw it twice and leave another out.
  void SameOrder(int32_t number, const KivAnimation& animation, const AnimationLines& found) {
    std::map<std::pair<int32_t, int32_t>, int32_t> firstGroup;  // (key, ORDER) -> group
    for (const auto& [place, line] : found.orders) {
      const Key* group = GroupAt(animation, place);
      if (group == nullptr) {
        continue;
      }
      const auto [earlier, added] =
          firstGroup.emplace(std::make_pair(place.first, group->order), place.second);
      if (added) {
        continue;
      }
      Warn(line, AnimationName(number, animation) + " KEY " + std::to_string(place.first) +
                     ": groups " + std::to_string(earlier->second) + " and " +
                     std::to_string(place.second) + " both have ORDER " +
                     std::to_string(group->order) +
                     ", so one part is drawn twice and another not at all");
    }
  }

  void TooLarge(int32_t number, const KivAnimation& animation, const AnimationLines& found) {
    const double widest = double{LINT_SCREEN_MULTIPLE} * LINT_SCREEN_WIDTH;
    const double highest = double{LINT_SCREEN_MULTIPLE} * LINT_SCREEN_HEIGHT;
    for (const auto& [place, line] : found.scales) {
      const Key* group = GroupAt(animation, place);
      if (group == nullptr || group->part < 0 ||
          static_cast<size_t>(group->part) >= motion.parts.size()) {
        continue;
      }
      const SpritePart& part = motion.parts[static_cast<size_t>(group->part)];
      const double width = std::fabs(double{part.size.x} * group->scale.x);
      const double height = std::fabs(double{part.size.y} * group->scale.y);
      if (!(width > widest) && !(height > highest)) {
        continue;
      }
      Warn(line, AnimationName(number, animation) + " KEY " + std::to_string(place.first) +
                     ", part " + std::to_string(group->part) + " \"" + part.name + "\": K_SCALE " +
                     FloatText(group->scale.x) + "," + FloatText(group->scale.y) + " draws it " +
                     RoundedText(width) + " x " + RoundedText(height) + " pixels, more than " +
                     std::to_string(LINT_SCREEN_MULTIPLE) + " times the " +
                     std::to_string(LINT_SCREEN_WIDTH) + " x " +
                     std::to_string(LINT_SCREEN_HEIGHT) + " screen");
    }
  }

  static std::string RoundedText(double value) {
    return std::isfinite(value) && value < 1e15 ? std::to_string(std::llround(value)) : "inf";
  }

  // Group `place.second` of key `place.first`, when it lies in the rig's rows.
  static const Key* GroupAt(const KivAnimation& animation, const GroupPlace& place) {
    const auto [key, slot] = place;
    const int32_t rows = animation.endPart - animation.firstPart;
    if (slot < 0 || slot >= rows || static_cast<size_t>(slot) >= animation.keys.size() || key < 0 ||
        static_cast<size_t>(key) >= animation.keys[static_cast<size_t>(slot)].size()) {
      return nullptr;
    }
    return &animation.keys[static_cast<size_t>(slot)][static_cast<size_t>(key)];
  }

  const KivMotion& motion;
  const FileLines& lines;
  std::vector<LintWarning>& warnings;
};

}  // namespace

// ===========================================================================
// [LINT]
// ===========================================================================

std::vector<LintWarning> LintMotion(const KivMotion& motion, const std::string& file) {
  FileLines lines;
  if (!LineFinder(motion, lines).Read(file)) {
    lines = FileLines();
  }
  std::vector<LintWarning> warnings;
  Checks(motion, lines, warnings).Run();
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const LintWarning& a, const LintWarning& b) { return a.line < b.line; });
  return warnings;
}
