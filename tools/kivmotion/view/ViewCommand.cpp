// kivmotion view: a window for animators. It plays any animation of any
// section of a KivMotion file in both drawing forms, steps and scrubs through
// it update by update, shows where parts and pivots are, and reloads the file
// the moment it changes on disk.
//
// Index of this file:
// [SECTION] Constants and options
// [SECTION] Viewer: set-up and shutdown
// [SECTION] Viewer: loading and hot reload
// [SECTION] Viewer: input
// [SECTION] Viewer: the stage
// [SECTION] Viewer: panels
// [SECTION] Viewer: overlays
// [SECTION] The sub-command
//
// The stage is a 1024 x 768 render target, the size of the demo's screen,
// with the character's origin at its centre. It is drawn by the run-time's
// own player exactly as a game draws it, then shown zoomed and panned with
// nearest-neighbour scaling, so that every pixel on screen is one the game
// would draw. The panels are Dear ImGui, drawn through its SDL_Renderer
// backend after the stage.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/ExitGuard.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/model/Lint.h"
#include "tools/kivmotion/stage/FileWatcher.h"
#include "tools/kivmotion/stage/Playhead.h"
#include "tools/kivmotion/stage/PoseOutline.h"
#include "tools/kivmotion/view/ViewerHooks.h"

using namespace kivmotion;

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Constants and options
// ---------------------------------------------------------------------------

constexpr int WINDOW_WIDTH = 1280;
constexpr int WINDOW_HEIGHT = 800;
constexpr int MIN_WINDOW_WIDTH = 900;
constexpr int MIN_WINDOW_HEIGHT = 560;
constexpr int STAGE_WIDTH = 1024;  // pixels of the stage target
constexpr int STAGE_HEIGHT = 768;
const Vector2 STAGE_ORIGIN(STAGE_WIDTH / 2, STAGE_HEIGHT / 2);  // the character's origin
constexpr float BROWSER_WIDTH = 290;                            // window pixels of the left panel
constexpr float INSPECTOR_WIDTH = 340;                          // of the right panel
constexpr float TRANSPORT_HEIGHT = 132;                         // of the bottom panel
constexpr double UPDATE_MS = 1000.0 / 60.0;  // real time between updates while playing
constexpr Uint32 POLL_MS = 200;              // between looks at the watched files
constexpr float MIN_ZOOM = 0.125f;
constexpr float MAX_ZOOM = 32.0f;
constexpr int CHECKER_SIZE = 16;  // stage pixels of a checkerboard square

// Whether SDL's video driver shows windows: the drivers SDL falls back to
// when no display answers show none, and are taken only when SDL_VIDEODRIVER
// names them.
bool ShowsWindows(const char* driver) {
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && *asked != '\0') {
    return true;
  }
  const std::string name = driver != nullptr ? driver : "";
  return name != "offscreen" && name != "dummy" && name != "evdev" && !name.empty();
}

enum class Backdrop { Checkerboard, Colour, Image };

struct Rect {
  ImVec2 min, max;
  bool Contains(ImVec2 p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
  ImVec2 Size() const { return ImVec2(max.x - min.x, max.y - min.y); }
};

// One line of the viewer's report on standard output, at once, for whoever
// reads it while the window is open. Names and messages come from files and
// the command line: they are printed made safe for a terminal.
void PrintLine(const std::string& line) {
  printf("%s\n", PrintableText(line).c_str());
  fflush(stdout);
}

// "kivmotion view: " or "kivmotion edit: ", before every message of the window.
std::string messagePrefix = "kivmotion view: ";

// A problem on standard error, also made safe.
void Complain(const std::string& problem) {
  fprintf(stderr, "%s%s\n", messagePrefix.c_str(), PrintableText(problem).c_str());
}

// ---------------------------------------------------------------------------
// [SECTION] Viewer: set-up and shutdown
// ---------------------------------------------------------------------------

class Viewer {
 public:
  Viewer(const ViewOptions& options, ViewerHooks* hooks) : options(options), hooks(hooks) {}
  ~Viewer() { Close(); }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Opens the window and loads FILE; false, with the reason printed, when
  // either fails.
  bool Open();
  // Shows the window until Escape or a close request.
  void Run();

 private:
  void Close();
  // What the hooks may ask of the stage, made once with the window.
  void MakeScene();
  // What the hooks see of the stage, as it is now.
  ViewerScene& Scene();
  void RequestQuit() { quit = hooks == nullptr || hooks->CloseRequested(Scene()); }

  bool LoadFirst();
  void Reload();
  void WatchFiles();
  void LintLoaded();
  void ChooseAnimation(const std::string& prefix, int32_t number, int frame);

  void HandleEvent(const SDL_Event& event);
  void HandleKey(SDL_Keycode key);
  void SaveStage();
  void CyclePath();

  void DrawStage(bool withGhosts);
  void DrawGhost(int key, SDL_Color tint);
  void ShowStage();

  void Layout();
  void BrowserPanel();
  void TransportPanel();
  void InspectorPanel();
  void PartDetails(int slot);
  void Banner();
  void WarningsLine();

  void Overlays();
  void CentreView(bool resetZoom);
  ImVec2 ToWindow(Vector2 stagePoint) const;
  Vector2 ToStage(ImVec2 windowPoint) const;

  ViewOptions options;
  ViewerHooks* hooks;                  // not owned; null for the viewer alone
  std::unique_ptr<ViewerScene> scene;  // handed to the hooks
  std::string title;                   // without the unsaved mark
  bool titleUnsaved = false;           // the mark shown
  SDL_Window* window = nullptr;
  SDL_Renderer* windowRenderer = nullptr;
  SDL_PixelFormat* ownFormat = nullptr;
  bool imguiStarted = false;
  bool quit = false;

  std::unique_ptr<KivMotion> motion;
  std::vector<MotionSection> sections;
  SpriteDistort distort;
  Playhead playhead;
  Texture stage;
  Texture ghost;
  Texture backgroundImage;
  std::vector<SDL_Rect> checkerSquares;

  FileWatcher watcher;
  Uint32 lastPoll = 0;
  std::string banner;                 // why the last reload failed; empty when it did not
  std::vector<LintWarning> warnings;  // of the version on the stage

  bool playing = true;
  double updateDue = 0;  // ms of real time owed to updates
  Uint64 lastTick = 0;

  Rect stageRect;
  float zoom = 1.0f;
  ImVec2 pan;                   // window pixels from the stage rectangle's corner to the stage's
  bool centreNeeded = true;     // C: zoom 1, the first pose in the middle
  bool recentreNeeded = false;  // a new window size: the same, keeping the zoom
  bool dragging = false;
  bool dragMoved = false;
  float floorY = 0;  // stage y of the lowest point of the first key's pose

  bool showOutlines = true;
  bool showPivots = true;
  bool showNames = true;
  bool showOrder = false;
  bool showOnion = false;
  Backdrop backdrop = Backdrop::Checkerboard;
  ImVec4 backdropColour = ImVec4(0.35f, 0.38f, 0.42f, 1.0f);

  std::vector<PartOutline> outlines;  // of the pose on the stage
  int hoveredSlot = -1;               // under the mouse
  int chosenSlot = -1;                // clicked or chosen in the list
};

bool Viewer::Open() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fprintf(stderr, "%sno display: %s\n", messagePrefix.c_str(), SDL_GetError());
    return false;
  }
  if (!ShowsWindows(SDL_GetCurrentVideoDriver())) {
    // SDL falls back to these when no display answers; the viewer would
    // then run for ever with nothing on screen.
    const char* display = getenv("DISPLAY");
    fprintf(stderr,
            "%sno display: none answered (DISPLAY is %s); set DISPLAY, or "
            "SDL_VIDEODRIVER=%s to run without a window\n",
            messagePrefix.c_str(), display != nullptr && *display != '\0' ? display : "unset",
            SDL_GetCurrentVideoDriver());
    return false;
  }
  MakeScene();
  title = "kivmotion " + options.command + " - " + options.load.file;
  // Hidden until the file has loaded, so that a bad file shows no window.
  window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                            WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    fprintf(stderr, "%sno window: %s\n", messagePrefix.c_str(), SDL_GetError());
    return false;
  }
  // Room for the three panels and some stage.
  SDL_SetWindowMinimumSize(window, MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
  windowRenderer = SDL_CreateRenderer(
      window, -1,
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (windowRenderer == nullptr) {
    windowRenderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
  }
  if (windowRenderer == nullptr) {
    fprintf(stderr, "%sno renderer: %s\n", messagePrefix.c_str(), SDL_GetError());
    return false;
  }
  renderer = windowRenderer;
  if (pixelFormat == nullptr) {
    ownFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
    pixelFormat = ownFormat;
  }
  if (!stage.createBlank(STAGE_WIDTH, STAGE_HEIGHT, SDL_TEXTUREACCESS_TARGET) ||
      !ghost.createBlank(STAGE_WIDTH, STAGE_HEIGHT, SDL_TEXTUREACCESS_TARGET)) {
    fprintf(stderr, "%sno stage: %s\n", messagePrefix.c_str(), SDL_GetError());
    return false;
  }
  SDL_SetTextureScaleMode(stage.texture, SDL_ScaleModeNearest);
  distort.Init(STAGE_WIDTH, STAGE_HEIGHT, nullptr);
  for (int y = 0; y < STAGE_HEIGHT; y += CHECKER_SIZE) {
    for (int x = (y / CHECKER_SIZE) % 2 * CHECKER_SIZE; x < STAGE_WIDTH; x += 2 * CHECKER_SIZE) {
      checkerSquares.push_back({x, y, CHECKER_SIZE, CHECKER_SIZE});
    }
  }
  if (!options.background.empty()) {
    if (!backgroundImage.loadFromFile(options.background)) {
      Complain("the background image " + options.background + " did not load");
      return false;
    }
    backdrop = Backdrop::Image;
  }
  if (!LoadFirst()) {
    return false;
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing written to the working directory
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(windowRenderer);
  imguiStarted = true;

  SDL_ShowWindow(window);
  lastTick = SDL_GetPerformanceCounter();
  return true;
}

void Viewer::Close() {
  if (imguiStarted) {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    imguiStarted = false;
  }
  // Every texture goes before its renderer.
  playhead = Playhead();
  motion.reset();
  stage.free();
  ghost.free();
  backgroundImage.free();
  distort.Free();
  if (windowRenderer != nullptr) {
    if (renderer == windowRenderer) {
      renderer = nullptr;
    }
    SDL_DestroyRenderer(windowRenderer);
    windowRenderer = nullptr;
  }
  if (ownFormat != nullptr) {
    if (pixelFormat == ownFormat) {
      pixelFormat = nullptr;
    }
    SDL_FreeFormat(ownFormat);
    ownFormat = nullptr;
  }
  if (window != nullptr) {
    SDL_DestroyWindow(window);
    window = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void Viewer::Run() {
  while (!quit) {
    const Uint64 frameStart = SDL_GetPerformanceCounter();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      HandleEvent(event);
    }

    if (SDL_GetTicks() - lastPoll >= POLL_MS) {
      lastPoll = SDL_GetTicks();
      if (watcher.Poll() && (hooks == nullptr || hooks->FileChanged(Scene()))) {
        Reload();
      }
    }

    const Uint64 now = SDL_GetPerformanceCounter();
    const double elapsed = static_cast<double>(now - lastTick) * 1000.0 /
                           static_cast<double>(SDL_GetPerformanceFrequency());
    lastTick = now;
    if (playing && playhead.selected()) {
      // A slow frame catches up a few updates, not a backlog.
      updateDue = std::min(updateDue + elapsed, 4 * UPDATE_MS);
      while (updateDue >= UPDATE_MS) {
        updateDue -= UPDATE_MS;
        playhead.Advance();
      }
      if (playhead.atEnd()) {
        playing = false;
      }
    } else {
      updateDue = 0;
    }

    DrawStage(true);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    if (SDL_GetMouseFocus() == window) {
      // The platform backend reads the pointer from the desktop's global
      // state, which some X servers (Xvfb driven by XTEST) do not keep up to
      // date; the window's own motion events are always right.
      int x = 0;
      int y = 0;
      SDL_GetMouseState(&x, &y);
      ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    ImGui::NewFrame();
    Layout();
    Overlays();
    BrowserPanel();
    TransportPanel();
    InspectorPanel();
    Banner();
    if (hooks != nullptr) {
      hooks->Frame(Scene());
      if (hooks->Unsaved() != titleUnsaved) {
        titleUnsaved = !titleUnsaved;
        SDL_SetWindowTitle(window, (title + (titleUnsaved ? " *" : "")).c_str());
      }
    }
    ImGui::Render();

    SDL_SetRenderDrawColor(windowRenderer, 24, 26, 30, 255);
    SDL_RenderClear(windowRenderer);
    ShowStage();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(windowRenderer);

    // Without a synchronised present, about 60 frames a second.
    const double spent = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) * 1000.0 /
                         static_cast<double>(SDL_GetPerformanceFrequency());
    if (spent < 15.0) {
      SDL_Delay(static_cast<Uint32>(15.0 - spent));
    }
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Viewer: loading and hot reload
// ---------------------------------------------------------------------------

bool Viewer::LoadFirst() {
  motion = std::make_unique<KivMotion>();
  std::string problem;
  if (!LoadMotion(*motion, options.load, problem, false)) {
    Complain(problem);
    return false;
  }
  sections = FindSections(*motion);
  // The animation's true times at any speed; the game clock is a box away.
  playhead.SetExactClock(true);
  playhead.Bind(motion.get(), &distort, STAGE_ORIGIN);
  if (!sections.empty()) {
    ChooseAnimation(sections[0].prefix, sections[0].animations[0], 0);
  }
  WatchFiles();
  LintLoaded();
  if (hooks != nullptr) {
    hooks->Loaded(Scene());
  }
  return true;
}

// What `kivmotion info` warns about in the version that just loaded: printed
// as info prints it, and counted under the stage.
void Viewer::LintLoaded() {
  warnings = LintMotion(*motion, options.load.file);
  for (const LintWarning& warning : warnings) {
    PrintLine(options.load.file + ":" + std::to_string(warning.line) +
              ": warning: " + warning.message);
  }
}

void Viewer::WatchFiles() {
  std::vector<std::string> files = {options.load.file};
  if (!motion->sheetFile.empty()) {
    files.push_back(motion->sheetFile);
  }
  watcher.Watch(files);
}

void Viewer::ChooseAnimation(const std::string& prefix, int32_t number, int frame) {
  playhead.Select(prefix, number, frame);
  const std::vector<PartOutline> rest = OutlinePose(playhead.PoseAtKey(0), 0.0f);
  floorY = rest.empty() ? STAGE_ORIGIN.y : rest.front().corners[0].y;
  for (const PartOutline& outline : rest) {
    for (const Vector2& corner : outline.corners) {
      floorY = std::max(floorY, corner.y);
    }
  }
  chosenSlot = std::min(chosenSlot, playhead.player.slotCount - 1);
}

void Viewer::Reload() {
  // Two sheets near the size limit do not fit the load budget side by side
  // (each is held three times over on an accelerated renderer), so a large
  // old sheet goes before the new one is read, and is read again should the
  // reload fail. Every draw takes the sheet afresh, so none sees it go.
  const bool largeSheet =
      int64_t{motion->sheet.getWidth()} * motion->sheet.getHeight() > MAX_IMAGE_PIXELS / 4;
  if (largeSheet) {
    motion->sheet.free();
  }
  auto fresh = std::make_unique<KivMotion>();
  std::string problem;
  if (!LoadMotion(*fresh, options.load, problem, false)) {
    if (largeSheet) {
      RuntimeLogRedirect quiet(nullptr);
      motion->sheet.loadFromFile(motion->sheetFile);
    }
    banner = problem;
    PrintLine("reload failed: " + problem);
    // The broken file is what is watched now: its next change tries again.
    WatchFiles();
    return;
  }
  // Keep the section, the animation and the clock where they still exist.
  const std::string prefix = playhead.prefix();
  const std::string name =
      playhead.selected() ? motion->animations[static_cast<size_t>(playhead.animationNumber())].name
                          : std::string();
  const int frame = playhead.frame();

  playhead.Bind(fresh.get(), &distort, STAGE_ORIGIN);
  motion.swap(fresh);  // the old model goes at the end of this scope
  sections = FindSections(*motion);
  banner.clear();
  const MotionSection* section = nullptr;
  for (const MotionSection& candidate : sections) {
    section = candidate.prefix == prefix ? &candidate : section;
  }
  if (section == nullptr && !sections.empty()) {
    section = &sections[0];
  }
  if (section != nullptr) {
    int32_t number = section->animations[0];
    for (int32_t candidate : section->animations) {
      if (motion->animations[static_cast<size_t>(candidate)].name == name) {
        number = candidate;
        break;
      }
    }
    ChooseAnimation(section->prefix, number, frame);
  }
  PrintLine("reloaded " + options.load.file);
  WatchFiles();
  LintLoaded();
  if (hooks != nullptr) {
    hooks->Loaded(Scene());
  }
}

ViewerScene& Viewer::Scene() {
  ViewerScene& s = *scene;
  s.motion = motion.get();
  s.playhead = &playhead;
  s.outlines = &outlines;
  s.hoveredSlot = hoveredSlot;
  s.chosenSlot = &chosenSlot;
  s.playing = &playing;
  s.stageMin = stageRect.min;
  s.stageMax = stageRect.max;
  s.origin = STAGE_ORIGIN;
  return s;
}

void Viewer::MakeScene() {
  scene = std::make_unique<ViewerScene>();
  ViewerScene& s = *scene;
  s.toWindow = [this](Vector2 p) { return ToWindow(p); };
  s.toStage = [this](ImVec2 p) { return ToStage(p); };
  s.modelChanged = [this](int32_t number) {
    sections = FindSections(*motion);
    const int frame = playhead.frame();
    // Bound again: an edit can add parts and animations the player has no
    // room or drawing form for yet.
    playhead.Bind(motion.get(), &distort, STAGE_ORIGIN);
    for (const MotionSection& section : sections) {
      for (int32_t candidate : section.animations) {
        if (candidate == number) {
          ChooseAnimation(section.prefix, number, frame);
          return;
        }
      }
    }
  };
  s.replaceModel = [this](const std::string& path, std::string& problem) {
    ViewOptions from = options;
    from.load.file = path;
    auto fresh = std::make_unique<KivMotion>();
    if (!LoadMotion(*fresh, from.load, problem, false)) {
      return false;
    }
    const int32_t number = playhead.selected() ? playhead.animationNumber() : 0;
    playhead.Bind(fresh.get(), &distort, STAGE_ORIGIN);
    motion.swap(fresh);
    sections = FindSections(*motion);
    if (!sections.empty()) {
      ChooseAnimation(sections[0].prefix, sections[0].animations[0], 0);
      scene->modelChanged(std::min(number, motion->total_animations - 1));
    }
    hooks->Loaded(Scene());
    return true;
  };
  s.rewatch = [this] { WatchFiles(); };
  s.print = [](const std::string& line) { PrintLine(line); };
}

// ---------------------------------------------------------------------------
// [SECTION] Viewer: input
// ---------------------------------------------------------------------------

void Viewer::HandleEvent(const SDL_Event& event) {
  ImGui_ImplSDL2_ProcessEvent(&event);
  if (hooks != nullptr && hooks->Event(Scene(), event)) {
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  switch (event.type) {
    case SDL_QUIT:
      RequestQuit();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE &&
          event.window.windowID == SDL_GetWindowID(window)) {
        RequestQuit();
      }
      // The stage's rectangle follows the window: the pose is put back in
      // its middle, at the zoom the user chose, rather than left where the
      // old size had it (behind the inspector at the smallest window).
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
          event.window.windowID == SDL_GetWindowID(window)) {
        recentreNeeded = true;
      }
      break;
    case SDL_KEYDOWN: {
      // Held, the arrows step on; every other key acts once per press.
      const SDL_Keycode key = event.key.keysym.sym;
      const bool repeats = key == SDLK_LEFT || key == SDLK_RIGHT;
      if (!io.WantTextInput && (event.key.repeat == 0 || repeats)) {
        HandleKey(key);
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      int x = 0;
      int y = 0;
      SDL_GetMouseState(&x, &y);
      const ImVec2 mouse(static_cast<float>(x), static_cast<float>(y));
      if (!io.WantCaptureMouse && stageRect.Contains(mouse) && event.wheel.y != 0) {
        // Zoom about the point under the mouse.
        const Vector2 fixed = ToStage(mouse);
        zoom = std::clamp(zoom * std::pow(1.25f, static_cast<float>(event.wheel.y)), MIN_ZOOM,
                          MAX_ZOOM);
        pan = ImVec2(mouse.x - stageRect.min.x - fixed.x * zoom,
                     mouse.y - stageRect.min.y - fixed.y * zoom);
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN: {
      const ImVec2 mouse(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      if (!io.WantCaptureMouse && stageRect.Contains(mouse)) {
        dragging = true;
        dragMoved = false;
      }
      break;
    }
    case SDL_MOUSEMOTION:
      if (dragging) {
        pan.x += static_cast<float>(event.motion.xrel);
        pan.y += static_cast<float>(event.motion.yrel);
        dragMoved = dragMoved || event.motion.xrel != 0 || event.motion.yrel != 0;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (dragging && !dragMoved) {
        chosenSlot = hoveredSlot;  // a click chooses the part for the inspector
      }
      dragging = false;
      break;
    default:
      break;
  }
}

void Viewer::HandleKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
      RequestQuit();
      break;
    case SDLK_SPACE:
      if (!playing && playhead.atEnd()) {
        playhead.Seek(0);
      }
      playing = !playing;
      break;
    case SDLK_RIGHT:
      playing = false;
      playhead.StepForward();
      break;
    case SDLK_LEFT:
      playing = false;
      playhead.StepBack();
      break;
    case SDLK_HOME:
      playhead.Seek(0);
      break;
    case SDLK_f:
      playhead.SetFlip(!playhead.flip());
      break;
    case SDLK_TAB:
      playhead.SetQuads(!playhead.quads());
      break;
    case SDLK_s:
      SaveStage();
      break;
    case SDLK_g:
      CyclePath();
      break;
    case SDLK_c:
      centreNeeded = true;
      break;
    case SDLK_o:
      showOnion = !showOnion;
      break;
    default:
      break;
  }
}

// How quads reach the stage: filled in software, sent to the renderer as
// triangles, or whichever suits the renderer; from the next frame on.
void Viewer::CyclePath() {
  const SpriteDistort::Path path = distort.GetPath();
  distort.SetPath(path == SpriteDistort::Path::Software   ? SpriteDistort::Path::Geometry
                  : path == SpriteDistort::Path::Geometry ? SpriteDistort::Path::Auto
                                                          : SpriteDistort::Path::Software);
}

// The stage as the game draws it, without overlays or onion skin, into
// "<FILE base>-<section>-<animation>-<frame>.png" in the working directory
// (no section in a single file), numbered on rather than replace a picture.
void Viewer::SaveStage() {
  SDL_Surface* shot =
      SDL_CreateRGBSurfaceWithFormat(0, STAGE_WIDTH, STAGE_HEIGHT, 32, SDL_PIXELFORMAT_RGBA8888);
  if (shot == nullptr) {
    fprintf(stderr, "%sno surface for the picture: %s\n", messagePrefix.c_str(), SDL_GetError());
    return;
  }
  // Drawn afresh: the keys handled since the last frame may have moved the
  // pose, and the picture holds no ghosts.
  DrawStage(false);
  stage.setAsRenderTarget();
  const int read = SDL_RenderReadPixels(windowRenderer, nullptr, SDL_PIXELFORMAT_RGBA8888,
                                        shot->pixels, shot->pitch);
  SDL_SetRenderTarget(windowRenderer, nullptr);
  // The names come from the file: made safe, the picture lands in the
  // working directory whatever they hold.
  std::string stem = FileNamePart(std::filesystem::path(options.load.file).stem().string());
  if (playhead.selected()) {
    if (!playhead.prefix().empty()) {
      stem += "-" + FileNamePart(playhead.prefix());
    }
    char frame[16];
    snprintf(frame, sizeof frame, "-%04d", playhead.frame());
    stem += "-" +
            FileNamePart(motion->animations[static_cast<size_t>(playhead.animationNumber())].name) +
            frame;
  }
  std::string name;
  std::string problem;
  if (read != 0) {
    fprintf(stderr, "%scould not read the stage: %s\n", messagePrefix.c_str(), SDL_GetError());
  } else if (!SaveNewPng(shot, stem, name, problem)) {
    Complain(problem);
  } else {
    PrintLine("saved " + name);
  }
  SDL_FreeSurface(shot);
}

// ---------------------------------------------------------------------------
// [SECTION] Viewer: the stage
// ---------------------------------------------------------------------------

// The backdrop and the pose; with the onion skin on and withGhosts, the two
// keys' poses behind it.
void Viewer::DrawStage(bool withGhosts) {
  stage.setAsRenderTarget();
  SDL_SetRenderDrawBlendMode(windowRenderer, SDL_BLENDMODE_NONE);
  if (backdrop == Backdrop::Colour) {
    SDL_SetRenderDrawColor(windowRenderer, static_cast<Uint8>(backdropColour.x * 255),
                           static_cast<Uint8>(backdropColour.y * 255),
                           static_cast<Uint8>(backdropColour.z * 255), 255);
    SDL_RenderClear(windowRenderer);
  } else if (backdrop == Backdrop::Image && backgroundImage.texture != nullptr) {
    SDL_SetRenderDrawColor(windowRenderer, 0, 0, 0, 255);
    SDL_RenderClear(windowRenderer);
    const SDL_Rect whole = {0, 0, STAGE_WIDTH, STAGE_HEIGHT};
    backgroundImage.renderTo(&whole, nullptr);
  } else {
    SDL_SetRenderDrawColor(windowRenderer, 150, 150, 150, 255);
    SDL_RenderClear(windowRenderer);
    SDL_SetRenderDrawColor(windowRenderer, 110, 110, 110, 255);
    SDL_RenderFillRects(windowRenderer, checkerSquares.data(),
                        static_cast<int>(checkerSquares.size()));
  }
  if (playhead.selected()) {
    if (showOnion && withGhosts) {
      DrawGhost(playhead.player.key1, SDL_Color{255, 110, 110, 110});
      if (playhead.player.key2 != playhead.player.key1) {
        DrawGhost(playhead.player.key2, SDL_Color{110, 170, 255, 110});
      }
    }
    playhead.player.Draw();
  }
  SDL_SetRenderTarget(windowRenderer, nullptr);
}

// One key's pose, tinted and faint, behind the pose shown.
void Viewer::DrawGhost(int key, SDL_Color tint) {
  KivPlayer pose = playhead.PoseAtKey(key);
  ghost.setAsRenderTarget();
  SDL_SetRenderDrawColor(windowRenderer, 0, 0, 0, 0);
  SDL_RenderClear(windowRenderer);
  pose.Draw();
  stage.setAsRenderTarget();
  ghost.setColor(tint.r, tint.g, tint.b);
  ghost.setAlpha(tint.a);
  const SDL_Rect whole = {0, 0, STAGE_WIDTH, STAGE_HEIGHT};
  ghost.renderTo(&whole, nullptr);
}

void Viewer::ShowStage() {
  const SDL_Rect clip = {static_cast<int>(stageRect.min.x), static_cast<int>(stageRect.min.y),
                         static_cast<int>(stageRect.Size().x),
                         static_cast<int>(stageRect.Size().y)};
  SDL_RenderSetClipRect(windowRenderer, &clip);
  const SDL_FRect shown = {stageRect.min.x + pan.x, stageRect.min.y + pan.y, STAGE_WIDTH * zoom,
                           STAGE_HEIGHT * zoom};
  SDL_RenderCopyF(windowRenderer, stage.texture, nullptr, &shown);
  SDL_RenderSetClipRect(windowRenderer, nullptr);
}

ImVec2 Viewer::ToWindow(Vector2 p) const {
  return ImVec2(stageRect.min.x + pan.x + p.x * zoom, stageRect.min.y + pan.y + p.y * zoom);
}

Vector2 Viewer::ToStage(ImVec2 p) const {
  return Vector2((p.x - stageRect.min.x - pan.x) / zoom, (p.y - stageRect.min.y - pan.y) / zoom);
}

// The first key's pose in the middle of the stage rectangle, at zoom 1 when
// asked.
void Viewer::CentreView(bool resetZoom) {
  if (resetZoom) {
    zoom = 1.0f;
  }
  Vector2 low = STAGE_ORIGIN;
  Vector2 high = STAGE_ORIGIN;
  for (const PartOutline& outline : OutlinePose(playhead.PoseAtKey(0), 0.0f)) {
    for (const Vector2& corner : outline.corners) {
      low = Vector2(std::min(low.x, corner.x), std::min(low.y, corner.y));
      high = Vector2(std::max(high.x, corner.x), std::max(high.y, corner.y));
    }
  }
  const Vector2 middle = (low + high) * 0.5f;
  pan = ImVec2(stageRect.Size().x / 2 - middle.x * zoom, stageRect.Size().y / 2 - middle.y * zoom);
}

// ---------------------------------------------------------------------------
// [SECTION] Viewer: panels
// ---------------------------------------------------------------------------

constexpr ImGuiWindowFlags PANEL_FLAGS =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;

void Viewer::Layout() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float right = std::max(BROWSER_WIDTH + 1, size.x - INSPECTOR_WIDTH);
  const float bottom = std::max(1.0f, size.y - TRANSPORT_HEIGHT);
  stageRect = {ImVec2(BROWSER_WIDTH, 0), ImVec2(right, bottom)};
  if (centreNeeded || recentreNeeded) {
    CentreView(centreNeeded);
    centreNeeded = false;
    recentreNeeded = false;
  }
}

void Viewer::BrowserPanel() {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(BROWSER_WIDTH, stageRect.max.y));
  ImGui::Begin("Animations", nullptr, PANEL_FLAGS);
  ImGui::TextWrapped("%s", options.load.file.c_str());
  ImGui::TextWrapped("sheet %s", motion->sheetFile.c_str());
  ImGui::TextDisabled("%d x %d pixels", motion->sheet.getWidth(), motion->sheet.getHeight());
  ImGui::Separator();
  if (sections.empty()) {
    ImGui::TextDisabled("no animations");
  }
  for (const MotionSection& section : sections) {
    const std::string label =
        section.prefix.empty() ? std::string("(single file)") : section.prefix;
    if (!ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
      continue;
    }
    if (ImGui::BeginTable(label.c_str(), 4, ImGuiTableFlags_SizingFixedFit)) {
      for (int32_t number : section.animations) {
        const KivAnimation& animation = motion->animations[static_cast<size_t>(number)];
        ImGui::PushID(number);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        const bool current = playhead.animationNumber() == number;
        if (ImGui::Selectable(animation.name.c_str(), current,
                              ImGuiSelectableFlags_SpanAllColumns)) {
          ChooseAnimation(section.prefix, number, 0);
          playing = true;
        }
        ImGui::TableNextColumn();
        ImGui::Text("%d keys", animation.keyCount);
        ImGui::TableNextColumn();
        ImGui::Text("%d ms", AnimationDuration(animation));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(animation.looping ? "loops" : "once");
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::TreePop();
  }
  ImGui::End();
}

void Viewer::TransportPanel() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, stageRect.max.y));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y - stageRect.max.y));
  ImGui::Begin("Transport", nullptr, PANEL_FLAGS);
  if (ImGui::Button("Restart")) {
    playhead.Seek(0);
  }
  ImGui::SameLine();
  if (ImGui::ArrowButton("back", ImGuiDir_Left)) {
    playing = false;
    playhead.StepBack();
  }
  ImGui::SameLine();
  if (ImGui::Button(playing ? "Pause" : "Play", ImVec2(60, 0))) {
    HandleKey(SDLK_SPACE);
  }
  ImGui::SameLine();
  if (ImGui::ArrowButton("on", ImGuiDir_Right)) {
    playing = false;
    playhead.StepForward();
  }
  ImGui::SameLine();
  bool flip = playhead.flip();
  if (ImGui::Checkbox("Mirror", &flip)) {
    playhead.SetFlip(flip);
  }
  ImGui::SameLine();
  if (ImGui::RadioButton("Rectangles", !playhead.quads())) {
    playhead.SetQuads(false);
  }
  ImGui::SameLine();
  if (ImGui::RadioButton("Quads", playhead.quads())) {
    playhead.SetQuads(true);
  }
  ImGui::SameLine();
  std::string path = std::string("path: ") + SpriteDistort::PathName(distort.GetPath());
  if (distort.GetPath() == SpriteDistort::Path::Auto) {
    path += std::string(" (") + SpriteDistort::PathName(distort.PathFor(&motion->sheet)) + ")";
  }
  if (ImGui::Button(path.c_str())) {
    CyclePath();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(200);
  float speed = playhead.speed();
  if (ImGui::SliderFloat("speed", &speed, 0.05f, 4.0f, "%.2f", ImGuiSliderFlags_Logarithmic) &&
      speed > 0.0f) {
    playhead.SetSpeed(speed);
  }
  ImGui::SameLine();
  bool gameClock = !playhead.exactClock();
  if (ImGui::Checkbox("game clock", &gameClock)) {
    playhead.SetExactClock(!gameClock);
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Off: every frame at the animation's true time at this speed, as an Actor plays it.\n"
        "On: the game clock of KivPlayer, which moves on at most one key per update.");
  }
  if (playhead.speed() > 1.0f && !playhead.exactClock()) {
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f), "above 1, keys can be skipped");
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip(
          "The player moves on at most one key per update: where an update passes more than\n"
          "one key, the pose skips them and parts can fly apart. What a game shows at this\n"
          "speed, not the animation as drawn.");
    }
  }

  // The timeline: dragging replays to the frame; ticks mark where keys start.
  int frame = playhead.frame();
  ImGui::SetNextItemWidth(-1);
  if (ImGui::SliderInt("##frame", &frame, 0, std::max(playhead.lastFrame(), 0), "frame %d") &&
      playhead.selected()) {
    playing = false;
    playhead.Seek(frame);
  }
  const ImVec2 low = ImGui::GetItemRectMin();
  const ImVec2 high = ImGui::GetItemRectMax();
  const float grab = ImGui::GetStyle().GrabMinSize / 2 + ImGui::GetStyle().FramePadding.x / 2;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const int last = std::max(playhead.lastFrame(), 1);
  for (int start : playhead.keyFrames()) {
    if (start >= 0) {
      const float x = low.x + grab + (high.x - low.x - 2 * grab) * start / last;
      draw->AddLine(ImVec2(x, low.y), ImVec2(x, low.y + 5), IM_COL32(255, 210, 80, 255), 2);
      draw->AddLine(ImVec2(x, high.y - 5), ImVec2(x, high.y), IM_COL32(255, 210, 80, 255), 2);
    }
  }

  if (playhead.selected()) {
    ImGui::TextUnformatted(playhead.Status().c_str());
  }
  WarningsLine();
  ImGui::TextDisabled(
      "Space play/pause   Left/Right step   Home restart   F mirror   Tab rectangles/quads   "
      "G quad path   O onion skin   S save PNG   C centre   wheel zoom   drag pan   Esc quit");
  ImGui::End();
}

void Viewer::InspectorPanel() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(stageRect.max.x, 0));
  ImGui::SetNextWindowSize(ImVec2(size.x - stageRect.max.x, stageRect.max.y));
  ImGui::Begin("Inspector", nullptr, PANEL_FLAGS);
  if (ImGui::CollapsingHeader("Overlays", ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::Checkbox("outlines", &showOutlines);
    ImGui::SameLine();
    ImGui::Checkbox("pivots", &showPivots);
    ImGui::SameLine();
    ImGui::Checkbox("names", &showNames);
    ImGui::Checkbox("draw order", &showOrder);
    ImGui::SameLine();
    ImGui::Checkbox("onion skin", &showOnion);
  }
  if (ImGui::CollapsingHeader("Stage")) {
    int mode = static_cast<int>(backdrop);
    ImGui::RadioButton("checkerboard", &mode, 0);
    ImGui::SameLine();
    ImGui::RadioButton("colour", &mode, 1);
    if (backgroundImage.texture != nullptr) {
      ImGui::SameLine();
      ImGui::RadioButton("image", &mode, 2);
    }
    backdrop = static_cast<Backdrop>(mode);
    ImGui::ColorEdit3("colour##backdrop", &backdropColour.x);
    ImGui::SliderFloat("zoom", &zoom, MIN_ZOOM, MAX_ZOOM, "%.3f", ImGuiSliderFlags_Logarithmic);
  }
  if (hooks != nullptr) {
    hooks->Inspector(Scene());
  }
  if (playhead.selected() && ImGui::CollapsingHeader("Parts", ImGuiTreeNodeFlags_DefaultOpen)) {
    const KivPlayer& player = playhead.player;
    const KivAnimation& animation =
        motion->animations[static_cast<size_t>(playhead.animationNumber())];
    ImGui::BeginChild("groups", ImVec2(0, 120), true);
    for (int slot = 0; slot < player.slotCount; ++slot) {
      const Key& key = animation.keys[static_cast<size_t>(slot)][static_cast<size_t>(player.key1)];
      const SpritePart& part = motion->parts[static_cast<size_t>(key.part)];
      const std::string label = std::to_string(slot) + "  " + part.name;
      if (ImGui::Selectable(label.c_str(), chosenSlot == slot)) {
        chosenSlot = slot;
      }
    }
    ImGui::EndChild();
    // The rest of the panel, scrolled on its own: at the smallest window the
    // details are taller than the room left.
    ImGui::BeginChild("details", ImVec2(0, 0), false);
    const int shown = hoveredSlot >= 0 ? hoveredSlot : chosenSlot;
    if (shown >= 0 && shown < player.slotCount) {
      PartDetails(shown);
    } else {
      ImGui::TextDisabled("point at a part or choose one");
    }
    ImGui::EndChild();
  }
  ImGui::End();
}

std::string PairText(Vector2 v) { return FloatText(v.x) + ", " + FloatText(v.y); }

// The two keys the pose lies between, side by side.
void KeyTable(const Key& k1, int time1, const Key& k2, int time2) {
  if (!ImGui::BeginTable("keys", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
    return;
  }
  ImGui::TableSetupColumn("");
  ImGui::TableSetupColumn("key 1");
  ImGui::TableSetupColumn("key 2");
  ImGui::TableHeadersRow();
  const auto row = [](const char* name, const std::string& a, const std::string& b) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextDisabled("%s", name);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(a.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(b.c_str());
  };
  row("time ms", std::to_string(time1), std::to_string(time2));
  row("part", std::to_string(k1.part), std::to_string(k2.part));
  row("order", std::to_string(k1.order), std::to_string(k2.order));
  row("active", k1.active ? "yes" : "no", k2.active ? "yes" : "no");
  row("scale", PairText(k1.scale), PairText(k2.scale));
  row("rotation", FloatText(k1.rotation), FloatText(k2.rotation));
  row("position", PairText(k1.position), PairText(k2.position));
  row("alpha", FloatText(k1.alpha), FloatText(k2.alpha));
  static const char* const OFFSET_NAMES[4] = {"offset 1", "offset 2", "offset 3", "offset 4"};
  for (int j = 0; j < 4; ++j) {
    row(OFFSET_NAMES[j], PairText(k1.vertexOffsets[j]), PairText(k2.vertexOffsets[j]));
  }
  ImGui::EndTable();
}

void Viewer::PartDetails(int slot) {
  const KivPlayer& player = playhead.player;
  const KivAnimation& animation =
      motion->animations[static_cast<size_t>(playhead.animationNumber())];
  const auto& track = animation.keys[static_cast<size_t>(slot)];
  const Key& k1 = track[static_cast<size_t>(player.key1)];
  const Key& k2 = track[static_cast<size_t>(player.key2)];
  const SpritePart& part = motion->parts[static_cast<size_t>(k1.part)];
  const Final& final = player.finals[static_cast<size_t>(slot)];
  ImGui::Separator();
  // "group" is the key's row, as info --keys calls it; "part" the file-wide
  // part number, as info lists the parts.
  ImGui::Text("\"%s\", group %d, part %d", part.name.c_str(), slot, k1.part);
  ImGui::Text("sheet rect %d, %d, %d x %d", part.rect.x, part.rect.y, part.rect.w, part.rect.h);
  ImGui::Text("pivot %s   size %s", PairText(part.pivot).c_str(), PairText(part.size).c_str());
  if (player.finished) {
    ImGui::TextUnformatted("pose at the end, the last key's:");
  } else {
    ImGui::Text("pose at t %.4f:", playhead.fraction());
  }
  if (final.hidden) {
    ImGui::TextDisabled("  hidden");
  } else if (final.simpleDraw || static_cast<double>(final.alpha) <= 0.88) {
    ImGui::Text("  rectangle, alpha %s", FloatText(final.alpha).c_str());
    ImGui::Text("  top-left %s", PairText(final.position).c_str());
    ImGui::Text("  scale %s", PairText(final.scale).c_str());
    ImGui::Text("  rotation %s about %s", FloatText(final.rotation).c_str(),
                PairText(final.center).c_str());
  } else {
    ImGui::Text("  quad, alpha %s", FloatText(final.alpha).c_str());
    for (int j = 0; j < 4; ++j) {
      ImGui::Text("  corner %d  %s", j + 1, PairText(final.corners[j]).c_str());
    }
  }
  if (ImGui::TreeNodeEx("the two keys", ImGuiTreeNodeFlags_DefaultOpen)) {
    KeyTable(k1, animation.keyTimes[static_cast<size_t>(player.key1)], k2,
             animation.keyTimes[static_cast<size_t>(player.key2)]);
    ImGui::TreePop();
  }
}

// How many warnings the file on the stage has; pointed at, the list.
void Viewer::WarningsLine() {
  if (warnings.empty()) {
    ImGui::TextDisabled("no warnings");
    return;
  }
  const LintWarning& first = warnings.front();
  ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f), "%zu warning%s: line %lld: %s",
                     warnings.size(), warnings.size() == 1 ? "" : "s",
                     static_cast<long long>(first.line), first.message.c_str());
  if (ImGui::IsItemHovered()) {
    constexpr size_t LISTED = 40;
    ImGui::BeginTooltip();
    for (size_t n = 0; n < std::min(warnings.size(), LISTED); ++n) {
      ImGui::Text("line %lld: %s", static_cast<long long>(warnings[n].line),
                  warnings[n].message.c_str());
    }
    if (warnings.size() > LISTED) {
      ImGui::TextDisabled("... and %zu more (kivmotion info lists them all)",
                          warnings.size() - LISTED);
    }
    ImGui::EndTooltip();
  }
}

void Viewer::Banner() {
  if (banner.empty()) {
    return;
  }
  ImGui::SetNextWindowPos(ImVec2(stageRect.min.x + 8, stageRect.min.y + 8));
  ImGui::SetNextWindowSize(ImVec2(stageRect.Size().x - 16, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(170, 25, 25, 235));
  ImGui::Begin("##reload failed", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextWrapped("reload failed: %s", banner.c_str());
  ImGui::TextUnformatted("The last version that loaded stays on the stage.");
  ImGui::End();
  ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------
// [SECTION] Viewer: overlays
// ---------------------------------------------------------------------------

void Viewer::Overlays() {
  outlines = OutlinePose(playhead.player, playhead.fraction());
  const ImGuiIO& io = ImGui::GetIO();
  const bool overStage = stageRect.Contains(io.MousePos) && !io.WantCaptureMouse;
  hoveredSlot = -1;
  const PartOutline* hovered = nullptr;
  if (overStage) {
    const Vector2 mouse = ToStage(io.MousePos);
    // The front-most part under the mouse.
    for (auto outline = outlines.rbegin(); outline != outlines.rend(); ++outline) {
      if (OutlineContains(*outline, mouse)) {
        hovered = &*outline;
        hoveredSlot = outline->slot;
        break;
      }
    }
  }

  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  draw->PushClipRect(stageRect.min, stageRect.max);
  const ImU32 guide = IM_COL32(255, 255, 255, 150);
  const ImVec2 origin = ToWindow(STAGE_ORIGIN);
  draw->AddLine(ImVec2(origin.x - 12, origin.y), ImVec2(origin.x + 12, origin.y), guide);
  draw->AddLine(ImVec2(origin.x, origin.y - 12), ImVec2(origin.x, origin.y + 12), guide);
  const float floor = ToWindow(Vector2(0, floorY)).y;
  draw->AddLine(ImVec2(stageRect.min.x, floor), ImVec2(stageRect.max.x, floor),
                IM_COL32(120, 220, 120, 160));
  draw->AddText(ImVec2(stageRect.min.x + 4, floor - 15), IM_COL32(120, 220, 120, 200), "floor");

  for (const PartOutline& outline : outlines) {
    const bool lit = &outline == hovered || outline.slot == chosenSlot;
    ImVec2 points[4];
    for (int j = 0; j < 4; ++j) {
      points[j] = ToWindow(outline.corners[j]);
    }
    if (showOutlines || lit) {
      const ImU32 colour = lit            ? IM_COL32(255, 255, 255, 255)
                           : outline.quad ? IM_COL32(255, 160, 60, 200)
                                          : IM_COL32(80, 200, 255, 200);
      draw->AddPolyline(points, 4, colour, ImDrawFlags_Closed, lit ? 2.0f : 1.0f);
    }
    const ImVec2 pivot = ToWindow(outline.pivot);
    if (showPivots) {
      draw->AddCircle(pivot, 3.5f, IM_COL32(255, 60, 200, 230));
    }
  }
  if (showOrder) {
    // At the parts' middles, on a dark box each, and only as many as can be
    // read: where the boxes would overlap, the part in front keeps its label.
    constexpr float PAD = 2.0f;
    std::vector<Vector2> sizes;
    sizes.reserve(outlines.size());
    for (const PartOutline& outline : outlines) {
      const ImVec2 text = ImGui::CalcTextSize(std::to_string(outline.drawIndex).c_str());
      sizes.emplace_back(text.x + 2 * PAD, text.y + 2 * PAD);
    }
    const auto toScreen = [this](Vector2 p) {
      const ImVec2 at = ToWindow(p);
      return Vector2(std::round(at.x), std::round(at.y));
    };
    for (const LabelBox& box : PlaceLabels(outlines, sizes, toScreen)) {
      const std::string number = std::to_string(outlines[box.outline].drawIndex);
      draw->AddRectFilled(ImVec2(box.min.x, box.min.y), ImVec2(box.max.x, box.max.y),
                          IM_COL32(0, 0, 0, 200), 3.0f);
      draw->AddText(ImVec2(box.min.x + PAD, box.min.y + PAD), IM_COL32(255, 255, 120, 255),
                    number.c_str());
    }
  }
  draw->PopClipRect();

  if (hovered != nullptr && showNames && !dragging) {
    ImGui::BeginTooltip();
    ImGui::Text("%s", motion->parts[static_cast<size_t>(hovered->part)].name.c_str());
    ImGui::TextDisabled("group %d, part %d, drawn %d of %zu, %s", hovered->slot, hovered->part,
                        hovered->drawIndex + 1, outlines.size(),
                        hovered->quad ? "quad" : "rectangle");
    ImGui::EndTooltip();
  }
}

// ---------------------------------------------------------------------------
// [SECTION] The sub-command
// ---------------------------------------------------------------------------

// Printed when something ends the process before the viewer has closed, most
// often Xlib after the display connection was lost.
// The exit guard keeps its message until the process ends: literals only.
const char* EndedBeforeShutdown(const std::string& command) {
  return command == "edit" ? "kivmotion edit: ended before shutdown (was the display lost?)\n"
                           : "kivmotion view: ended before shutdown (was the display lost?)\n";
}

}  // namespace

int RunViewer(const ViewOptions& options, ViewerHooks* hooks) {
  messagePrefix = "kivmotion " + options.command + ": ";
  const char* endedBeforeShutdown = EndedBeforeShutdown(options.command);
  ArmExitGuard(stderr, endedBeforeShutdown);
  int status = EXIT_OK;
  {
    Viewer viewer(options, hooks);
    if (viewer.Open()) {
      // Opening loaded the video and GL drivers, whose exit handlers must
      // run after the guard's.
      ArmExitGuard(stderr, endedBeforeShutdown);
      viewer.Run();
    } else {
      status = EXIT_LOAD_FAILED;
    }
  }
  DisarmExitGuard();
  return status;
}

CommandJob DeclareView(CLI::App& command) {
  auto options = std::make_shared<ViewOptions>();
  command.footer(
      "Opens a window that plays the animations of FILE and reloads it whenever it (or its sheet "
      "image) changes on disk; each reload prints \"reloaded FILE\" or \"reload failed: "
      "MESSAGE\". Keys: Space play/pause, Left/Right step one update, Home restart, F mirror, "
      "Tab rectangles/quads, G quad path (software, geometry, auto), O onion skin, S save the "
      "stage as PNG, C centre, Escape quit; wheel zooms, drag pans.");
  AddLoadOptions(command, options->load);
  command.add_option("--background", options->background, "image stretched over the stage")
      ->type_name("PNG");
  return [options] { return RunViewer(*options, nullptr); };
}
