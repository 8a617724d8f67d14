// kivmotion render: plays one animation of a KivMotion file on SDL's software
// renderer over a surface (no window, no display) and writes what each update
// shows as PNG images: one file per frame or one strip of frames.
//
// Frame n is the pose after n + 1 updates, drawn as the run-time draws it, so
// that the frames are what a game shows. The same command gives the same
// bytes on every run: the clock is the frame count, nothing reads the time.
#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/stage/PlayExtent.h"
#include "tools/kivmotion/stage/Playhead.h"

using namespace kivmotion;

namespace {

// This limit also keeps the --out names to four digits: the last possible index is 9999, so
// frame_0000.png to frame_9999.png sort in play order.
constexpr int MAX_FRAMES = 10000;     // frames of one run
// Bounds each side given with --size and each side that FitFrame works out, margin included.
constexpr int MAX_FRAME_SIDE = 4096;  // pixels of a frame's width or height
// Pixels of a strip: 64 MB, as the largest sheet, so that the strip, a frame
// of the largest size, the quad renderer's surface and the sheet stay within
// the half gigabyte that bounds every load.
constexpr int64_t MAX_STRIP_PIXELS = 1 << 24;
constexpr int PROGRESS_MIN_FRAMES = 10;  // fewer frames show no progress bar

// Filled by the option callbacks in DeclareRender, then read unchanged by FitFrame and RunRender.
// The Given flags tell a typed value from an equal default: --size 256x256 turns the automatic fit
// off, while leaving --size out keeps it on although width and height hold the same numbers. Where
// 0 stands for a default, the option's own range starts at 1, so nobody can type the 0.
struct RenderOptions {
  LoadOptions load;
  std::string animation;
  std::string sheet;
  bool sheetGiven = false;
  int frames = 0;  // 0: one cycle (--loop)
  bool fit = false;
  bool sizeGiven = false;
  int width = 256;
  int height = 256;
  bool originGiven = false;
  int originX = 0;
  int originY = 0;
  bool quad = false;
  int threads = 0;  // 0: the machine's cores
  bool flip = false;
  float speed = 1.0f;
  bool exactClock = true;
  std::string background;
  uint32_t color = 0;  // RGBA8888; transparent black
  std::string outFolder;
  std::string strip;
  int columns = 0;  // 0: every frame in one row
};

// For failures met while loading or rendering; the caller returns the result as the exit code.
// Options that do not go together throw UsageError instead.
int Fail(const std::string& message) {
  fprintf(stderr, "kivmotion render: %s\n", PrintableText(message).c_str());
  return EXIT_LOAD_FAILED;
}

// The sheet prefix under which the player finds the animation, or a message.
bool ChooseSection(const KivMotion& motion, const RenderOptions& options, std::string& prefix,
                   std::string& problem) {
  // Dictionary keys are the section prefix followed directly by the animation's name, so finding
  // the section means trying each prefix. With prefixes "hero" and "foe" and the animation "walk",
  // the keys tried are "herowalk" and "foewalk". One hit is taken, none or several give a message,
  // and --sheet cuts the candidates down to one.
  const std::vector<MotionSection> sections = FindSections(motion);
  std::vector<std::string> candidates;
  if (options.sheetGiven) {
    const bool known = std::any_of(sections.begin(), sections.end(), [&](const MotionSection& s) {
      return s.prefix == options.sheet;
    });
    // An unknown section gets its own message with the sections there are; otherwise it would show
    // up below as a missing animation.
    if (!known) {
      std::string names;
      for (const MotionSection& section : sections) {
        names += (names.empty() ? "" : ", ") + ("\"" + section.prefix + "\"");
      }
      problem = options.load.file + " has no section \"" + options.sheet +
                "\"; its sections: " + (names.empty() ? "none" : names);
      return false;
    }
    candidates.push_back(options.sheet);
  } else {
    for (const MotionSection& section : sections) {
      candidates.push_back(section.prefix);
    }
  }
  std::vector<std::string> matches;
  for (const std::string& candidate : candidates) {
    if (motion.dictionary.count(candidate + options.animation) != 0) {
      matches.push_back(candidate);
    }
  }
  if (matches.empty()) {
    problem = options.load.file + " has no animation \"" + options.animation + "\"" +
              (options.sheetGiven ? " in section \"" + options.sheet + "\"" : "") +
              "; its animations: " + AnimationList(motion, sections);
    return false;
  }
  // With --sheet there is a single candidate, so this is reached only without it, and the advice
  // to add --sheet fits.
  if (matches.size() > 1) {
    std::string names;
    for (const std::string& match : matches) {
      names += (names.empty() ? "" : ", ") + match;
    }
    problem = "animation \"" + options.animation + "\" is in several sections of " +
              options.load.file + " (" + names + "); choose one with --sheet";
    return false;
  }
  // Written only on success. Callers rely on prefix + animation now being a key of the dictionary,
  // which they look up with at().
  prefix = matches[0];
  return true;
}

// "[=======>      ] 12/60" on standard error, redrawn in place.
void ShowProgress(int done, int total) {
  constexpr int width = 30;
  // Integer division rounds down: 12 of 60 gives 12 * 30 / 60 = 6, so six '=', the '>' and 23
  // spaces. When done equals total, filled is 30, an index the loop never reaches, and the bar is
  // full without a '>'.
  const int filled = done * width / total;
  char bar[width + 1];
  for (int i = 0; i < width; ++i) {
    bar[i] = i < filled ? '=' : i == filled ? '>' : ' ';
  }
  bar[width] = '\0';
  // The carriage return goes back to the start of the line. The text never gets shorter as done
  // grows, so each drawing covers the one before it completely.
  fprintf(stderr, "\rrendering [%s] %d/%d", bar, done, total);
  if (done == total) {
    fprintf(stderr, "\n");
  }
  fflush(stderr);
}

// Copies raw bytes, alpha included, with no blending, conversion or clipping. Both surfaces must
// therefore hold the same format of four bytes a pixel, and the frame must fit into the strip at
// left, top.
void CopyInto(const SDL_Surface* frame, SDL_Surface* strip, int left, int top) {
  for (int row = 0; row < frame->h; ++row) {
    // Goes row by row because the two surfaces have different pitches. Only the frame's w * 4
    // bytes are copied, not its pitch, so row padding never spills into the neighbouring cell.
    const auto* from = static_cast<const uint8_t*>(frame->pixels) + row * frame->pitch;
    auto* to = static_cast<uint8_t*>(strip->pixels) + (top + row) * strip->pitch + left * 4;
    memcpy(to, from, static_cast<size_t>(frame->w) * 4);
  }
}

// The frame's size and where the origin lands in it.
struct FrameLayout {
  int width = 0;
  int height = 0;
  int originX = 0;
  int originY = 0;
};

// Transparent pixels round the drawn box of a fitted frame.
constexpr int FIT_MARGIN = 8;

// The layout --fit gives: the box the frames to be rendered cover and the
// origin, plus the margin. It is measured on the model alone, before the frames' renderer
// exists (its size is what is measured); what fails here is left for the
// real load to report, and keeps `layout`. False, with the message, only
// when the box is more than a frame can hold.
bool FitFrame(const RenderOptions& options, FrameLayout& layout, std::string& problem) {
  // A separate copy of the model, dropped on return; RunRender loads the file again for drawing.
  // Messages go to `ignored` because RunRender repeats the same steps and reports the failure
  // there.
  KivMotion motion;
  std::string ignored;
  std::string prefix;
  if (!LoadModel(motion, options.load.file, ignored, options.load.scale) ||
      !ChooseSection(motion, options, prefix, ignored)) {
    return true;
  }
  Playhead trial;
  trial.Bind(&motion, nullptr, Vector2(0, 0));
  // These four settings must match the ones RunRender gives its own playhead. They change what is
  // drawn, so a setting missing here would measure a box for other poses than those rendered.
  trial.SetQuads(options.quad);
  trial.SetSpeed(options.speed);
  trial.SetExactClock(options.exactClock);
  trial.SetFlip(options.flip);
  // With no frame count and no cycle found there is no length to measure over. RunRender meets the
  // same case and asks for --frames.
  if (!trial.Select(prefix, motion.dictionary.at(prefix + options.animation)) ||
      (options.frames == 0 && !trial.cycleFound())) {
    return true;
  }
  PlayExtent extent =
      MeasurePlayExtent(trial, options.frames > 0 ? options.frames : trial.cycleFrames());
  if (extent.empty) {
    return true;  // nothing to fit: the default frame
  }
  // The origin stays inside the frame, as --origin must: frames of several
  // animations fitted so line up on it, and the quad renderer's surface,
  // centred on it, stays within twice the frame.
  extent.left = std::min(extent.left, 0);
  extent.top = std::min(extent.top, 0);
  extent.right = std::max(extent.right, 0);
  extent.bottom = std::max(extent.bottom, 0);
  // 64 bits, so that adding the margins cannot overflow before the comparison with the limit.
  const int64_t width = int64_t{extent.Width()} + 2 * FIT_MARGIN;
  const int64_t height = int64_t{extent.Height()} + 2 * FIT_MARGIN;
  if (width > MAX_FRAME_SIDE || height > MAX_FRAME_SIDE) {
    problem = "\"" + options.animation + "\" covers " + std::to_string(extent.Width()) + " x " +
              std::to_string(extent.Height()) + " pixels, more than a frame of at most " +
              std::to_string(MAX_FRAME_SIDE) + " a side holds; give --size and --origin";
    return false;
  }
  layout.width = static_cast<int>(std::max<int64_t>(width, 1));
  layout.height = static_cast<int>(std::max<int64_t>(height, 1));
  // Moves the box so that its left edge lands on the margin: with left at -40 the origin goes to 8
  // + 40 = 48. As left and top are at most 0 here, the origin is at least 8 pixels in.
  layout.originX = FIT_MARGIN - extent.left;
  layout.originY = FIT_MARGIN - extent.top;
  return true;
}

// The order matters: the layout fixes the size of the renderer, the renderer has to exist before
// textures are loaded and drawn, and the frame count must be known before the strip can be sized.
// Nothing is written to disk until the animation has been selected and its length settled.
int RunRender(const RenderOptions& options) {
  // Equal means both or neither. The parser already refuses both together, so in practice this
  // catches a command with no output at all.
  if (options.outFolder.empty() == options.strip.empty()) {
    throw UsageError("give one of --out DIR and --strip FILE.png");
  }
  FrameLayout layout;
  layout.width = options.width;
  layout.height = options.height;
  layout.originX = options.originGiven ? options.originX : options.width / 2;
  layout.originY = options.originGiven ? options.originY : options.height / 2;
  // The far edges count as inside, so an origin of 256 in a 256-pixel frame is accepted. With
  // --origin alone the test is against the default 256 x 256, which refuses --origin 300,10.
  if (layout.originX < 0 || layout.originX > layout.width || layout.originY < 0 ||
      layout.originY > layout.height) {
    throw UsageError("--origin " + std::to_string(layout.originX) + "," +
                     std::to_string(layout.originY) + " lies outside the " +
                     std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                     " frame");
  }
  std::string problem;
  // Fitting is the default only when neither --size nor --origin was typed. Where FitFrame cannot
  // measure it leaves the layout alone, which is then 256 x 256 with the origin at 128,128.
  if ((options.fit || (!options.sizeGiven && !options.originGiven)) &&
      !FitFrame(options, layout, problem)) {
    return Fail(problem);
  }
  const int width = layout.width;
  const int height = layout.height;
  const int originX = layout.originX;
  const int originY = layout.originY;

  // Declared before the motion, the background and the quad renderer, so it is destroyed after
  // them and outlives the textures they hold.
  HeadlessRenderer headless(width, height);
  if (!headless.ready()) {
    return Fail(
        std::string(headless.surface == nullptr ? "no drawing surface" : "no software renderer") +
        ": " + SDL_GetError());
  }
  KivMotion motion;
  if (!LoadMotion(motion, options.load, problem)) {
    return Fail(problem);
  }
  // Tested apart from LoadMotion's result, so that a sheet without a texture ends the run before
  // any folder or image is made.
  if (motion.sheet.texture == nullptr) {
    return Fail("the sheet image " + motion.sheetFile + " did not load");
  }
  std::string prefix;
  if (!ChooseSection(motion, options, prefix, problem)) {
    return Fail(problem);
  }
  Texture background;
  if (!options.background.empty() && !background.loadFromFile(options.background)) {
    return Fail("the background image " + options.background + " did not load");
  }

  // The quad renderer's surface is centred on the origin and reaches every
  // edge of the frame.
  SpriteDistort distort;
  // Twice the longer reach on each axis: with a width of 256 and originX 48 the reaches are 48 and
  // 208, so the surface is 416 wide and its half of 208 covers both sides.
  distort.Init(2 * std::max(originX, width - originX), 2 * std::max(originY, height - originY),
               nullptr);
  distort.SetThreads(options.threads > 0 ? options.threads : SDL_GetCPUCount());
  Playhead playhead;
  playhead.Bind(&motion, &distort,
                Vector2(static_cast<float>(originX), static_cast<float>(originY)));
  playhead.SetQuads(options.quad);
  playhead.SetSpeed(options.speed);
  playhead.SetExactClock(options.exactClock);
  playhead.SetFlip(options.flip);
  if (!playhead.Select(prefix, motion.dictionary.at(prefix + options.animation))) {
    return Fail("animation \"" + options.animation + "\" does not play");
  }
  int frames = options.frames;
  if (frames == 0) {
    if (!playhead.cycleFound()) {
      return Fail("one play of \"" + options.animation + "\" takes more than " +
                  std::to_string(MAX_FRAMES) + " frames at this speed; give --frames N");
    }
    frames = playhead.cycleFrames();
  }

  SDL_Surface* strip = nullptr;
  // Without --columns this equals the frame count and gives one row. More columns than frames is
  // allowed: 3 frames with --columns 5 leave two cells that no frame is copied into.
  const int columns = options.columns > 0 ? options.columns : frames;
  if (!options.strip.empty()) {
    // Rounds up so that a part-filled last row is counted: 10 frames in 4 columns give (10 + 3) /
    // 4 = 3 rows, the last holding two frames.
    const int rows = (frames + columns - 1) / columns;
    const int64_t stripWidth = int64_t{columns} * width;
    const int64_t stripHeight = int64_t{rows} * height;
    // The sides are 64-bit because the product can pass the range of int long before it is
    // refused. Exactly the limit is allowed: 256 frames of 256 x 256 fill it. Both sides are at
    // least 1, so once this passes each one fits the casts to int below.
    if (stripWidth * stripHeight > MAX_STRIP_PIXELS) {
      throw UsageError("a strip of " + std::to_string(frames) + " frames would be " +
                       std::to_string(stripWidth) + " x " + std::to_string(stripHeight) +
                       " pixels, more than " + std::to_string(MAX_STRIP_PIXELS) +
                       "; use --columns, a smaller --size or --out");
    }
    strip =
        SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(stripWidth),
                                       static_cast<int>(stripHeight), 32, SDL_PIXELFORMAT_RGBA8888);
    if (strip == nullptr) {
      return Fail(std::string("no surface for the strip: ") + SDL_GetError());
    }
  } else {
    std::error_code error;
    // The error_code form reports failure without throwing, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(options.outFolder, error);
    if (error) {
      return Fail("could not make the folder " + options.outFolder + ": " + error.message());
    }
  }
  // Frees the strip on every return from here on, including a failed save. With --out the pointer
  // is null and the deleter is not called.
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> stripOwner(strip, SDL_FreeSurface);

  // The bar is redrawn with carriage returns, so it is shown only on a terminal and stays out of
  // redirected output.
  const bool progress = frames > PROGRESS_MIN_FRAMES && isatty(fileno(stderr));
  const SDL_Rect whole = {0, 0, width, height};
  for (int frame = 0; frame < frames; ++frame) {
    // Frame 0 shows the pose that Select left, which already counts as the first update. Advancing
    // before it as well would shift every frame by one update and no longer match the box FitFrame
    // measured.
    if (frame > 0) {
      playhead.Advance();
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    // Each cast keeps the low byte of the shifted value: 0xFF800040 gives red FF, green 80, blue
    // 00 and alpha 40. Mode and colour are set again for each frame because the renderer keeps
    // whatever state the last drawing left.
    SDL_SetRenderDrawColor(
        renderer, static_cast<Uint8>(options.color >> 24), static_cast<Uint8>(options.color >> 16),
        static_cast<Uint8>(options.color >> 8), static_cast<Uint8>(options.color));
    SDL_RenderClear(renderer);
    if (background.texture != nullptr) {
      background.renderTo(&whole, nullptr);
    }
    playhead.player.Draw();
    // SDL may queue drawing commands. The pixels are read straight from the surface below, so the
    // queue has to be carried out first.
    SDL_RenderFlush(renderer);

    if (strip != nullptr) {
      // Cells fill left to right, then down: frame 6 with 4 columns of 256 x 256 goes to column 2,
      // row 1, which is left 512, top 256.
      CopyInto(headless.surface, strip, (frame % columns) * width, (frame / columns) * height);
    } else {
      char name[32];
      snprintf(name, sizeof name, "frame_%04d.png", frame);
      const std::string path = (std::filesystem::path(options.outFolder) / name).string();
      // A failed write stops the run; the frames saved before it stay in the folder.
      if (!SavePng(headless.surface, path, problem)) {
        return Fail(problem);
      }
    }
    if (progress) {
      ShowProgress(frame + 1, frames);
    }
  }
  // The strip is saved once, after the last frame, so a run that stops earlier leaves no strip
  // file.
  if (strip != nullptr && !SavePng(strip, options.strip, problem)) {
    return Fail(problem);
  }
  return EXIT_OK;
}

}  // namespace

CommandJob DeclareRender(CLI::App& command) {
  // The option callbacks hold references into this object and run after this function has
  // returned. The returned job owns a share of it, so the job must be kept alive until parsing is
  // over.
  auto options = std::make_shared<RenderOptions>();
  RenderOptions& o = *options;
  command.footer(
      "Plays one animation headless and writes each update's frame as PNG: frame n is the pose "
      "(n + 1) x 1000/60 ms x the speed into the animation. Without --frames, one play: a looping "
      "animation up to and including the update that wraps to its first key, a play-once one up "
      "to its end. The same command gives the same bytes on every run.");
  AddLoadOptions(command, o.load);
  command.add_option("--anim", o.animation, "the animation to play")->required()->type_name("NAME");
  command
      .add_option_function<std::string>(
          "--sheet",
          [&o](const std::string& prefix) {
            o.sheet = prefix;
            o.sheetGiven = true;
          },
          "section of a combined file: its sheet's base name (needed when several have NAME)")
      ->type_name("PREFIX");
  CLI::Option* frames = AddParsedOption(
      command, "--frames", "N", "a whole number from 1 to " + std::to_string(MAX_FRAMES),
      [&o](const std::string& text) { return ParseInteger(text, 1, MAX_FRAMES, o.frames); },
      "write N frames");
  // The flag's value is not stored: leaving frames at 0 already means one play. It exists so that
  // the choice can be spelled out and clashes with --frames.
  CLI::Option* loop = command.add_flag("--loop", "write one play of the animation (the default)");
  frames->excludes(loop);
  CLI::Option* fit = command.add_flag(
      "--fit", o.fit,
      "size the frame to what the frames rendered cover, the origin included, plus " +
          std::to_string(FIT_MARGIN) +
          " pixels round it (the default without --size and --origin)");
  CLI::Option* size = AddParsedOption(
      command, "--size", "WxH",
      "WxH (whole numbers from 1 to " + std::to_string(MAX_FRAME_SIDE) + ")",
      [&o](const std::string& text) {
        o.sizeGiven = ParseSize(text, MAX_FRAME_SIDE, o.width, o.height);
        return o.sizeGiven;
      },
      "frame size in pixels (with --origin alone, 256x256)");
  CLI::Option* origin = AddParsedOption(
      command, "--origin", "X,Y", "X,Y (whole numbers)",
      [&o](const std::string& text) {
        o.originGiven = ParseIntegerPair(text, o.originX, o.originY);
        return o.originGiven;
      },
      "where the character's origin lands, in pixels from the frame's top-left corner "
      "(default the centre: W/2,H/2)");
  // --fit works out both the size and the origin, so giving either by hand contradicts it.
  fit->excludes(size);
  fit->excludes(origin);
  command.add_flag("--quad", o.quad,
                   "draw parts as corner-distorted quads where the animation allows (default "
                   "rotated rectangles, as players draw)");
  AddParsedOption(
      command, "--threads", "N",
      "a whole number from 1 to " + std::to_string(SpriteDistort::kMostThreads),
      [&o](const std::string& text) {
        return ParseInteger(text, 1, SpriteDistort::kMostThreads, o.threads);
      },
      "threads that fill the quads of --quad, in bands of rows; the frames are the same for "
      "any N (default the machine's cores)");
  command.add_flag("--flip", o.flip, "mirror the character about its origin");
  AddParsedOption(
      command, "--speed", "X", "a number above 0 and at most 1000",
      [&o](const std::string& text) {
        float speed = 0;
        // Parsed into a local so that o.speed changes only once the range holds. The test is
        // written as !(speed > 0) because a NaN fails every comparison and would slip past speed
        // <= 0; infinity is caught by the upper bound.
        if (!ParseReal(text, speed) || !(speed > 0.0f) || speed > 1000.0f) {
          return false;
        }
        o.speed = speed;
        return true;
      },
      "play speed (default 1): each frame is 1000/60 ms x X further into the animation");
  command.add_flag_callback(
      "--game-clock", [&o] { o.exactClock = false; },
      "frames as KivPlayer's clock gives them, the game clock of the demo: it moves on at most "
      "one key per update and drops what a loop's step goes past its end, so above speed 1 the "
      "pose skips keys and parts can fly apart");
  CLI::Option* background =
      command.add_option("--background", o.background, "image stretched over every frame")
          ->type_name("PNG");
  CLI::Option* color = AddParsedOption(
      command, "--color", "RRGGBBAA", "RRGGBBAA or RRGGBB (hexadecimal)",
      [&o](const std::string& text) { return ParseColor(text, o.color); },
      "background colour (default 00000000, transparent)");
  // So under a background image the frame is always cleared to the default transparent black,
  // which shows through where the image is transparent.
  background->excludes(color);
  CLI::Option* out =
      command.add_option("--out", o.outFolder, "write DIR/frame_0000.png, frame_0001.png, ...")
          ->type_name("DIR");
  CLI::Option* strip =
      command.add_option("--strip", o.strip, "write every frame into one image, left to right")
          ->type_name("FILE.png");
  // The parser refuses both together; giving neither is left for RunRender to refuse.
  out->excludes(strip);
  AddParsedOption(
      command, "--columns", "C", "a whole number from 1 to " + std::to_string(MAX_FRAMES),
      [&o](const std::string& text) { return ParseInteger(text, 1, MAX_FRAMES, o.columns); },
      "frames per row of the strip, then the next row (default all in one row)")
      ->needs(strip);
  return [options] { return RunRender(*options); };
}
