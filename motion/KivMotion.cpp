// KivMotion: the model and its text-file loader.
#include "motion/KivMotion.h"

#include <sys/stat.h>

#include <cstdio>

#include "core/Globals.h"

KivMotion::KivMotion() { Reset(); }

KivMotion::~KivMotion() { Reset(); }

// Runs from both the constructor and the destructor, and leaves counts, dictionary, parts and
// animations all empty together, so that no count outlives the vector it describes.
void KivMotion::Reset() {
  max_rig_parts = 0;
  part_count = 0;
  total_animations = 0;
  dictionary.clear();
  sheet.free();
  parts.clear();
  animations.clear();
}

// Looks up the prefix and the name joined with no separator. A miss prints a message and returns
// 0, the same value as an entry stored under number 0.
int32_t KivMotion::GetAnimationIndex(std::string sheetPrefix, std::string animationName) {
  const auto found = dictionary.find(sheetPrefix + animationName);
  if (found == dictionary.end()) {
    printf("\nAnimation not found in dictionary.\n");
    return 0;
  }
  return found->second;
}

// Scales in place from an 800 x 600 layout: (400, 300) on a 1600 x 1200 screen becomes (800, 600).
void KivMotion::ScaleToScreen(Vector2& v, int32_t screenWidth, int32_t screenHeight) {
  v.x = static_cast<float>(screenWidth) * v.x / 800.0f;
  v.y = static_cast<float>(screenHeight) * v.y / 600.0f;
}

bool KivMotion::Load_TXT(std::string filename, Vector2 scale) {
  // The reader follows; until then nothing loads.
  (void)filename;
  (void)scale;
  Reset();
  return false;
}

void KivMotion::Split(const std::string& line, char delimiter, std::vector<std::string>& pieces) {
  size_t start = 0;
  size_t found = line.find(delimiter);
  // A line without the delimiter adds nothing, not even itself, whereas "a,b," split at commas
  // appends "a", "b" and an empty piece.
  if (found == std::string::npos) {
    return;
  }
  while (found != std::string::npos) {
    pieces.push_back(line.substr(start, found - start));
    start = found + 1;
    found = line.find(delimiter, start);
  }
  pieces.push_back(line.substr(start));
}

std::string KivMotion::GetBaseName(std::string path) {
  std::string extension;
  SplitFileName(path, extension);
  return path;
}

// The folders go first, so a dot in a folder name is not taken for the extension: "a.b/c.d.png"
// leaves "c.d" and ".png".
void KivMotion::SplitFileName(std::string& name, std::string& extension) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    extension.clear();
  } else {
    extension = name.substr(dot);
    name.erase(dot);
  }
}

bool FileExists(std::string path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}
