// kivmotion info: loads one KivMotion file the way the run-time does and
// describes what it holds, as text or as one JSON object; on failure it gives
// the problem text.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "tools/kivmotion/Commands.h"
#include "tools/kivmotion/SubCommand.h"
#include "tools/kivmotion/ToolSupport.h"

using namespace kivmotion;

namespace {

// Floats are kept as float so that the JSON text is the shortest that reads
// back to the same float; objects keep the order their keys are added in.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

// Bound to the command line by DeclareInfo, filled during the parse and read when the job runs.
struct InfoOptions {
  LoadOptions load;
  bool json = false;
};

// Copies the dictionary into pairs and sorts them, which orders the names by bytes, so the output
// does not depend on the order in which the dictionary iterates.
std::vector<std::pair<std::string, int32_t>> SortedDictionary(const KivMotion& motion) {
  std::vector<std::pair<std::string, int32_t>> entries(motion.dictionary.begin(),
                                                       motion.dictionary.end());
  std::sort(entries.begin(), entries.end());
  return entries;
}

Json Pair(Vector2 v) { return Json::array({v.x, v.y}); }

// Called after a failed load too, with `ok` false, so the counts and lists then show whatever the
// motion holds at that point. The order of the assignments is the order of the keys in the printed
// object.
Json Describe(const KivMotion& motion, const std::string& file, bool ok) {
  Json out;
  out["ok"] = ok;
  out["problem"] = Problem;
  out["file"] = file;
  out["part_count"] = motion.part_count;
  out["max_rig_parts"] = motion.max_rig_parts;
  out["total_animations"] = motion.total_animations;
  out["sheet"] = {{"file", motion.sheetFile},
                  {"width", motion.sheet.getWidth()},
                  {"height", motion.sheet.getHeight()}};

  Json parts = Json::array();
  // The smaller of the stored slots and the stated count bounds the loop, so a count larger than
  // the vector can't index past its end.
  const size_t partCount = std::min(motion.parts.size(), static_cast<size_t>(motion.part_count));
  for (size_t slot = 0; slot < partCount; ++slot) {
    const SpritePart& part = motion.parts[slot];
    // Starting from an explicit array makes a part without points print as [] instead of null; the
    // other lists here do the same.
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
  // Entries past total_animations are left out: with 5 stored and 3 in use, numbers 0 to 2 are
  // written.
  const size_t inUse =
      std::min(motion.animations.size(), static_cast<size_t>(motion.total_animations));
  for (size_t number = 0; number < inUse; ++number) {
    const KivAnimation& animation = motion.animations[number];
    animations.push_back({{"number", number},
                          {"name", animation.name},
                          {"key_count", animation.keyCount},
                          {"looping", animation.looping},
                          {"duration_ms", AnimationDuration(animation)},
                          {"key_times", animation.keyTimes},
                          {"first_part", animation.firstPart},
                          {"end_part", animation.endPart},
                          {"root_part", animation.rootPart}});
  }
  out["animations"] = animations;

  Json dictionary = Json::object();
  // The ordered object keeps insertion order, so adding the names sorted is what makes them come
  // out sorted.
  for (const auto& [name, number] : SortedDictionary(motion)) {
    dictionary[name] = number;
  }
  out["dictionary"] = dictionary;
  return out;
}

std::string PairText(Vector2 v) { return FloatText(v.x) + "," + FloatText(v.y); }

// Reached only after a successful load; a failed one prints the problem text or, with --json, the
// object from Describe.
void PrintSummary(const KivMotion& motion, const std::string& file) {
  printf("file: %s\n", file.c_str());
  // The sheet's size is printed only when there is a texture; otherwise the file name still shows
  // which image was wanted.
  if (motion.sheet.texture != nullptr) {
    printf("sheet: %s, %d x %d\n", motion.sheetFile.c_str(), motion.sheet.getWidth(),
           motion.sheet.getHeight());
  } else {
    printf("sheet: %s, not loaded\n", motion.sheetFile.c_str());
  }
  printf("part slots: %d, largest rig: %d parts\n", motion.part_count, motion.max_rig_parts);
  for (size_t slot = 0; slot < motion.parts.size(); ++slot) {
    const SpritePart& part = motion.parts[slot];
    printf("  part %zu \"%s\": rect %d,%d,%d,%d, parent %d, pivot %s, size %s, corners", slot,
           part.name.c_str(), part.rect.x, part.rect.y, part.rect.w, part.rect.h, part.parent,
           PairText(part.pivot).c_str(), PairText(part.size).c_str());
    for (const Vector2& point : part.localPoints) {
      printf(" %s", PairText(point).c_str());
    }
    printf("\n");
  }
  printf("animations in use: %d\n", motion.total_animations);
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
    // endPart is one past the last slot, hence the minus one: firstPart 3 and endPart 7 print as
    // "parts 3 to 6". The key times follow on the same line.
    printf("  animation %d \"%s\": %d keys, %d ms, %s, parts %d to %d, root %d, times", number,
           animation.name.c_str(), animation.keyCount, AnimationDuration(animation),
           animation.looping ? "looping" : "plays once", animation.firstPart, animation.endPart - 1,
           animation.rootPart);
    for (int32_t time : animation.keyTimes) {
      printf(" %d", time);
    }
    printf("\n");
  }
  const auto names = SortedDictionary(motion);
  printf("names: %zu\n", names.size());
  for (const auto& [name, number] : names) {
    printf("  \"%s\" -> %d\n", name.c_str(), number);
  }
}

// Returns EXIT_LOAD_FAILED both when the renderer can't be set up and when the file can't be
// loaded, but the first is reported on stderr and the second on stdout, as text or JSON.
int RunInfo(const InfoOptions& options) {
  // Declared before the motion, so it is destroyed after it. The size hardly matters, as nothing
  // is drawn here.
  HeadlessRenderer headless(16, 16);
  if (!headless.ready()) {
    fprintf(stderr, "kivmotion: %s: %s\n",
            headless.surface == nullptr ? "no drawing surface" : "no software renderer",
            SDL_GetError());
    return EXIT_LOAD_FAILED;
  }
  KivMotion motion;
  std::string problem;
  const bool ok = LoadMotion(motion, options.load, problem);

  const std::string& file = options.load.file;
  if (options.json) {
    // Indents by two and leaves non-ASCII text unescaped. With the replace handler, bytes that are
    // not valid UTF-8, as a name in the file may hold, become the replacement character; the
    // default handler would throw instead.
    const std::string text =
        Describe(motion, file, ok).dump(2, ' ', false, Json::error_handler_t::replace);
    printf("%s\n", text.c_str());
  } else if (ok) {
    PrintSummary(motion, file);
  } else {
    printf("%s\n", problem.c_str());
  }
  // Runs after the last use of the motion's data and while the headless renderer still exists.
  motion.Reset();
  return ok ? EXIT_OK : EXIT_LOAD_FAILED;
}

}  // namespace

CommandJob DeclareInfo(CLI::App& command) {
  // CLI11 keeps references into these options and fills them after this function has returned. The
  // returned job holds a share of the pointer, so the caller must keep the job until the parse is
  // done.
  auto options = std::make_shared<InfoOptions>();
  command.footer(
      "Loads FILE as the run-time does and describes its parts, animations and names, or prints "
      "what is wrong with it (exit status 1).");
  AddLoadOptions(command, options->load);
  command.add_flag("--json", options->json, "print one JSON object instead of text");
  return [options] { return RunInfo(*options); };
}
