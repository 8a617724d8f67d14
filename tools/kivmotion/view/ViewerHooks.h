// ViewerHooks: what a window built on the viewer's window adds to it.
//
// `kivmotion view` runs the viewer alone; `kivmotion edit` runs the same
// window with hooks that turn gestures into edits. The viewer calls the hooks
// at fixed points of its loop and hands them a ViewerScene, its view of what
// is on the stage; the hooks change the model only through their own
// commands and tell the viewer through the scene's callbacks.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivMotion.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/stage/Playhead.h"
#include "tools/kivmotion/stage/PoseOutline.h"

// What the viewer shows, valid for the length of one hook call.
struct ViewerScene {
  kivmotion::KivMotion* motion = nullptr;              // the model on the stage
  Playhead* playhead = nullptr;                        // the pose shown
  const std::vector<PartOutline>* outlines = nullptr;  // of the pose shown, back to front
  int hoveredSlot = -1;                                // slot under the mouse, or -1
  int* chosenSlot = nullptr;                           // slot chosen for the inspector, or -1
  bool* playing = nullptr;
  ImVec2 stageMin, stageMax;                           // the stage rectangle, in window pixels
  kivmotion::Vector2 origin;                           // the character's origin, in stage pixels
  std::function<ImVec2(kivmotion::Vector2)> toWindow;  // stage pixels to window pixels
  std::function<kivmotion::Vector2(ImVec2)> toStage;   // and back
  // The model was edited: the sections are found again and animation
  // `number` is shown at the frame it was at.
  std::function<void(int32_t number)> modelChanged;
  // Loads `path` at the window's load options in place of the model and
  // calls Loaded; false, with the reason, when it does not load (the model
  // stays).
  std::function<bool(const std::string& path, std::string& problem)> replaceModel;
  // The watched files' present state is the one seen (after the hooks' own
  // save).
  std::function<void()> rewatch;
  std::function<void(const std::string& line)> print;  // one line of the report
};

class ViewerHooks {
 public:
  virtual ~ViewerHooks() = default;
  // After every load of the model, the first one included.
  virtual void Loaded(ViewerScene& scene) = 0;
  // Each event before the viewer sees it; true when the hooks used it.
  virtual bool Event(ViewerScene& scene, const SDL_Event& event) = 0;
  // Each frame, inside Dear ImGui's frame, after the viewer's panels.
  virtual void Frame(ViewerScene& scene) = 0;
  // Each frame, inside the inspector panel, after its overlay and stage
  // settings: the hooks' own settings.
  virtual void Inspector(ViewerScene& scene) = 0;
  // True while edits are unsaved: the window's title says so.
  virtual bool Unsaved() const = 0;
  // A watched file changed on disk: true to reload it as the viewer does.
  virtual bool FileChanged(ViewerScene& scene) = 0;
  // Escape or a close request: true to close now.
  virtual bool CloseRequested(ViewerScene& scene) = 0;
};

struct ViewOptions {
  LoadOptions load;
  std::string background;
  // The sub-command the window belongs to, for its messages: "view" or "edit".
  std::string command = "view";
};

// Runs the viewer's window on options.load.file until it closes, with the
// hooks (not owned; may be null) called at their points; the exit status.
int RunViewer(const ViewOptions& options, ViewerHooks* hooks);
