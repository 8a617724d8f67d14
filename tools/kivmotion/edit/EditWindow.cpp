// The editing window: the viewer's window with hooks that turn gestures into
// the commands of Edits.h.
//
// Index of this file:
// [SECTION] Files on disk: signatures, the recovery file
// [SECTION] The hooks: state
// [SECTION] The hooks: loading and the key an edit changes
// [SECTION] The hooks: gestures
// [SECTION] The hooks: saving, closing, the file changing on disk
// [SECTION] The hooks: the edit panel, handles and questions
// [SECTION] RunEditWindow
//
// The window changes the model only through EditDocument::Apply, Undo and
// Redo, so that everything it does can be undone and a batch run of the same
// edits gives the same file. An edit at a frame between two keys first
// inserts a key there, at the player's clock rounded to a whole millisecond,
// holding the pose the player shows; both are one step of the history.
#include "tools/kivmotion/edit/EditWindow.h"

#include <SDL.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "kivmotion/core/internal/ReplaceFile.h"
#include "kivmotion/motion/KivMotion.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/edit/EditDocument.h"
#include "tools/kivmotion/edit/Edits.h"
#include "tools/kivmotion/view/ViewerHooks.h"

using namespace kivmotion;

namespace {

constexpr Uint32 RECOVERY_INTERVAL_MS = 5000;  // at most one recovery write in this time
constexpr float RING_RADIUS = 48;              // window pixels of the rotate ring
constexpr float HANDLE_REACH = 7;              // window pixels a handle answers within
constexpr float PI = 3.14159265358979f;

// ---------------------------------------------------------------------------
// [SECTION] Files on disk: signatures, the recovery file
// ---------------------------------------------------------------------------

// Enough of a file's state to see that someone else wrote it.
struct FileSignature {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;

  static FileSignature Of(const std::string& path) {
    FileSignature signature;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
      signature.exists = true;
      signature.device = status.st_dev;
      signature.inode = status.st_ino;
      signature.size = status.st_size;
      signature.modifiedNs =
          int64_t{status.st_mtim.tv_sec} * 1000000000 + int64_t{status.st_mtim.tv_nsec};
    }
    return signature;
  }
  bool operator==(const FileSignature& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modifiedNs == other.modifiedNs;
  }
  bool operator!=(const FileSignature& other) const { return !(*this == other); }
};

}  // namespace

std::string RecoveryPath(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  return folder + "." + name + ".recovery";
}

namespace {

// The loader reads only files named .txt: the recovery text is copied to one
// in the temporary folder to be loaded. Empty when that fails.
std::string CopyAsTextFile(const std::string& recovery, std::string& problem) {
  FILE* in = fopen(recovery.c_str(), "rb");
  if (in == nullptr) {
    problem = "the recovery file cannot be read";
    return std::string();
  }
  std::string text;
  char buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
    text.append(buffer, got);
    if (text.size() > static_cast<size_t>(MAX_LOAD_BYTES) * 4) {
      break;  // far past anything the loader takes; it refuses the rest
    }
  }
  fclose(in);
  const char* folder = getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                     "/kivmotion-recovery-XXXXXX.txt";
  const int descriptor = mkstemps(path.data(), 4);
  if (descriptor < 0) {
    problem = "no temporary file for the recovery";
    return std::string();
  }
  const bool written = WriteAllBytes(descriptor, text.data(), text.size());
  close(descriptor);
  if (!written) {
    unlink(path.c_str());
    problem = "the recovery could not be copied";
    return std::string();
  }
  return path;
}

// ---------------------------------------------------------------------------
// [SECTION] The hooks: state
// ---------------------------------------------------------------------------

enum class Gesture { None, Move, Rotate, Scale, Corner };
enum class Question { None, Close, FileChanged, Recovery };

class EditHooks : public ViewerHooks {
 public:
  EditHooks(std::string file, Vector2 scale)
      : file(std::move(file)), recovery(RecoveryPath(this->file)), scale(scale) {}
  ~EditHooks() override {
    // Closed as asked (saved or discarded): nothing is left to recover.
    if (closing && recoveryWritten) {
      unlink(recovery.c_str());
    }
  }

  void Loaded(ViewerScene& scene) override;
  bool Event(ViewerScene& scene, const SDL_Event& event) override;
  void Frame(ViewerScene& scene) override;
  std::string Title() const override {
    return "kivmotion edit - " + file + (document != nullptr && document->Modified() ? " *" : "");
  }
  bool FileChanged(ViewerScene& scene) override;
  bool CloseRequested(ViewerScene& scene) override;

 private:
  // The animation shown and the key an edit at the frame shown changes;
  // false when nothing is shown.
  bool Target(ViewerScene& scene, int32_t& animation, int32_t& key, int32_t& insertTime) const;
  // Starts one step of the history at the frame shown: the key it changes,
  // inserted first when the frame lies between keys. False with the reason.
  bool BeginStep(ViewerScene& scene);
  void EndStep();
  // Applies one command of the open step (merged into it after the first).
  bool ApplyInStep(ViewerScene& scene, EditPointer command, const std::string& problem);
  bool ApplyAlone(ViewerScene& scene, EditPointer command, const std::string& problem);
  void Refused(const std::string& why);
  void Changed(ViewerScene& scene);

  bool StartGesture(ViewerScene& scene, ImVec2 mouse);
  void ContinueGesture(ViewerScene& scene, ImVec2 mouse, bool shift, bool alone);
  int32_t ChosenPart(ViewerScene& scene) const;
  const PartOutline* ChosenOutline(ViewerScene& scene) const;

  void Save(ViewerScene& scene, bool overwrite);
  void WriteRecovery();
  void Restore(ViewerScene& scene);
  void Ask(Question question) { pendingQuestion = question; }
  void CloseNow();

  void EditPanel(ViewerScene& scene);
  void PartFields(ViewerScene& scene);
  void Handles(ViewerScene& scene);
  void Questions(ViewerScene& scene);

  std::string file;
  std::string recovery;
  Vector2 scale;
  std::unique_ptr<EditDocument> document;
  bool firstLoad = true;
  FileSignature seenOnDisk;  // the file as last loaded or saved (or accepted as changed)

  // The open step of the history.
  bool stepOpen = false;
  bool stepHasEdit = false;
  int32_t stepAnimation = -1;
  int32_t stepKey = -1;

  Gesture gesture = Gesture::None;
  ImVec2 lastMouse;
  int corner = 0;

  std::string status;  // the last thing the window said
  size_t changes = 0;  // edits, undos and redos so far
  size_t changesInRecovery = 0;
  Uint32 lastRecoveryWrite = 0;
  bool recoveryWritten = false;

  Question pendingQuestion = Question::None;  // opened at the next frame
  Question openQuestion = Question::None;     // asked; None once answered
  const char* popupTitle = nullptr;           // of the question on screen
  bool closing = false;                       // the close was confirmed
};

// ---------------------------------------------------------------------------
// [SECTION] The hooks: loading and the key an edit changes
// ---------------------------------------------------------------------------

void EditHooks::Loaded(ViewerScene& scene) {
  document = std::make_unique<EditDocument>(*scene.motion);
  stepOpen = false;
  gesture = Gesture::None;
  seenOnDisk = FileSignature::Of(file);
  *scene.playing = false;
  if (scene.playhead->selected()) {
    scene.playhead->Seek(0);
  }
  if (firstLoad) {
    firstLoad = false;
    const FileSignature saved = FileSignature::Of(recovery);
    if (saved.exists && saved.modifiedNs >= seenOnDisk.modifiedNs) {
      scene.print("recovery offered: " + recovery);
      Ask(Question::Recovery);
    }
  }
}

bool EditHooks::Target(ViewerScene& scene, int32_t& animation, int32_t& key,
                       int32_t& insertTime) const {
  const Playhead& playhead = *scene.playhead;
  if (!playhead.selected()) {
    return false;
  }
  animation = playhead.animationNumber();
  const KivAnimation& a = scene.motion->animations[static_cast<size_t>(animation)];
  const KivPlayer& player = playhead.player;
  insertTime = -1;
  const std::vector<int>& starts = playhead.keyFrames();
  for (size_t k = 0; k < starts.size(); ++k) {
    if (starts[k] == playhead.frame()) {
      key = static_cast<int32_t>(k);
      return true;
    }
  }
  key = player.key1;
  if (player.finished || player.key1 == player.key2) {
    key = player.key2;
    return true;
  }
  const int32_t time = static_cast<int32_t>(std::lround(player.timer));
  for (int32_t k = 0; k < a.keyCount; ++k) {
    if (a.keyTimes[static_cast<size_t>(k)] == time) {
      key = k;
      return true;
    }
  }
  if (a.keyTimes[static_cast<size_t>(player.key1)] < time &&
      time < a.keyTimes[static_cast<size_t>(player.key2)]) {
    insertTime = time;
  }
  return true;
}

bool EditHooks::BeginStep(ViewerScene& scene) {
  int32_t insertTime = -1;
  if (!Target(scene, stepAnimation, stepKey, insertTime)) {
    Refused("no animation is shown");
    return false;
  }
  document->BeginGroup();
  stepOpen = true;
  stepHasEdit = false;
  if (insertTime >= 0) {
    std::string problem;
    if (!document->Apply(MakeKeyInsert(*scene.motion, stepAnimation, insertTime, problem),
                         problem)) {
      EndStep();
      Refused(problem);
      return false;
    }
    ++stepKey;
    stepHasEdit = true;
    Changed(scene);
  }
  *scene.playing = false;
  return true;
}

void EditHooks::EndStep() {
  document->EndGroup();
  stepOpen = false;
}

bool EditHooks::ApplyInStep(ViewerScene& scene, EditPointer command, const std::string& problem) {
  if (command == nullptr) {
    Refused(problem);
    return false;
  }
  std::string why;
  if (!document->Apply(std::move(command), why, stepHasEdit)) {
    Refused(why);
    return false;
  }
  stepHasEdit = true;
  Changed(scene);
  return true;
}

bool EditHooks::ApplyAlone(ViewerScene& scene, EditPointer command, const std::string& problem) {
  if (command == nullptr) {
    Refused(problem);
    return false;
  }
  std::string why;
  if (!document->Apply(std::move(command), why)) {
    Refused(why);
    return false;
  }
  Changed(scene);
  return true;
}

void EditHooks::Refused(const std::string& why) {
  status = "refused: " + why;
  printf("%s\n", PrintableText("edit refused: " + why).c_str());
  fflush(stdout);
}

void EditHooks::Changed(ViewerScene& scene) {
  ++changes;
  const int32_t number = scene.playhead->selected() ? scene.playhead->animationNumber() : 0;
  scene.modelChanged(std::min(number, scene.motion->total_animations - 1));
}

// ---------------------------------------------------------------------------
// [SECTION] The hooks: gestures
// ---------------------------------------------------------------------------

const PartOutline* EditHooks::ChosenOutline(ViewerScene& scene) const {
  for (const PartOutline& outline : *scene.outlines) {
    if (outline.slot == *scene.chosenSlot) {
      return &outline;
    }
  }
  return nullptr;
}

int32_t EditHooks::ChosenPart(ViewerScene& scene) const {
  const PartOutline* outline = ChosenOutline(scene);
  return outline != nullptr ? outline->part : -1;
}

float Distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool EditHooks::StartGesture(ViewerScene& scene, ImVec2 mouse) {
  const PartOutline* outline = ChosenOutline(scene);
  if (outline == nullptr) {
    return false;
  }
  const ImVec2 pivot = scene.toWindow(outline->pivot);
  Gesture chosen = Gesture::None;
  if (Distance(mouse, pivot) <= HANDLE_REACH) {
    chosen = Gesture::Move;
  } else if (std::fabs(Distance(mouse, pivot) - RING_RADIUS) <= HANDLE_REACH) {
    chosen = Gesture::Rotate;
  } else {
    for (int j = 0; j < 4; ++j) {
      if (Distance(mouse, scene.toWindow(outline->corners[j])) <= HANDLE_REACH) {
        chosen = scene.playhead->quads() && outline->quad ? Gesture::Corner : Gesture::Scale;
        corner = j;
      }
    }
  }
  if (chosen == Gesture::None || !BeginStep(scene)) {
    return false;
  }
  gesture = chosen;
  lastMouse = mouse;
  return true;
}

void EditHooks::ContinueGesture(ViewerScene& scene, ImVec2 mouse, bool shift, bool alone) {
  const PartOutline* outline = ChosenOutline(scene);
  const int32_t part = ChosenPart(scene);
  if (outline == nullptr || part < 0) {
    return;
  }
  const KivMotion& motion = *scene.motion;
  const bool mirrored = scene.playhead->flip();
  const Vector2 from = scene.toStage(lastMouse);
  const Vector2 to = scene.toStage(mouse);
  Vector2 delta = to - from;
  if (mirrored) {
    delta.x = -delta.x;  // the stage shows the character mirrored
  }
  std::string problem;
  EditPointer command;
  switch (gesture) {
    case Gesture::Move:
      command = MakeMove(motion, stepAnimation, stepKey, part, delta, alone, problem);
      break;
    case Gesture::Rotate: {
      const Vector2 pivot = outline->pivot;
      float angle = std::atan2(to.y - pivot.y, to.x - pivot.x) -
                    std::atan2(from.y - pivot.y, from.x - pivot.x);
      if (angle > PI) {
        angle -= 2 * PI;
      } else if (angle < -PI) {
        angle += 2 * PI;
      }
      command = MakeRotate(motion, stepAnimation, stepKey, part, mirrored ? -angle : angle, alone,
                           problem);
      break;
    }
    case Gesture::Scale: {
      // In the part's own axes, the ratio of the corner's distance from the
      // pivot now to before.
      const int32_t row = GroupOf(motion, stepAnimation, stepKey, part);
      if (row < 0) {
        return;
      }
      const float r = motion.animations[static_cast<size_t>(stepAnimation)]
                          .keys[static_cast<size_t>(row)][static_cast<size_t>(stepKey)]
                          .rotation *
                      (mirrored ? -1.0f : 1.0f);
      const auto local = [&](Vector2 p) {
        const Vector2 v = p - outline->pivot;
        return Vector2(v.x * std::cos(r) + v.y * std::sin(r),
                       -v.x * std::sin(r) + v.y * std::cos(r));
      };
      const Vector2 a = local(from);
      const Vector2 b = local(to);
      Vector2 factors(std::fabs(a.x) > 1 ? b.x / a.x : 1.0f, std::fabs(a.y) > 1 ? b.y / a.y : 1.0f);
      if (shift) {
        const float length = std::hypot(a.x, a.y);
        const float uniform = length > 1 ? std::hypot(b.x, b.y) / length : 1.0f;
        factors = Vector2(uniform, uniform);
      }
      command = MakeScale(motion, stepAnimation, stepKey, part, factors, problem);
      break;
    }
    case Gesture::Corner:
      command = MakeCorner(motion, stepAnimation, stepKey, part, corner, delta, problem);
      break;
    case Gesture::None:
      return;
  }
  lastMouse = mouse;
  ApplyInStep(scene, std::move(command), problem);
}

bool EditHooks::Event(ViewerScene& scene, const SDL_Event& event) {
  const ImGuiIO& io = ImGui::GetIO();
  const SDL_Keymod mods = SDL_GetModState();
  if (openQuestion != Question::None || pendingQuestion != Question::None) {
    // A question is open: its keys answer it, the rest waits.
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      const SDL_Keycode key = event.key.keysym.sym;
      const Question question = openQuestion != Question::None ? openQuestion : pendingQuestion;
      const auto answered = [&] {
        openQuestion = Question::None;
        pendingQuestion = Question::None;
      };
      if (question == Question::Close && (key == SDLK_s || key == SDLK_d || key == SDLK_ESCAPE)) {
        answered();
        if (key == SDLK_s) {
          Save(scene, false);
          if (!document->Modified()) {
            CloseNow();
          }
        } else if (key == SDLK_d) {
          CloseNow();
        }
      } else if (question == Question::FileChanged &&
                 (key == SDLK_r || key == SDLK_k || key == SDLK_ESCAPE)) {
        answered();
        std::string problem;
        if (key == SDLK_r && !scene.replaceModel(file, problem)) {
          Refused(problem);
        } else if (key == SDLK_k) {
          Save(scene, true);
        } else if (key == SDLK_ESCAPE) {
          seenOnDisk = FileSignature::Of(file);
          scene.rewatch();
        }
      } else if (question == Question::Recovery && (key == SDLK_r || key == SDLK_d)) {
        answered();
        if (key == SDLK_r) {
          Restore(scene);
        } else {
          unlink(recovery.c_str());
        }
      }
    }
    return event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN;
  }
  switch (event.type) {
    case SDL_KEYDOWN: {
      if (io.WantTextInput || (mods & KMOD_CTRL) == 0 || event.key.repeat != 0) {
        return false;
      }
      const SDL_Keycode key = event.key.keysym.sym;
      if (key == SDLK_z || key == SDLK_y) {
        const bool redo = key == SDLK_y || (mods & KMOD_SHIFT) != 0;
        if (stepOpen) {
          EndStep();
        }
        if (redo ? document->Redo() : document->Undo()) {
          Changed(scene);
          status = redo ? "redone" : "undone";
        }
        return true;
      }
      if (key == SDLK_s) {
        Save(scene, false);
        return true;
      }
      return false;
    }
    case SDL_MOUSEBUTTONDOWN: {
      const ImVec2 mouse(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      const bool onStage = mouse.x >= scene.stageMin.x && mouse.x < scene.stageMax.x &&
                           mouse.y >= scene.stageMin.y && mouse.y < scene.stageMax.y;
      if (event.button.button != SDL_BUTTON_LEFT || io.WantCaptureMouse || !onStage) {
        return false;
      }
      return StartGesture(scene, mouse);
    }
    case SDL_MOUSEMOTION:
      if (gesture == Gesture::None) {
        return false;
      }
      ContinueGesture(
          scene, ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)),
          (mods & KMOD_SHIFT) != 0, (mods & KMOD_ALT) != 0);
      return true;
    case SDL_MOUSEBUTTONUP:
      if (gesture == Gesture::None) {
        return false;
      }
      gesture = Gesture::None;
      EndStep();
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// [SECTION] The hooks: saving, closing, the file changing on disk
// ---------------------------------------------------------------------------

void EditHooks::Save(ViewerScene& scene, bool overwrite) {
  if (scale.x != 1.0f || scale.y != 1.0f) {
    Refused("saving needs the file loaded at scale 1 (it was loaded at " + FloatText(scale.x) +
            "," + FloatText(scale.y) + ", and would be stored so)");
    return;
  }
  if (!overwrite && FileSignature::Of(file) != seenOnDisk) {
    scene.print("file changed on disk: " + file);
    Ask(Question::FileChanged);
    return;
  }
  std::string problem;
  bool saved = false;
  {
    RuntimeLogRedirect quiet(nullptr);
    saved = scene.motion->Save_TXT(file, &problem);
  }
  if (!saved) {
    Refused("not saved: " + problem);
    return;
  }
  document->MarkSaved();
  seenOnDisk = FileSignature::Of(file);
  scene.rewatch();
  unlink(recovery.c_str());
  recoveryWritten = false;
  changesInRecovery = changes;
  status = "saved " + file;
  scene.print("saved " + file);
}

void EditHooks::WriteRecovery() {
  std::string text;
  std::string problem;
  {
    RuntimeLogRedirect quiet(nullptr);
    if (!document->motion.Write_TXT(text, &problem)) {
      return;  // Ctrl+S gives the reason
    }
  }
  if (ReplaceFile(recovery, text, problem)) {
    recoveryWritten = true;
    changesInRecovery = changes;
  }
}

void EditHooks::Restore(ViewerScene& scene) {
  std::string problem;
  const std::string copy = CopyAsTextFile(recovery, problem);
  if (copy.empty()) {
    Refused(problem);
    return;
  }
  const bool loaded = scene.replaceModel(copy, problem);
  unlink(copy.c_str());
  if (!loaded) {
    Refused("the recovery file does not load: " + problem);
    return;
  }
  // Loaded made a fresh document for the file's model; this one is newer.
  document->MarkUnsaved();
  ++changes;
  scene.print("restored " + recovery);
  status = "restored the unsaved edits of an earlier session";
}

bool EditHooks::FileChanged(ViewerScene& scene) {
  const FileSignature now = FileSignature::Of(file);
  if (now == seenOnDisk) {
    scene.rewatch();  // the sheet image changed, or our own save
    return !document->Modified();
  }
  if (!document->Modified()) {
    return true;
  }
  scene.print("file changed on disk: " + file);
  Ask(Question::FileChanged);
  return false;
}

bool EditHooks::CloseRequested(ViewerScene& scene) {
  (void)scene;
  if (closing || !document->Modified()) {
    closing = true;
    return true;
  }
  Ask(Question::Close);
  return false;
}

void EditHooks::CloseNow() {
  closing = true;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// ---------------------------------------------------------------------------
// [SECTION] The hooks: the edit panel, handles and questions
// ---------------------------------------------------------------------------

void EditHooks::Frame(ViewerScene& scene) {
  if (document->Modified() && changes != changesInRecovery && scale.x == 1.0f && scale.y == 1.0f &&
      (!recoveryWritten || SDL_GetTicks() - lastRecoveryWrite >= RECOVERY_INTERVAL_MS)) {
    lastRecoveryWrite = SDL_GetTicks();
    WriteRecovery();
  } else if (!document->Modified() && recoveryWritten) {
    unlink(recovery.c_str());  // back at what the file holds
    recoveryWritten = false;
    changesInRecovery = changes;
  }
  Handles(scene);
  EditPanel(scene);
  Questions(scene);
}

void EditHooks::Handles(ViewerScene& scene) {
  const PartOutline* outline = ChosenOutline(scene);
  if (outline == nullptr) {
    return;
  }
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  draw->PushClipRect(scene.stageMin, scene.stageMax);
  const ImU32 handle = IM_COL32(255, 220, 0, 255);
  const ImVec2 pivot = scene.toWindow(outline->pivot);
  draw->AddCircle(pivot, RING_RADIUS, handle, 48, 2.0f);
  draw->AddCircleFilled(pivot, 5.0f, handle);
  const bool corners = scene.playhead->quads() && outline->quad;
  for (const Vector2& corner : outline->corners) {
    const ImVec2 at = scene.toWindow(corner);
    if (corners) {
      draw->AddCircleFilled(at, 4.5f, IM_COL32(255, 140, 0, 255));
    } else {
      draw->AddRectFilled(ImVec2(at.x - 4, at.y - 4), ImVec2(at.x + 4, at.y + 4), handle);
    }
  }
  draw->PopClipRect();
}

void EditHooks::EditPanel(ViewerScene& scene) {
  ImGui::SetNextWindowPos(ImVec2(scene.stageMin.x + 8, scene.stageMax.y - 8), ImGuiCond_Always,
                          ImVec2(0, 1));
  ImGui::SetNextWindowBgAlpha(0.85f);
  ImGui::Begin("Edit", nullptr,
               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  int32_t animation = -1;
  int32_t key = -1;
  int32_t insertTime = -1;
  if (Target(scene, animation, key, insertTime)) {
    const KivAnimation& a = scene.motion->animations[static_cast<size_t>(animation)];
    if (insertTime >= 0) {
      ImGui::Text("between keys %d and %d: an edit inserts a key at %d ms", key, key + 1,
                  insertTime);
    } else {
      ImGui::Text("editing key %d at %d ms", key, a.keyTimes[static_cast<size_t>(key)]);
    }
    std::string problem;
    if (ImGui::Button("Insert key") && insertTime >= 0) {
      ApplyAlone(scene, MakeKeyInsert(*scene.motion, animation, insertTime, problem), problem);
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete key") && insertTime < 0) {
      ApplyAlone(scene, MakeKeyDelete(*scene.motion, animation, key, problem), problem);
    }
    ImGui::SameLine();
    bool looping = a.looping;
    if (ImGui::Checkbox("loops", &looping)) {
      ApplyAlone(scene, MakeLoop(*scene.motion, animation, looping, problem), problem);
    }
    ImGui::SameLine();
    if (ImGui::Button("Undo") && document->Undo()) {
      Changed(scene);
    }
    ImGui::SameLine();
    if (ImGui::Button("Redo") && document->Redo()) {
      Changed(scene);
    }
    ImGui::SameLine();
    if (ImGui::Button("Save")) {
      Save(scene, false);
    }
    PartFields(scene);
  } else {
    ImGui::TextDisabled("no animation to edit");
  }
  if (!status.empty()) {
    ImGui::TextWrapped("%s", status.c_str());
  }
  ImGui::TextDisabled(
      "click a part; drag its dot to move, its ring to turn, its corners to scale (Shift keeps "
      "the aspect; in quads, the corners); Alt poses it alone   Ctrl+Z undo   Ctrl+Shift+Z, "
      "Ctrl+Y redo   Ctrl+S save");
  ImGui::End();
}

// The chosen part's values at the key an edit changes (between keys, the
// pose shown), as fields; a change is one step, a drag of a field too.
void EditHooks::PartFields(ViewerScene& scene) {
  const int32_t part = ChosenPart(scene);
  int32_t animation = -1;
  int32_t key = -1;
  int32_t insertTime = -1;
  if (part < 0 || !Target(scene, animation, key, insertTime)) {
    ImGui::TextDisabled("no part chosen");
    return;
  }
  const KivMotion& motion = *scene.motion;
  const KivAnimation& a = motion.animations[static_cast<size_t>(animation)];
  const int32_t row = GroupOf(motion, animation, key, part);
  if (row < 0) {
    return;
  }
  const auto& track = a.keys[static_cast<size_t>(row)];
  Key shown = track[static_cast<size_t>(key)];
  if (insertTime >= 0) {
    const int32_t t1 = a.keyTimes[static_cast<size_t>(key)];
    const int32_t t2 = a.keyTimes[static_cast<size_t>(key + 1)];
    shown = InterpolatedGroup(
        track[static_cast<size_t>(key)], track[static_cast<size_t>(key + 1)],
        (static_cast<float>(insertTime) - static_cast<float>(t1)) / static_cast<float>(t2 - t1));
  }
  ImGui::Text("part \"%s\"", PrintableText(motion.parts[static_cast<size_t>(part)].name).c_str());
  const bool alone = (SDL_GetModState() & KMOD_ALT) != 0;
  float position[2] = {shown.position.x, shown.position.y};
  float degrees = shown.rotation * 180.0f / PI;
  float factors[2] = {shown.scale.x, shown.scale.y};
  float alpha = shown.alpha;
  bool active = shown.active;
  const auto field = [&](bool changed, const std::function<EditPointer(std::string&)>& make) {
    if (changed && (stepOpen || BeginStep(scene))) {
      std::string problem;
      EditPointer command = make(problem);
      ApplyInStep(scene, std::move(command), problem);
    }
    if (ImGui::IsItemDeactivated() && stepOpen && gesture == Gesture::None) {
      EndStep();
    }
  };
  const bool movedField = ImGui::DragFloat2("position", position, 0.5f);
  field(movedField, [&](std::string& problem) {
    return MakeMove(motion, stepAnimation, stepKey, part,
                    Vector2(position[0], position[1]) - shown.position, alone, problem);
  });
  const bool turned = ImGui::DragFloat("rotation (degrees)", &degrees, 0.5f);
  field(turned, [&](std::string& problem) {
    return MakeRotate(motion, stepAnimation, stepKey, part, degrees * PI / 180.0f - shown.rotation,
                      alone, problem);
  });
  const bool scaled = ImGui::DragFloat2("scale", factors, 0.01f);
  const bool faded = ImGui::SliderFloat("alpha", &alpha, 0.0f, 1.0f);
  const bool toggled = ImGui::Checkbox("shown", &active);
  const auto setGroup = [&](std::string& problem) {
    Key group = shown;
    group.scale = Vector2(factors[0], factors[1]);
    group.alpha = alpha;
    group.active = active;
    const int32_t at = GroupOf(motion, stepAnimation, stepKey, part);
    if (at >= 0) {
      const Key& now = motion.animations[static_cast<size_t>(stepAnimation)]
                           .keys[static_cast<size_t>(at)][static_cast<size_t>(stepKey)];
      group.position = now.position;
      group.rotation = now.rotation;
      group.order = now.order;
      for (int j = 0; j < 4; ++j) {
        group.vertexOffsets[j] = now.vertexOffsets[j];
      }
    }
    return MakeSetGroup(motion, stepAnimation, stepKey, part, group, problem);
  };
  if (scaled || faded || toggled) {
    if (!stepOpen && !BeginStep(scene)) {
      return;
    }
    std::string problem;
    ApplyInStep(scene, setGroup(problem), problem);
    if (toggled) {
      EndStep();
    }
  } else if (stepOpen && gesture == Gesture::None && !ImGui::IsAnyItemActive()) {
    EndStep();
  }
  for (const bool up : {false, true}) {
    ImGui::SameLine();
    if (ImGui::Button(up ? "draw later" : "draw earlier")) {
      if (BeginStep(scene)) {
        std::string problem;
        ApplyInStep(scene, MakeOrder(motion, stepAnimation, stepKey, part, up, problem), problem);
        EndStep();
      }
    }
  }
}

void EditHooks::Questions(ViewerScene& scene) {
  (void)scene;
  static const char* const TITLES[] = {"", "Unsaved edits", "File changed on disk",
                                       "Recover unsaved edits"};
  if (pendingQuestion != Question::None && popupTitle == nullptr) {
    openQuestion = pendingQuestion;
    pendingQuestion = Question::None;
    popupTitle = TITLES[static_cast<int>(openQuestion)];
    ImGui::OpenPopup(popupTitle);
  }
  if (popupTitle == nullptr) {
    return;
  }
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(popupTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    popupTitle = nullptr;
    return;
  }
  const Question question = openQuestion;
  const auto close = [&] {
    openQuestion = Question::None;
    ImGui::CloseCurrentPopup();
  };
  if (question == Question::None) {
    // Answered with a key since the last frame.
    ImGui::CloseCurrentPopup();
  }
  std::string problem;
  if (question == Question::Close) {
    ImGui::Text("%s has unsaved edits.", PrintableText(file).c_str());
    if (ImGui::Button("Save (S)")) {
      close();
      Save(scene, false);
      if (!document->Modified()) {
        CloseNow();
      }
    }
    ImGui::SameLine();
    if (ImGui::Button("Discard (D)")) {
      close();
      CloseNow();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel (Esc)")) {
      close();
    }
  } else if (question == Question::FileChanged) {
    ImGui::Text("%s changed on disk since it was loaded or saved.", PrintableText(file).c_str());
    if (ImGui::Button("Reload, dropping my edits (R)")) {
      close();
      if (!scene.replaceModel(file, problem)) {
        Refused(problem);
      }
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep mine and overwrite (K)")) {
      close();
      Save(scene, true);
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel (Esc)")) {
      close();
      seenOnDisk = FileSignature::Of(file);
      scene.rewatch();
    }
  } else if (question == Question::Recovery) {
    ImGui::Text("%s holds edits of an earlier session that were never saved.",
                PrintableText(recovery).c_str());
    if (ImGui::Button("Restore them (R)")) {
      close();
      Restore(scene);
    }
    ImGui::SameLine();
    if (ImGui::Button("Discard them (D)")) {
      close();
      unlink(recovery.c_str());
    }
  }
  ImGui::EndPopup();
  if (openQuestion == Question::None) {
    popupTitle = nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] RunEditWindow
// ---------------------------------------------------------------------------

int RunEditWindow(const std::string& file, const std::string& images, Vector2 scale) {
  ViewOptions options;
  options.load.file = file;
  options.load.images = images;
  options.load.scale = scale;
  EditHooks hooks(file, scale);
  return RunViewer(options, &hooks);
}
