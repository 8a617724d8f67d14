// KivMotion: the loaded content of one KivMotion text file.
//
// Holds the sprite sheet, the part table, the animations with their keys and
// the dictionary from prefixed animation names to animation numbers. Filled by
// Load_TXT; afterwards read-only except for each animation's speed, offset and
// simpleDraw. Never copied: players refer to it by pointer, and it must
// outlive them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivAnimation.h"
#include "kivmotion/motion/SpritePart.h"
#include "kivmotion/render/Texture.h"

namespace kivmotion {

// Limits of what Load_TXT accepts; a file beyond them fails to load with a
// message naming the line. They bound the memory and the time a file can ask
// for, whatever its size.
constexpr int32_t MAX_PART_SLOTS = 10000;  // part slots of a file (part_count)
constexpr int32_t MAX_ANIMATIONS = 10000;  // declared animations of a file
constexpr int32_t MAX_KEY_COUNT = 10000;   // keys of one animation
constexpr size_t MAX_NAME_LENGTH = 256;    // bytes of a part, animation or section name
constexpr size_t MAX_LINE_LENGTH = 65536;  // bytes of one line, its line ending not counted
// Bytes of a file's value that a message quotes; a longer value is cut there
// and marked with "...".
constexpr size_t MAX_QUOTED_LENGTH = 40;
// Bytes that all the tables of one load may take together: parts, animations,
// key rows and key times, names and dictionary entries, each counted with
// its allocation overhead (see docs/format.md).
constexpr int64_t MAX_LOAD_BYTES = 64 * 1024 * 1024;

class KivMotion {
 public:
  KivMotion();
  ~KivMotion();
  KivMotion(const KivMotion&) = delete;
  KivMotion& operator=(const KivMotion&) = delete;

  // Empties the object (lastProblem included) and frees the sheet texture.
  void Reset();
  // Reads a KivMotion text file; the load scale multiplies every pixel length
  // (x by scale.x, y by scale.y). True when the whole file was read; on false
  // the reason is in lastProblem, and in Problem by the reporting rule. A line
  // that breaks the format fails the load with "<filename>:<line>: <what is
  // wrong>" (rules in docs/format.md), so a model that loads is safe to play.
  // A failed load keeps what it read.
  bool Load_TXT(std::string filename, Vector2 scale);
  // Fills the sheet for a load from memory: called with the image file name
  // the text names (no folder), it loads that picture into sheet by the
  // game's own means (Texture::loadFromFile keeps the pixels the software
  // quad fill samples). False when it has none; the load goes on without a
  // sheet.
  using SheetLoader = std::function<bool(const std::string& imageName, Texture& sheet)>;
  // Reads a KivMotion text held in memory, as Load_TXT does a file: name
  // stands for the file name in messages, no file or folder is looked at,
  // and the sheet is the game's: sheetTexture, not owned (it must outlive
  // the motion, which sets its blend mode to SDL_BLENDMODE_BLEND), or none
  // when null. sheetFile keeps the image name the text gives. A sheet given
  // as a texture has no pixels: rectangles and the geometry paths draw it,
  // the software quad fill does not.
  bool Load_TXT(std::string_view text, const std::string& name, Vector2 scale,
                SDL_Texture* sheetTexture);
  // The same with the sheet from the loader (which may be empty: no sheet).
  bool Load_TXT(std::string_view text, const std::string& name, Vector2 scale,
                const SheetLoader& loadSheet);
  // Writes the model to filename (which must end in .txt or .TXT) as a
  // KivMotion text file in its canonical form (docs/format.md). Values are
  // written as held: lengths stay at the scale they were loaded at, and
  // speed, offset and simpleDraw are not stored. The file is replaced only
  // once the whole text is written. False, with nothing written, when the
  // model cannot be stored exactly (see Write_TXT) or the file cannot be
  // written; the reason is logged and, when problem is given, kept there.
  bool Save_TXT(const std::string& filename, std::string* problem = nullptr) const;
  // The same text into text (untouched on failure). Load_TXT at scale 1 of it
  // gives this model back in every field and float bit but the parts' size,
  // which follows from the rectangle. Refuses a model whose last load failed,
  // a name with a comma or a line feed, a value that is not finite, and
  // anything else a file cannot hold.
  bool Write_TXT(std::string& text, std::string* problem = nullptr) const;
  // The number stored for prefix + name; prints a message and returns 0 when
  // there is none (also when nothing is loaded, so callers must check
  // total_animations before playing animation 0).
  int32_t GetAnimationIndex(std::string sheetPrefix, std::string animationName);
  // What loading this model's text would count against MAX_LOAD_BYTES: the
  // part and animation tables, the key tables of the animations in use, the
  // names and the dictionary entries.
  int64_t LoadBytes() const;
  // Turns a scale designed for 800 x 600 into one for the given screen size.
  void ScaleToScreen(Vector2& v, int32_t screenWidth, int32_t screenHeight);

  Texture sheet;  // the sprite sheet; owned
  // Path the sheet was loaded from (images folder + file name); empty until a
  // load reaches the sheet, even when the image itself failed to load.
  std::string sheetFile;
  int32_t part_count = 0;                // number of part slots
  int32_t max_rig_parts = 0;             // largest part count of one rig in the file
  int32_t total_animations = 0;          // animations 0 .. total_animations - 1 are in use
  std::vector<SpritePart> parts;         // part_count entries, by file-wide slot
  std::vector<KivAnimation> animations;  // as many as the file declares
  std::unordered_map<std::string, int32_t> dictionary;  // prefix + name -> number
  // Why the last Load_TXT of this object failed; empty after a load that
  // succeeded. Unlike Problem, which keeps the first problem of the run,
  // each load writes its own message here.
  std::string lastProblem;

 private:
  // Makes the game's texture the sheet without owning it.
  void BorrowSheet(SDL_Texture* texture);
  bool sheetBorrowed = false;  // sheet.texture is the game's
};

}  // namespace kivmotion
