// kivmotion info: loads one KivMotion file the way the run-time does and
// describes what it holds, as text or as one JSON object; on failure it gives
// the problem text.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/model/Lint.h"
#include "tools/kivmotion/model/ModelJson.h"
#include "tools/kivmotion/stage/PlayExtent.h"
#include "tools/kivmotion/stage/Playhead.h"

using namespace kivmotion;

namespace {

// Loads one motion file into a model that lives for a single run, prints a description of it and
// gives an exit status. The declaration binds these options to the command line and returns the
// job that reads them later. RunInfo sets up a renderer first, then loads; a good load is followed
// by two passes, one for warnings and one for the box each animation covers. Their results go into
// one JSON object or into lines of text. A failed load skips both passes but is still answered on
// standard output, with the problem alone or with a JSON object whose ok is false.
struct InfoOptions {
  LoadOptions load;
  bool json = false;
  // Changes the exit status alone: the warnings are printed with it or without it.
  bool strict = false;
  // Selects the JSON form with keys, or the extra lines of PrintKeys in the text.
  bool keys = false;
};

// What info adds to each animation: the section (sheet prefix) it belongs to
// and the box one play covers.
struct AnimationFrame {
  std::string section;
  bool measured = false;  // false: the file is too large to play through
  // Means something only when measured is true; its empty flag then says that the play drew
  // nothing.
  PlayExtent extent;
};

// Updates times key groups that measuring the extents may take in all: a
// file of many long animations of large rigs gets extents for as many as
// this allows and "not measured" for the rest, so that info stays quick.
constexpr int64_t EXTENT_BUDGET = 10'000'000;

// One play of each animation at speed 1, unmirrored, as rectangles (how
// players draw by default), at the load scale.
std::vector<AnimationFrame> FrameAnimations(KivMotion& motion) {
  // The index is the animation's number, which both ways of printing rely on. A negative total
  // gives an empty list; the cast alone would turn it into a huge size.
  std::vector<AnimationFrame> frames(static_cast<size_t>(std::max(motion.total_animations, 0)));
  for (const MotionSection& section : FindSections(motion)) {
    for (int32_t number : section.animations) {
      frames[static_cast<size_t>(number)].section = section.prefix;
    }
  }
  // One playhead serves all animations in turn: cycleFrames and the measurement below speak of the
  // one selected last.
  Playhead playhead;
  playhead.Bind(&motion, nullptr, Vector2(0, 0));
  int64_t budget = EXTENT_BUDGET;
  for (size_t number = 0; number < frames.size(); ++number) {
    // Choosing an animation plays it up to its end to find it, and measuring
    // plays it again: at most twice the longest play.
    const int64_t slots = int64_t{std::max(motion.max_rig_parts, 0)} + 1;
    // The worst case, two plays of MAX_CYCLE_FRAMES, must fit what is left before Select runs,
    // because Select already plays the animation to find its length. The order of the two tests
    // matters: an animation that does not fit is not played at all. slots is the same for the
    // whole file and the budget is never raised, so once one animation is too large, those after
    // it are skipped too.
    if (2 * int64_t{Playhead::MAX_CYCLE_FRAMES} * slots > budget ||
        !playhead.Select(frames[number].section, static_cast<int32_t>(number))) {
      // measured stays false and the budget is not charged, also when it was Select that gave
      // false.
      continue;
    }
    frames[number].measured = true;
    frames[number].extent = MeasurePlayExtent(playhead, playhead.cycleFrames());
    // Charges the length found, not the worst case: with a largest rig of 2 parts slots is 3, so
    // an animation of 100 cycle frames costs 2 x 100 x 3 = 600.
    budget -= 2 * int64_t{playhead.cycleFrames()} * slots;
  }
  return frames;
}

std::string ExtentText(const AnimationFrame& frame) {
  // Has to come before the test of empty: an extent that was not measured says nothing about what
  // is drawn.
  if (!frame.measured) {
    return "extent not measured (too large a file to play through quickly)";
  }
  if (frame.extent.empty) {
    return "draws nothing";
  }
  const PlayExtent& e = frame.extent;
  return "covers x " + std::to_string(e.left) + " to " + std::to_string(e.right) + ", y " +
         std::to_string(e.top) + " to " + std::to_string(e.bottom);
}

Json Describe(const KivMotion& motion, const std::string& file, bool ok, const std::string& problem,
              const std::vector<LintWarning>& warnings, bool keys,
              const std::vector<AnimationFrame>& frames) {
  Json out;
  out["ok"] = ok;
  // The member is present either way, null after a good load and the problem text after a failed
  // one.
  out["problem"] = ok ? Json(nullptr) : Json(problem);
  Json listed = Json::array();
  for (const LintWarning& warning : warnings) {
    listed.push_back({{"line", warning.line}, {"message", warning.message}});
  }
  out["warnings"] = listed;
  out["file"] = file;
  // Adds the model's members to the same object; the loop below then extends the entries of its
  // animations array.
  ModelToJson(motion, keys ? ModelJsonForm::InfoWithKeys : ModelJsonForm::Info, out);
  Json& animations = out["animations"];
  // After a failed load frames is empty, so no entry gets a section or an extent.
  for (size_t number = 0; number < frames.size() && number < animations.size(); ++number) {
    const AnimationFrame& frame = frames[number];
    animations[number]["section"] = frame.section;
    // Null covers two cases that the text form tells apart: not measured, and measured but drawing
    // nothing.
    animations[number]["extent"] = !frame.measured || frame.extent.empty
                                       ? Json(nullptr)
                                       : Json({{"left", frame.extent.left},
                                               {"top", frame.extent.top},
                                               {"right", frame.extent.right},
                                               {"bottom", frame.extent.bottom}});
  }
  return out;
}

std::string PairText(Vector2 v) { return FloatText(v.x) + "," + FloatText(v.y); }

// One line per group of every key of the animation, in the rig's rows.
void PrintKeys(const KivMotion& motion, const KivAnimation& animation) {
  // endPart is one past the last part, so parts 0 to 1 give 2 - 0 = 2 rows. The subtraction is
  // done in 64 bits so that it cannot overflow, and the clamp keeps slot inside keys when the
  // range is reversed or longer than the rows held.
  const size_t rows =
      static_cast<size_t>(std::clamp<int64_t>(int64_t{animation.endPart} - animation.firstPart, 0,
                                              static_cast<int64_t>(animation.keys.size())));
  for (size_t k = 0; k < animation.keyTimes.size(); ++k) {
    printf("    key %zu: %d ms\n", k, animation.keyTimes[k]);
    for (size_t slot = 0; slot < rows; ++slot) {
      // keys is indexed by row first and by key second, so a row shorter than keyTimes is passed
      // over here.
      if (k >= animation.keys[slot].size()) {
        continue;
      }
      const Key& group = animation.keys[slot][k];
      // The part number comes from the group and is not the row's index. One outside parts is
      // still printed, beside an empty name.
      const bool named = group.part >= 0 && static_cast<size_t>(group.part) < motion.parts.size();
      printf(
          "      group %zu: part %d %s, order %d, %s, scale %s, rotation %s, position %s, "
          "alpha %s, offsets",
          slot, group.part,
          QuotedText(named ? motion.parts[static_cast<size_t>(group.part)].name : "").c_str(),
          group.order, group.active ? "shown" : "hidden", PairText(group.scale).c_str(),
          FloatText(group.rotation).c_str(), PairText(group.position).c_str(),
          FloatText(group.alpha).c_str());
      for (const Vector2& offset : group.vertexOffsets) {
        printf(" %s", PairText(offset).c_str());
      }
      printf("\n");
    }
  }
}

// Names and paths are printed escaped (PrintableText), so that no file can
// send the terminal a command.
void PrintSummary(const KivMotion& motion, const std::string& file, bool keys,
                  const std::vector<AnimationFrame>& frames) {
  printf("file: %s\n", PrintableText(file).c_str());
  const std::string sheetFile = PrintableText(motion.sheetFile);
  // A missing sheet is not a failed load: the path is printed all the same, without a size.
  if (motion.sheet.texture != nullptr) {
    printf("sheet: %s, %d x %d\n", sheetFile.c_str(), motion.sheet.getWidth(),
           motion.sheet.getHeight());
  } else {
    printf("sheet: %s, not loaded\n", sheetFile.c_str());
  }
  printf("part slots: %d, largest rig: %d parts\n", motion.part_count, motion.max_rig_parts);
  for (size_t slot = 0; slot < motion.parts.size(); ++slot) {
    const SpritePart& part = motion.parts[slot];
    printf("  part %zu %s: rect %d,%d,%d,%d, parent %d, pivot %s, size %s, corners", slot,
           QuotedText(part.name).c_str(), part.rect.x, part.rect.y, part.rect.w, part.rect.h,
           part.parent, PairText(part.pivot).c_str(), PairText(part.size).c_str());
    for (const Vector2& point : part.localPoints) {
      printf(" %s", PairText(point).c_str());
    }
    printf("\n");
  }
  printf("animations in use: %d\n", motion.total_animations);
  // Indexes frames by animation number, so frames must hold total_animations entries, as
  // FrameAnimations returns them. RunInfo calls this only after a good load.
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
    const AnimationFrame& frame = frames[static_cast<size_t>(number)];
    const std::string section =
        frame.section.empty() ? std::string() : " in section " + PrintableText(frame.section);
    // endPart - 1 makes the range inclusive: first part 0 and end part 2 read "parts 0 to 1".
    printf("  animation %d %s%s: %d keys, %d ms, %s, parts %d to %d, root %d, %s\n", number,
           QuotedText(animation.name).c_str(), section.c_str(), animation.keyCount,
           AnimationDuration(animation), animation.looping ? "looping" : "plays once",
           animation.firstPart, animation.endPart - 1, animation.rootPart,
           ExtentText(frame).c_str());
    if (keys) {
      PrintKeys(motion, animation);
    }
  }
  const auto names = SortedDictionary(motion);
  printf("names: %zu\n", names.size());
  for (const auto& [name, number] : names) {
    printf("  %s -> %d\n", QuotedText(name).c_str(), number);
  }
}

int RunInfo(const InfoOptions& options) {
  // Stands before the model so that it is destroyed after it: an SDL texture belongs to its
  // renderer and must not be used once that is gone.
  HeadlessRenderer headless(16, 16);
  if (!headless.ready()) {
    // Ends before the load, so standard output stays empty here, even with --json.
    fprintf(stderr, "kivmotion: %s: %s\n",
            headless.surface == nullptr ? "no drawing surface" : "no software renderer",
            SDL_GetError());
    return EXIT_LOAD_FAILED;
  }
  KivMotion motion;
  std::string problem;
  const bool ok = LoadMotion(motion, options.load, problem);

  const std::string& file = options.load.file;
  // Both passes read a loaded model. After a failed load the lists are empty, and the JSON form
  // needs no case of its own for it.
  const std::vector<LintWarning> warnings =
      ok ? LintMotion(motion, file) : std::vector<LintWarning>();
  const std::vector<AnimationFrame> frames =
      ok ? FrameAnimations(motion) : std::vector<AnimationFrame>();
  // The JSON form answers good and failed loads alike; the text form has one branch for each.
  if (options.json) {
    const std::string text =
        DumpJson(Describe(motion, file, ok, problem, warnings, options.keys, frames), 2, true);
    printf("%s\n", text.c_str());
  } else if (ok) {
    PrintSummary(motion, file, options.keys, frames);
    const std::string shownFile = PrintableText(file);
    for (const LintWarning& warning : warnings) {
      printf("%s:%lld: warning: %s\n", shownFile.c_str(), static_cast<long long>(warning.line),
             PrintableText(warning.message).c_str());
    }
  } else {
    printf("%s\n", PrintableText(problem).c_str());
  }
  // The printing above was the last use of the model's contents; the status below needs only ok
  // and the list of warnings.
  motion.Reset();
  if (!ok) {
    return EXIT_LOAD_FAILED;
  }
  return options.strict && !warnings.empty() ? EXIT_FAILED : EXIT_OK;
}

}  // namespace

CommandJob DeclareInfo(CLI::App& command) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned. The returned job holds a copy of the shared pointer, which keeps the fields alive
  // until it has run; a local struct would be gone by then.
  auto options = std::make_shared<InfoOptions>();
  command.footer(
      "Loads FILE as the run-time does and describes its parts, animations and names, or prints "
      "what is wrong with it (exit status 1). Lists what loads but plays badly as warnings "
      "\"FILE:LINE: warning: ...\".");
  AddLoadOptions(command, options->load);
  command.add_flag("--json", options->json, "print one JSON object instead of text");
  command.add_flag("--strict", options->strict, "exit with status 1 when there are warnings");
  command.add_flag("--keys", options->keys,
                   "also print every animation's keys: their times and part groups");
  return [options] { return RunInfo(*options); };
}
