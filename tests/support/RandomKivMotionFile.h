// RandomKivMotionFile: random KivMotion text files for round-trip tests of
// everything that writes a model (the writer, the tool's JSON form).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Random KivMotion files that exercise the loader's state: sections in single
// and combined files, rig counts and roots changed in the body, parts
// reopened anywhere, animations of equal names and of names that meet other
// sections' prefixes, keys visited out of order and twice, groups with any
// subset of lines, and reals of every kind. The generator follows the
// loader's rules, so most files load.
class RandomKivMotionFile {
 public:
  // The seed fixes the sequence of files that successive Make calls return. It repeats only with
  // the same standard library, since the standard leaves the algorithm of uniform_int_distribution
  // to the implementation.
  explicit RandomKivMotionFile(uint32_t seed) : rng(seed) {}

  // Resets the tracked state but not rng, so each call gives the next file of the sequence. Header
  // lines come first, then up to 24 random events, which append to lines and keep the counters in
  // step with what they wrote, so that later lines can stay within range.
  std::string Make() {
    lines.clear();
    const bool combined = Chance(50);
    partCount = Pick(0, 6);
    declared = Pick(0, 5);
    opened = 0;
    partOffset = 0;
    newSection = false;
    partOpen = false;
    animationOpen = false;
    const char* const sheets[] = {"Sheet.png", "art/Kiv.png", "C:\\art\\K.v2.png", "noext",
                                  "",          "x.png\r,"};
    const std::string sheet = sheets[Pick(0, 5)];
    if (combined) {
      lines.push_back("COMBO_FILENAME," + sheet + ",," + std::to_string(Pick(0, 9)) + "," +
                      std::to_string(partCount) + "," + std::to_string(declared));
      // No section has given a part count yet. Until Count picks one above zero, animations are
      // written without PART groups and parents come out as -1.
      sectionParts = 0;
    } else {
      sectionParts = partCount;
      lines.push_back("SPRITESHEET_FILENAME," + sheet);
      lines.push_back("TOTAL_NUM_PARTS," + std::to_string(partCount));
      lines.push_back("ROOT_INDEX," + std::to_string(Pick(0, std::max(partCount - 1, 0))));
      lines.push_back("TOTAL_NUM_ANIMATIONS," + std::to_string(declared));
    }
    const int events = Pick(0, 24);
    for (int i = 0; i < events; ++i) {
      Event();
    }
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\n";
    }
    return text;
  }

 private:
  // Both ends are included, and low must not exceed high, so callers clamp with max or return
  // early where a count may be zero.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }

  // Four of the ten cases reach default. The fixed texts cover edges: -0 keeps its sign bit, 1e-45
  // rounds to the smallest subnormal float, 0x1.8p-3 is 0.1875 in hexadecimal form, and 3.4e38
  // lies just under the largest float.
  std::string Real() {
    switch (Pick(0, 9)) {
      case 0:
        return std::to_string(Pick(-20, 20));
      case 1:
        return "-0";
      case 2:
        return "1e-45";
      case 3:
        return "0x1.8p-3";
      case 4:
        return " 2.5";
      case 5:
        return "3.4e38";
      default: {
        // Any finite float, written with more digits than it needs.
        float value = 0;
        do {
          // Drawing bits rather than a value reaches tiny and huge magnitudes alike. A pattern
          // whose exponent is all ones is an infinity or NaN and is drawn again.
          const uint32_t bits = static_cast<uint32_t>(rng());
          std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        char text[48];
        snprintf(text, sizeof text, "%.12g", static_cast<double>(value));
        return text;
      }
    }
  }
  std::string Pair() { return Real() + "," + Real(); }

  std::string Name() {
    const char* const names[] = {"idle",    "walk",    "",     " arm ", "a\rb",
                                 "tail\r,", "Kividle", "idle", "x.y"};
    return names[Pick(0, 8)];
  }

  void Event() {
    const int kind = Pick(0, 99);
    if (kind < 12) {
      const char* const sheets[] = {
          "art/BirchSheet.png", "KivSheet.png", "Kiv", "a.b.c", "", ".png", "dir\\Kiv.png", "x\r,"};
      lines.push_back(std::string("SPRITESHEET_FILENAME,") + sheets[Pick(0, 7)]);
      newSection = true;
      if (Chance(80)) {
        Count();
      }
      if (Chance(80)) {
        Root();
      }
    } else if (kind < 17) {
      Count();
    } else if (kind < 20) {
      Root();
    } else if (kind < 50) {
      PartBlock();
    } else if (kind < 95) {
      Animation();
    } else {
      lines.push_back(Chance(50) ? "TOTAL_NUM_ANIMATIONS,3" : "COMMENT,anything");
    }
  }

  void Count() {
    sectionParts = Pick(0, partCount);
    lines.push_back("TOTAL_NUM_PARTS," + std::to_string(sectionParts));
  }

  void Root() {
    lines.push_back("ROOT_INDEX," + std::to_string(Pick(0, std::max(sectionParts - 1, 0))));
  }

  void PartBlock() {
    if (partCount == 0) {
      return;
    }
    const int slot = Pick(0, partCount - 1);
    lines.push_back("PART_INDEX," + std::to_string(slot));
    // Only the first PART_INDEX after a section line moves the offset; later blocks may reopen any
    // slot without changing it.
    if (newSection) {
      newSection = false;
      partOffset = slot;
    }
    partOpen = true;
    if (Chance(70)) {
      lines.push_back("PART_NAME," + Name());
    }
    if (Chance(60)) {
      lines.push_back("PART_RECTANGLE," + std::to_string(Pick(-5, 40)) + "," +
                      std::to_string(Pick(0, 40)) + "," + std::to_string(Pick(0, 30)) + "," +
                      std::to_string(Pick(-2, 30)));
    }
    if (Chance(60)) {
      lines.push_back("LOCAL_POINTS_M1M2M3M4," + Pair() + "," + Pair() + "," + Pair() + "," +
                      Pair());
    }
    if (Chance(30)) {
      lines.push_back("PART_PIVOT,1,2");
    }
    if (Chance(60)) {
      lines.push_back("PART_PARENT," + std::to_string(Pick(-1, sectionParts - 1)));
    }
  }

  void Animation() {
    // Skips the animation when the declared number is used up or the section's slots would run
    // past the table: offset 4 with 3 parts ends at 7, too far for 6 parts.
    if (opened >= declared || int64_t{partOffset} + sectionParts > partCount) {
      return;
    }
    if (Chance(85)) {
      lines.push_back("ANIMATION_NAME," + Name());
    }
    lines.push_back("ANIMATION_NUMBER," + std::to_string(Pick(0, 9)));
    ++opened;
    const int first = partOffset;
    const int slots = sectionParts;
    const int keyCount = Pick(2, 4);
    lines.push_back("ANIMATION_KEY_COUNT," + std::to_string(keyCount));
    if (Chance(50)) {
      lines.push_back("LOOPING,");
    }
    // Allows up to two visits more than there are keys. With 3 keys, visits 3 and 4 always draw a
    // random key, so keys come up twice and out of order.
    const int visits = Pick(0, keyCount + 2);
    for (int visit = 0; visit < visits; ++visit) {
      if (visit > 0 || Chance(80)) {
        lines.push_back("KEY," + std::to_string(visit < keyCount && Chance(70)
                                                    ? visit
                                                    : Pick(0, keyCount - 1)));
      }
      if (Chance(80)) {
        lines.push_back("TIME," + std::to_string(Pick(0, 2000)));
      }
      if (Chance(8)) {
        // A section opened inside an animation moves the offset that later
        // PART values are added to, but not the animation's rig.
        lines.push_back("SPRITESHEET_FILENAME,Inner.png");
        newSection = true;
        PartBlock();
      }
      const int groups = Pick(0, slots);
      for (int g = 0; g < groups; ++g) {
        Group(first, slots);
      }
    }
  }

  void Group(int first, int slots) {
    // The number is written relative to the current offset, so the target stays within the
    // animation's own slots. With first 1, a pick of 2 and an offset moved to 4, it writes -1, and
    // 4 + -1 is slot 3 again. slots must be above zero here, which holds because Animation draws
    // no groups otherwise.
    lines.push_back("PART," + std::to_string(first + Pick(0, slots - 1) - partOffset));
    if (Chance(85)) {
      lines.push_back("ORDER," + std::to_string(Pick(0, slots - 1)));
    }
    if (Chance(20)) {
      lines.push_back("NOT_ACTIVE,");
    }
    const char* const pairs[] = {"K_SCALE",     "K_POS",       "K_VERT_OFF1",
                                 "K_VERT_OFF2", "K_VERT_OFF3", "K_VERT_OFF4"};
    for (const char* key : pairs) {
      // The third character tells the K_VERT_OFF keys from K_SCALE and K_POS, making vertex
      // offsets the rarer lines.
      if (Chance(key[2] == 'V' ? 20 : 75)) {
        lines.push_back(std::string(key) + "," + Pair());
      }
    }
    if (Chance(75)) {
      lines.push_back("K_ROT," + Real());
    }
    if (Chance(75)) {
      lines.push_back("K_ALPHA," + Real());
    }
  }

  std::mt19937 rng;
  std::vector<std::string> lines;
  int partCount = 0;
  int declared = 0;
  int opened = 0;
  // Part count of the current section, while partCount is that of the whole file.
  int sectionParts = 0;
  int partOffset = 0;
  bool newSection = false;
  bool partOpen = false;
  bool animationOpen = false;
};
