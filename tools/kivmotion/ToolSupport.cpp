/*
 * Gives the sub-commands their shared helpers: redirecting the run-time's log, parsing option
 * values, formatting floats and grouping animations into sections. The parsers return false on bad
 * text and write their outputs only once the whole text has been accepted, so a caller's defaults
 * survive a failure. The log redirect works through two file-level variables, so redirects must
 * end in the reverse order of their creation.
 */
#include "tools/kivmotion/ToolSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kivmotion/core/Log.h"

using namespace kivmotion;

namespace {

// Where the run-time's lines go while a redirect lives; the hook reads it on
// every line, so an inner redirect only changes this.
FILE* logTarget = nullptr;
// Kept apart from logTarget because a null target is a valid redirect that drops the lines, so
// null can't tell whether a redirect is alive.
bool logRedirected = false;

}  // namespace

// Only the outermost redirect installs the handler; an inner one just swaps the target. With
// stderr outside and null inside, lines are dropped until the inner one ends and then go to stderr
// again.
RuntimeLogRedirect::RuntimeLogRedirect(FILE* target)
    : previousTarget(logTarget), outermost(!logRedirected) {
  logTarget = target;
  logRedirected = true;
  if (outermost) {
    SetLogHandler([](LogLevel, LogCategory, std::string_view text) {
      if (logTarget != nullptr) {
        // Written by length, since a string_view need not end in a null character.
        fwrite(text.data(), 1, text.size(), logTarget);
      }
    });
  }
}

RuntimeLogRedirect::~RuntimeLogRedirect() {
  logTarget = previousTarget;
  if (outermost) {
    logRedirected = false;
    SetLogHandler(nullptr);
  }
}

// The whole text must be a finite number: "1.5" passes, while "1.5x", "inf" and the overflowing
// "1e50" fail. The empty check is needed because strtof would leave `end` on the terminator and
// give 0.
bool ParseReal(const std::string& text, float& value) {
  if (text.empty()) {
    return false;
  }
  char* end = nullptr;
  const float parsed = strtof(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

// from_chars takes no leading space or plus sign and reports overflow as an error. "12a" stops at
// the "a", so the end test refuses it.
bool ParseInteger(const std::string& text, int low, int high, int& value) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, parsed);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || parsed < low ||
      parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

// "640x480" with `largest` 4096 gives 640 and 480. Zero is refused by the lower bound of 1, and
// "1x2x3" fails because "2x3" is not an integer.
bool ParseSize(const std::string& text, int largest, int& width, int& height) {
  const size_t x = text.find('x');
  int w = 0;
  int h = 0;
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), 1, largest, w) ||
      !ParseInteger(text.substr(x + 1), 1, largest, h)) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool ParseIntegerPair(const std::string& text, int& x, int& y) {
  const size_t comma = text.find(',');
  int first = 0;
  int second = 0;
  if (comma == std::string::npos ||
      !ParseInteger(text.substr(0, comma), INT32_MIN, INT32_MAX, first) ||
      !ParseInteger(text.substr(comma + 1), INT32_MIN, INT32_MAX, second)) {
    return false;
  }
  x = first;
  y = second;
  return true;
}

// Six digits get full alpha: "#FF8000" parses to 0xFF8000, shifts to 0xFF800000 and ends as
// 0xFF8000FF. Eight digits already end in alpha and exactly fill the 32 bits, so the parse can't
// overflow.
bool ParseColor(const std::string& text, uint32_t& rgba) {
  const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (digits.size() != 6 && digits.size() != 8) {
    return false;
  }
  uint32_t parsed = 0;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, parsed, 16);
  if (result.ec != std::errc() || result.ptr != end) {
    return false;
  }
  rgba = digits.size() == 6 ? (parsed << 8) | 0xFF : parsed;
  return true;
}

// "2" gives 2,2 and "2,0.5" gives 2,0.5; "1,2,3" fails because "2,3" is not a number.
bool ParseScale(const std::string& text, Vector2& scale) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    float both = 0;
    if (!ParseReal(text, both)) {
      return false;
    }
    scale = Vector2(both, both);
    return true;
  }
  Vector2 parsed;
  if (!ParseReal(text.substr(0, comma), parsed.x) || !ParseReal(text.substr(comma + 1), parsed.y)) {
    return false;
  }
  scale = parsed;
  return true;
}

// An empty folder stays empty, as adding a slash would turn it into the root folder.
std::string FolderPrefix(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
    folder += '/';
  }
  return folder;
}

std::string FloatText(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Takes the last key's time, not the largest: times 0, 100, 250 give 250.
int32_t AnimationDuration(const KivAnimation& animation) {
  return animation.keyTimes.empty() ? 0 : animation.keyTimes.back();
}

// Works out each animation's prefix from the dictionary, then groups by prefix. Sections appear in
// the order of their first animation, and the numbers within one ascend. An animation whose prefix
// can't be found joins the section with the empty prefix.
std::vector<MotionSection> FindSections(const KivMotion& motion) {
  const size_t inUse =
      std::min(motion.animations.size(), static_cast<size_t>(std::max(motion.total_animations, 0)));
  std::vector<std::string> prefixOf(inUse);
  std::vector<bool> known(inUse, false);
  for (const auto& [key, number] : motion.dictionary) {
    if (number < 0 || static_cast<size_t>(number) >= inUse) {
      continue;
    }
    const std::string& name = motion.animations[static_cast<size_t>(number)].name;
    // A key is the prefix followed by the animation's name, so removing the name from the end
    // leaves the prefix: key "heroRun" with name "Run" gives "hero".
    if (key.size() >= name.size() &&
        key.compare(key.size() - name.size(), name.size(), name) == 0) {
      prefixOf[static_cast<size_t>(number)] = key.substr(0, key.size() - name.size());
      known[static_cast<size_t>(number)] = true;
    }
  }
  // The others share the part slots, and so the prefix, of a named animation.
  for (size_t number = 0; number < inUse; ++number) {
    const KivAnimation& animation = motion.animations[number];
    // Needed for an animation no key leads to, such as a second one of the same name. The search
    // stops at the first known animation with the same part range.
    for (size_t other = 0; other < inUse && !known[number]; ++other) {
      if (known[other] && motion.animations[other].firstPart == animation.firstPart &&
          motion.animations[other].endPart == animation.endPart) {
        prefixOf[number] = prefixOf[other];
        known[number] = true;
      }
    }
  }

  std::vector<MotionSection> sections;
  for (size_t number = 0; number < inUse; ++number) {
    auto section = std::find_if(sections.begin(), sections.end(), [&](const MotionSection& s) {
      return s.prefix == prefixOf[number];
    });
    if (section == sections.end()) {
      section = sections.insert(sections.end(), MotionSection{prefixOf[number], {}});
    }
    section->animations.push_back(static_cast<int32_t>(number));
  }
  return sections;
}

// Two sections may read "hero: idle, run; boss: idle"; a single one without a prefix is just
// "idle, run".
std::string AnimationList(const KivMotion& motion, const std::vector<MotionSection>& sections) {
  std::string list;
  for (const MotionSection& section : sections) {
    if (!list.empty()) {
      list += "; ";
    }
    if (sections.size() > 1 || !section.prefix.empty()) {
      list += section.prefix + ": ";
    }
    for (size_t i = 0; i < section.animations.size(); ++i) {
      list +=
          (i > 0 ? ", " : "") + motion.animations[static_cast<size_t>(section.animations[i])].name;
    }
  }
  return list.empty() ? "none" : list;
}
