// libFuzzer target of the KivMotion loader: any bytes are loaded as a
// KivMotion file; a crash, a sanitizer report or a leak is a finding.
//
// Each input is written to one scratch file and loaded with Load_TXT through
// SDL's software renderer, as the demo and the kivmotion tool load. Sheets
// are looked up in a scratch folder, and a model without one draws from a
// small generated image; with KIVMOTION_FUZZ_SHEET naming a real sheet image
// (tests/fuzz/run.sh gives the demo's), sheets are looked up in its folder and
// a model without one draws from it. After a
// load that succeeds, ExerciseLoadedMotion runs on the model: it checks every
// promise the loader makes to players, then plays every animation on
// KivPlayers and draws them, rectangles and quads, on the software renderer.
// Before that, CheckRoundTrip writes the model with Write_TXT, loads the text
// back and requires the same model, and the same text from it.
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"
#include "tests/support/ModelDifference.h"

using namespace kivmotion;

namespace {

// Lives for the whole run.
struct FuzzWorld {
  HeadlessRenderer* headless = nullptr;
  std::string folder;     // scratch folder, removed at exit
  std::string inputPath;  // where each input is written
  std::string sheetPath;  // the sheet image for models whose own did not load
  std::string savedPath;  // where the written form of each model is loaded from
  // The quad renderer the players share.
  SpriteDistort* distort = nullptr;
};

FuzzWorld* world = nullptr;

void RemoveScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(world->folder, ignored);
}

[[noreturn]] void Broken(const char* promise, int32_t animation) {
  fprintf(stderr, "loaded model breaks its promise: %s (animation %d)\n", promise, animation);
  abort();
}

bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// What a player relies on when it plays animation `number`: the rig's slots
// inside the part table and no wider than max_rig_parts (its Final table has
// max_rig_parts + 1 records), at least two keys, a key table row of keyCount
// keys per slot, ORDER values naming a slot, PART values naming a part of the
// rig, and finite numbers.
void CheckPlayable(const KivMotion& motion, int32_t number) {
  const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
  const int32_t slots = animation.endPart - animation.firstPart;
  if (animation.firstPart < 0 || slots < 0 || animation.endPart > motion.part_count) {
    Broken("rig slots inside the part table", number);
  }
  if (slots > motion.max_rig_parts) {
    Broken("rig no wider than max_rig_parts", number);
  }
  if (animation.keyCount < 2 ||
      animation.keyTimes.size() != static_cast<size_t>(animation.keyCount)) {
    Broken("two keys or more, one time each", number);
  }
  if (animation.keys.size() < static_cast<size_t>(slots)) {
    Broken("a key row per slot", number);
  }
  for (int32_t time : animation.keyTimes) {
    if (time < 0) {
      Broken("times not negative", number);
    }
  }
  for (int32_t slot = 0; slot < slots; ++slot) {
    const std::vector<Key>& row = animation.keys[static_cast<size_t>(slot)];
    if (row.size() != static_cast<size_t>(animation.keyCount)) {
      Broken("keyCount keys per row", number);
    }
    for (const Key& key : row) {
      if (key.order < 0 || key.order >= slots) {
        Broken("ORDER names a slot", number);
      }
      if (key.active && (key.part < animation.firstPart || key.part >= animation.endPart)) {
        Broken("PART names a part of the rig", number);
      }
      if (!Finite(key.scale) || !Finite(key.position) || !std::isfinite(key.rotation) ||
          !std::isfinite(key.alpha)) {
        Broken("finite key values", number);
      }
      for (const Vector2& offset : key.vertexOffsets) {
        if (!Finite(offset)) {
          Broken("finite corner offsets", number);
        }
      }
    }
  }
}

// Every pose is drawn, however large its parts: the renderer's cost is
// bounded by its target.
void UpdateAndDraw(KivPlayer& player, int frames) {
  for (int frame = 0; frame < frames; ++frame) {
    player.Update();
    player.Draw();
  }
}

// Plays every animation in use, mirrored or not and at several speeds, the
// odd-numbered ones in the quad form (Init marks all for rectangles), then
// selects each dictionary name.
void PlayEveryAnimation(KivMotion& motion) {
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    KivPlayer player("", Vector2(128, 128), &motion, world->distort);
    for (int32_t odd = 1; odd < motion.total_animations; odd += 2) {
      motion.animations[static_cast<size_t>(odd)].simpleDraw = false;
    }
    player.animationIndex = number;
    player.Replay(number % 3 == 1, true);
    player.playSpeed = 1.0f + 3.0f * static_cast<float>(number % 4);
    UpdateAndDraw(player, 24);
  }
  KivPlayer named("", Vector2(100, 140), &motion, world->distort);
  for (const auto& entry : motion.dictionary) {
    named.PlayAnimation(entry.first, true);
    UpdateAndDraw(named, 4);
  }
  named.PlayAnimation("none", false);
  UpdateAndDraw(named, 4);
}

// Runs after every successful load.
void ExerciseLoadedMotion(KivMotion& motion) {
  if (motion.parts.size() != static_cast<size_t>(motion.part_count) ||
      motion.total_animations < 0 ||
      motion.animations.size() < static_cast<size_t>(motion.total_animations)) {
    Broken("tables of the declared sizes", -1);
  }
  for (const SpritePart& part : motion.parts) {
    if (!Finite(part.pivot) || !Finite(part.size)) {
      Broken("finite part values", -1);
    }
  }
  for (const auto& entry : motion.dictionary) {
    if (entry.second < 0 || entry.second >= motion.total_animations) {
      Broken("dictionary names animations in use", entry.second);
    }
  }
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    CheckPlayable(motion, number);
  }
  // Players draw from the sheet; give a model whose image is missing a small one.
  if (motion.sheet.texture == nullptr) {
    motion.sheet.loadFromFile(world->sheetPath);
  }
  PlayEveryAnimation(motion);
}

// Every model that loads can be written, and the text loads back as the same
// model (at scale 1, so the parts' sizes are those of their rectangles) and
// is written again as the same text.
void CheckRoundTrip(const KivMotion& motion) {
  std::string text;
  std::string problem;
  if (!motion.Write_TXT(text, &problem)) {
    fprintf(stderr, "a loaded model is not written: %s\n", problem.c_str());
    abort();
  }
  FILE* out = fopen(world->savedPath.c_str(), "wb");
  if (out == nullptr || fwrite(text.data(), 1, text.size(), out) != text.size()) {
    perror("fuzz round trip");
    abort();
  }
  fclose(out);
  KivMotion again;
  if (!again.Load_TXT(world->savedPath, Vector2(1, 1))) {
    fprintf(stderr, "the written model does not load: %s\n%s", again.lastProblem.c_str(),
            text.c_str());
    abort();
  }
  const std::string difference = ModelDifference(motion, again, false);
  if (!difference.empty()) {
    fprintf(stderr, "the written model loads differently: %s\n%s", difference.c_str(),
            text.c_str());
    abort();
  }
  std::string second;
  if (!again.Write_TXT(second) || second != text) {
    fprintf(stderr, "the written model is written differently\n%s", text.c_str());
    abort();
  }
}

// The written form of a model grows with its keys, a time for each and a
// group per part slot: a file of 100 KB can declare sixteen million key times
// within the load budget, whose text and reload take half a minute under the
// sanitizers. Models beyond this many key records are played but not written.
constexpr int64_t MAX_ROUND_TRIP_KEY_RECORDS = 2000000;

int64_t KeyRecords(const KivMotion& motion) {
  int64_t records = 0;
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    records += int64_t{motion.animations[static_cast<size_t>(number)].keyCount} *
               (1 + int64_t{motion.part_count});
  }
  return records;
}

void WriteInput(const uint8_t* data, size_t size) {
  FILE* out = fopen(world->inputPath.c_str(), "wb");
  if (out == nullptr) {
    perror("fuzz input");
    abort();
  }
  if (size > 0 && fwrite(data, 1, size, out) != size) {
    perror("fuzz input");
    abort();
  }
  fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new FuzzWorld;
  std::string pattern = (std::filesystem::temp_directory_path() / "kivmotion-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    perror("fuzz scratch folder");
    abort();
  }
  world->folder = pattern;
  world->inputPath = pattern + "/input.txt";
  world->sheetPath = pattern + "/fuzz-sheet.png";
  world->savedPath = pattern + "/saved.txt";
  atexit(RemoveScratchFolder);

  world->headless = new HeadlessRenderer(256, 256);
  if (!world->headless->ready()) {
    fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
    abort();
  }
  world->distort = new SpriteDistort;
  world->distort->Init(256, 256, nullptr);

  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA8888);
  for (int y = 0; y < 16; ++y) {
    auto* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(sheet->pixels) + y * sheet->pitch);
    for (int x = 0; x < 16; ++x) {
      row[x] = ((x + y) % 3 == 0) ? 0x00FFFFFFu : 0xC0406080u + static_cast<uint32_t>(x * 16);
    }
  }
  IMG_SavePNG(sheet, world->sheetPath.c_str());
  SDL_FreeSurface(sheet);

  const char* realSheet = std::getenv("KIVMOTION_FUZZ_SHEET");
  if (realSheet != nullptr && *realSheet != '\0') {
    const std::filesystem::path sheetFile = std::filesystem::absolute(realSheet);
    Texture probe;
    if (!probe.loadFromFile(sheetFile.string())) {
      fprintf(stderr, "KIVMOTION_FUZZ_SHEET: %s does not load\n", realSheet);
      abort();
    }
    world->sheetPath = sheetFile.string();
    imagesFolder = sheetFile.parent_path().string() + "/";
  } else {
    // Sheet images named by the inputs are looked up where none exists.
    imagesFolder = pattern + "/Images/";
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  Problem = "0 errors";
  KivMotion motion;
  if (motion.Load_TXT(world->inputPath, Vector2(1.1008f, 1.1008f))) {
    if (KeyRecords(motion) <= MAX_ROUND_TRIP_KEY_RECORDS) {
      CheckRoundTrip(motion);
    }
    ExerciseLoadedMotion(motion);
  }
  return 0;
}
