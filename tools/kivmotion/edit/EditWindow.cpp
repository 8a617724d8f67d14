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

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/ReplaceFile.h"
#include "kivmotion/motion/KivMotion.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/edit/EditDocument.h"
#include "tools/kivmotion/edit/Edits.h"
#include "tools/kivmotion/edit/SheetIslands.h"
#include "tools/kivmotion/model/Lint.h"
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
  // These defaults stand for a file that cannot be examined, so two missing files compare equal,
  // while a file that appears or goes away compares as changed.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;

  // Uses stat, which follows symbolic links, so the signature describes the file a link points to.
  // A failing stat is not reported apart: it gives the same signature as a missing file.
  static FileSignature Of(const std::string& path) {
    FileSignature signature;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
      signature.exists = true;
      signature.device = status.st_dev;
      signature.inode = status.st_ino;
      signature.size = status.st_size;
      // Seconds and nanoseconds in one number, so that times are compared with a single test: 2 s
      // and 5 ns become 2000000005. Both are widened to 64 bits before the product, which 32 bits
      // could not hold.
      signature.modifiedNs =
          int64_t{status.st_mtim.tv_sec} * 1000000000 + int64_t{status.st_mtim.tv_nsec};
    }
    return signature;
  }
  bool operator==(const FileSignature& other) const {
    // Device and inode catch a file replaced by another of the same size and time, as happens when
    // a program writes a new file and renames it over the old one.
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modifiedNs == other.modifiedNs;
  }
  bool operator!=(const FileSignature& other) const { return !(*this == other); }
};

}  // namespace

// Hidden, beside the file itself: "rig/walk.txt" gives "rig/.walk.txt.recovery", and a bare
// "walk.txt" gives ".walk.txt.recovery" in the current folder. The substr keeps the slash, so
// nothing needs to be put between folder and name.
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
  // An unset and an empty TMPDIR both mean /tmp. The six X are the part of the name that mkstemps
  // fills in.
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                     "/kivmotion-recovery-XXXXXX.txt";
  // Writes the chosen name back into path and creates the file in the same call, so no other
  // process can take the name in between. The 4 is the length of ".txt", which has to stay behind
  // the X for the loader to accept the file.
  const int descriptor = mkstemps(path.data(), 4);
  if (descriptor < 0) {
    problem = "no temporary file for the recovery";
    return std::string();
  }
  const bool written = WriteAllBytes(descriptor, text.data(), text.size());
  close(descriptor);
  // A partial copy is removed here, so a returned path is always a whole copy of what was read.
  // From then on the file belongs to the caller, and Restore removes it after loading.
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
// Questions uses the value as an index into its TITLES, so a new question needs its title at the
// same place there, and its keys in Event.
enum class Question { None, Close, FileChanged, Recovery };

// The editing side of the viewer. Gestures, fields and buttons all build a command and hand it to
// the document, and Changed or modelChanged then tells the viewer. A step opened by BeginStep
// gathers several commands into one entry of the history until EndStep. The document belongs to
// one loaded model and is replaced by Loaded.
class EditHooks : public ViewerHooks {
 public:
  // The parameter file has been moved from by the time recovery is set, so the path is made from
  // this->file. That works because members are initialised in the order of their declaration: file
  // has to stay declared before recovery.
  EditHooks(std::string file, Vector2 scale)
      : file(std::move(file)), recovery(RecoveryPath(this->file)), scale(scale) {}
  // If the viewer ends without a confirmed close, or after a signal that set keepRecovery, the
  // recovery file stays on disk, where Loaded finds it in the next session.
  ~EditHooks() override {
    // Closed as asked (saved or discarded): nothing is left to recover.
    if (closing && recoveryWritten && !keepRecovery) {
      unlink(recovery.c_str());
    }
  }

  void Loaded(ViewerScene& scene) override;
  bool Event(ViewerScene& scene, const SDL_Event& event) override;
  void Frame(ViewerScene& scene) override;
  void Inspector(ViewerScene& scene) override { EditPanel(scene); }
  // The document does not exist before the first Loaded, hence the test for null. Event and Frame
  // use it without such a test and so need Loaded to have run first.
  bool Unsaved() const override { return document != nullptr && document->Modified(); }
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
  // Only notes the question, so it can be called while events are handled; Questions opens the
  // popup. Event already treats a noted question as open. A second Ask before the popup opens
  // replaces the first.
  void Ask(Question question) { pendingQuestion = question; }
  void CloseNow();

  void EditPanel(ViewerScene& scene);
  void PartFields(ViewerScene& scene);
  void KeySection(ViewerScene& scene);
  void AnimationSection(ViewerScene& scene);
  void ChecksSection(ViewerScene& scene);
  void SheetPanel(ViewerScene& scene);
  void AddPart(ViewerScene& scene, SDL_Rect rect, Vector2 pivot, const std::string& name);
  void FindWarnings(ViewerScene& scene);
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
  // Passed to Apply as its merge flag: false for the first command of a step, true after it. An
  // inserted key counts as the first command, which is how the insertion and the edit after it
  // become one entry.
  bool stepHasEdit = false;
  // Set by BeginStep and kept for the whole step, so each command of a drag goes to the same key.
  // The values remain after EndStep and mean nothing until the next BeginStep.
  int32_t stepAnimation = -1;
  int32_t stepKey = -1;

  Gesture gesture = Gesture::None;
  // The mouse in window pixels at the last motion handled. Commands carry only the difference from
  // here, not the way from the start of the drag.
  ImVec2 lastMouse;
  int corner = 0;

  std::string status;  // the last thing the window said

  Pose copiedPose;
  bool hasCopiedPose = false;
  int duplicateTime = 0;
  char nameField[MAX_NAME_LENGTH + 1] = "";
  int draggedKey = -1;      // key whose timeline mark is dragged
  float draggedPixels = 0;  // how far, in window pixels
  int32_t draggedFrom = 0;  // its time when the drag began
  bool draggedApplied = false;

  // The linter's warnings for the model as it is, each with the animation
  // and key it lies in (-1 when none), found again a while after edits.
  struct Check {
    LintWarning warning;
    int32_t animation = -1;
    int32_t key = -1;
  };
  std::vector<Check> checks;

  // The sheet panel: a rectangle dragged on the sheet and its pivot make a
  // part; islands of the sheet are proposed as parts.
  bool showSheet = false;
  float sheetZoom = 2;
  bool cutting = false;
  ImVec2 cutStart;
  SDL_Rect cut = {0, 0, 0, 0};
  Vector2 cutPivot;
  bool hasPivot = false;
  char partName[MAX_NAME_LENGTH + 1] = "";
  int32_t parentChoice = -1;  // file-wide slot, -1 for none
  std::vector<SDL_Rect> proposals;
  // No count of changes equals this at the start, so the model is checked once even before the
  // first edit.
  size_t changesChecked = SIZE_MAX;
  Uint32 lastCheck = 0;
  // Only compared with the two copies, changesChecked and changesInRecovery. A difference means
  // that the linter or the recovery file lags behind the model, so whatever changes the model has
  // to count here.
  size_t changes = 0;  // edits, undos and redos so far
  size_t changesInRecovery = 0;
  Uint32 lastRecoveryWrite = 0;
  bool recoveryWritten = false;
  bool recoveryFailed = false;

  Question pendingQuestion = Question::None;  // opened at the next frame
  Question openQuestion = Question::None;     // asked; None once answered
  const char* popupTitle = nullptr;           // of the question on screen
  bool closing = false;                       // the close was confirmed
  // Ended from outside (SIGTERM, SIGINT): the unsaved edits stay in the
  // recovery file for the next session.
  bool keepRecovery = false;
  bool windowClosed = false;  // a close request of the window in this frame's events
};

// ---------------------------------------------------------------------------
// [SECTION] The hooks: loading and the key an edit changes
// ---------------------------------------------------------------------------

void EditHooks::Loaded(ViewerScene& scene) {
  // A new document starts with an empty history, since the old one's commands belong to a model
  // that is gone. This runs for the first load, for a reload and for Restore alike.
  document = std::make_unique<EditDocument>(*scene.motion);
  // A step still open belonged to the document just replaced, so it is forgotten here rather than
  // ended: EndGroup would reach the new document, which never began a group.
  stepOpen = false;
  gesture = Gesture::None;
  seenOnDisk = FileSignature::Of(file);
  *scene.playing = false;
  if (scene.playhead->selected()) {
    scene.playhead->Seek(0);
  }
  // Only the first load may offer the recovery. Restore and a reload come through here as well and
  // would otherwise ask the same question again.
  if (firstLoad) {
    firstLoad = false;
    const FileSignature saved = FileSignature::Of(recovery);
    // A recovery older than the file is passed over, as the file was saved after it. Equal times
    // count as newer, since a coarse clock may give both the same time. When the file's own
    // signature is empty its time is 0, and a recovery that exists is offered.
    if (saved.exists && saved.modifiedNs >= seenOnDisk.modifiedNs) {
      scene.print("recovery offered: " + recovery);
      Ask(Question::Recovery);
    }
  }
}

// Three results: on a key, key is that key and insertTime is -1; between two keys, key is the
// earlier one and insertTime the millisecond for a new key; with nothing selected it returns false
// and key and insertTime are not set.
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
  // A frame at which a key starts stands for that key whatever the player's clock says, so
  // rounding cannot turn an edit of a key into an insertion close beside it.
  for (size_t k = 0; k < starts.size(); ++k) {
    if (starts[k] == playhead.frame()) {
      key = static_cast<int32_t>(k);
      return true;
    }
  }
  key = player.key1;
  // With the animation at its end, or with both neighbours the same key, there is no gap to insert
  // into, so the edit goes to key2.
  if (player.finished || player.key1 == player.key2) {
    key = player.key2;
    return true;
  }
  // Keys lie on whole milliseconds. With keys at 0 and 500 and the clock at 249.6, time is 250,
  // key stays 0 and insertTime becomes 250. With the clock at 499.7, time is 500 and the loop
  // below picks key 1, so no second key is made at the same time.
  const int32_t time = static_cast<int32_t>(std::lround(player.timer));
  for (int32_t k = 0; k < a.keyCount; ++k) {
    if (a.keyTimes[static_cast<size_t>(k)] == time) {
      key = k;
      return true;
    }
  }
  // Strictly between, and in rising order. When key2 is earlier in time than key1, as on the way
  // from the last key back to the first, nothing is inserted and key1 is edited.
  if (a.keyTimes[static_cast<size_t>(player.key1)] < time &&
      time < a.keyTimes[static_cast<size_t>(player.key2)]) {
    insertTime = time;
  }
  return true;
}

// On true the step is open and the caller has to end it with EndStep, at once for a button, or at
// the release for a drag. On false no group is left open and the reason has been shown.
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
      // The group was begun before the insertion was tried, so it has to be ended here too, or
      // later edits would fall into it.
      EndStep();
      Refused(problem);
      return false;
    }
    // Target gave the key before the gap, and the new key follows it: inserted between keys 0 and
    // 1 it is key 1, so stepKey goes from 0 to 1.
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

// The problem string is taken by reference on purpose. Callers pass the maker's call and the
// string it fills in one argument list, whose order of evaluation is not fixed. The string is read
// only here, after all arguments are done; a copy could be taken before the maker had written its
// reason.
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

// Like ApplyInStep but without the merge flag, so the command is an entry of the history by
// itself. It suits buttons that need no key inserted first. The result lets the caller follow up
// only on success.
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

// Shown in the panel through status and printed as well. The flush matters when the output is a
// pipe, where the line would otherwise wait in a buffer.
void EditHooks::Refused(const std::string& why) {
  status = "refused: " + why;
  printf("%s\n", PrintableText("edit refused: " + why).c_str());
  fflush(stdout);
}

void EditHooks::Changed(ViewerScene& scene) {
  ++changes;
  // An undo may take away the animation that is shown. With 3 animations left and number 3 shown,
  // the limit gives 2, the last one. With nothing selected the first is asked for.
  const int32_t number = scene.playhead->selected() ? scene.playhead->animationNumber() : 0;
  scene.modelChanged(std::min(number, scene.motion->total_animations - 1));
}

// ---------------------------------------------------------------------------
// [SECTION] The hooks: gestures
// ---------------------------------------------------------------------------

const PartOutline* EditHooks::ChosenOutline(ViewerScene& scene) const {
  // Looks for the chosen slot among the outlines of the pose shown. It finds none when no part is
  // chosen or when the chosen one has no outline, and gestures, handles and fields then do
  // nothing.
  for (const PartOutline& outline : *scene.outlines) {
    if (outline.slot == *scene.chosenSlot) {
      return &outline;
    }
  }
  return nullptr;
}

// The makers and GroupOf take the outline's part number, not the slot of the choice, so edits
// should get their part from here.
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
  // The tests run from the pivot outwards and the first that fits wins, so a corner lying on the
  // dot or on the ring cannot be grabbed there. The reach is in window pixels and so stays the
  // same at any zoom of the stage.
  if (Distance(mouse, pivot) <= HANDLE_REACH) {
    chosen = Gesture::Move;
  } else if (std::fabs(Distance(mouse, pivot) - RING_RADIUS) <= HANDLE_REACH) {
    // Grabbed on a band around the ring: with radius 48 and reach 7, from 41 to 55 pixels from the
    // pivot.
    chosen = Gesture::Rotate;
  } else {
    for (int j = 0; j < 4; ++j) {
      if (Distance(mouse, scene.toWindow(outline->corners[j])) <= HANDLE_REACH) {
        // Corners move one by one only when the viewer shows quads and this part has one;
        // otherwise they scale the part. Handles uses the same condition to choose the marks, and
        // the two have to agree.
        chosen = scene.playhead->quads() && outline->quad ? Gesture::Corner : Gesture::Scale;
        corner = j;
      }
    }
  }
  // The order matters: BeginStep opens a group and may insert a key, so it runs only after a
  // handle was hit. A click elsewhere on the stage leaves the history alone and is passed on.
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
  // Both points are converted before they are subtracted, so the stage's zoom and scroll drop out
  // and the difference is in the units of the model's positions.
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
      // The two angles can lie on either side of the jump at half a turn. From 179 to -179 degrees
      // the difference is -358; adding a full turn gives the 2 degrees really moved. Without this
      // the part would spin nearly once round.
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
      // On a mirrored stage the part appears turned the other way, so the sign is changed to find
      // the axes as they are seen.
      const float r = motion.animations[static_cast<size_t>(stepAnimation)]
                          .keys[static_cast<size_t>(row)][static_cast<size_t>(stepKey)]
                          .rotation *
                      (mirrored ? -1.0f : 1.0f);
      // Turns a stage point back by the part's rotation around the pivot, so that x and y run
      // along the part's width and height. Scaling in stage axes would pull a turned part out of
      // shape.
      const auto local = [&](Vector2 p) {
        const Vector2 v = p - outline->pivot;
        return Vector2(v.x * std::cos(r) + v.y * std::sin(r),
                       -v.x * std::sin(r) + v.y * std::cos(r));
      };
      const Vector2 a = local(from);
      const Vector2 b = local(to);
      // The factor for each axis is new distance over old: from (10, 0.5) to (12, 3) gives 1.2
      // across, and 1 along y. An axis within 1 unit of the pivot keeps its factor, as dividing by
      // so small a distance would make the part jump.
      Vector2 factors(std::fabs(a.x) > 1 ? b.x / a.x : 1.0f, std::fabs(a.y) > 1 ? b.y / a.y : 1.0f);
      // With Shift one factor serves both axes, the ratio of the whole distances: from (3, 4) to
      // (6, 8) is 5 to 10, so 2. It is never negative, so a part is not flipped this way.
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
  // Moved on even if the command is then refused, so a refused movement is dropped and not added
  // to the next one.
  lastMouse = mouse;
  ApplyInStep(scene, std::move(command), problem);
}

// Takes events in a fixed order: closing first, then the keys of an open question, then shortcuts
// and gestures. True means the event has been dealt with here; false leaves it to the viewer.
bool EditHooks::Event(ViewerScene& scene, const SDL_Event& event) {
  const ImGuiIO& io = ImGui::GetIO();
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    windowClosed = true;
  } else if (event.type == SDL_QUIT && !closing) {
    if (windowClosed) {
      return true;  // SDL's quit after the window's own close request, which asks
    }
    // No window asked: a signal. There is no one to answer a question, so the
    // edits go to the recovery file and the window closes.
    if (document->Modified() && scale.x == 1.0f && scale.y == 1.0f) {
      WriteRecovery();
      // Without this the destructor would remove the recovery file just written, since closing is
      // set as well.
      keepRecovery = true;
    }
    closing = true;
    return false;
  }
  // A key event carries the modifiers held when it happened; by the time the
  // queue is read they may have been let go.
  const int mods = event.type == SDL_KEYDOWN ? static_cast<int>(event.key.keysym.mod)
                                             : static_cast<int>(SDL_GetModState());
  if (openQuestion != Question::None || pendingQuestion != Question::None) {
    // A question is open: its keys answer it, the rest waits.
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      const SDL_Keycode key = event.key.keysym.sym;
      // The key may arrive after Ask but before the popup has been drawn, so a pending question
      // can be answered too.
      const Question question = openQuestion != Question::None ? openQuestion : pendingQuestion;
      const auto answered = [&] {
        openQuestion = Question::None;
        pendingQuestion = Question::None;
      };
      if (question == Question::Close && (key == SDLK_s || key == SDLK_d || key == SDLK_ESCAPE)) {
        // Cleared before acting on the key, because Save may itself ask whether to overwrite a
        // changed file. Clearing afterwards would wipe out that new question.
        answered();
        if (key == SDLK_s) {
          Save(scene, false);
          // Save returns nothing. If it was refused, or asked a question instead, the document is
          // still modified and the window stays open.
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
          // Takes the file's present state as seen: the edits are kept, no question comes until
          // the file changes again, and a later save does not ask about this change.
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
    // Presses are held back from the viewer while a question is open. Releases and mouse movement
    // still go through, so nothing there is left thinking a button is held.
    return event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN;
  }
  switch (event.type) {
    case SDL_KEYDOWN: {
      // Only shortcuts with Ctrl are handled here. Text typed into a field keeps its own keys,
      // Ctrl+Z included, and a held Ctrl+Z undoes one step, not many.
      if (io.WantTextInput || (mods & KMOD_CTRL) == 0 || event.key.repeat != 0) {
        return false;
      }
      const SDL_Keycode key = event.key.keysym.sym;
      if (key == SDLK_z || key == SDLK_y) {
        const bool redo = key == SDLK_y || (mods & KMOD_SHIFT) != 0;
        // Undo and redo work on finished steps, so a drag in progress is closed as one step before
        // the history moves.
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
      // The upper bounds are excluded, so a click on the first pixel beyond the stage belongs to
      // whatever lies there.
      const bool onStage = mouse.x >= scene.stageMin.x && mouse.x < scene.stageMax.x &&
                           mouse.y >= scene.stageMin.y && mouse.y < scene.stageMax.y;
      if (event.button.button != SDL_BUTTON_LEFT || io.WantCaptureMouse || !onStage) {
        return false;
      }
      return StartGesture(scene, mouse);
    }
    case SDL_MOUSEMOTION:
      // Movement belongs to a gesture only between a press on a handle and its release; the rest
      // is passed on to the viewer.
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
  // Compares with the state last loaded, saved or accepted. A file deleted meanwhile differs as
  // well and so also brings the question. Overwrite skips this test, as the user has then already
  // answered.
  if (!overwrite && FileSignature::Of(file) != seenOnDisk) {
    scene.print("file changed on disk: " + file);
    Ask(Question::FileChanged);
    return;
  }
  std::string problem;
  bool saved = false;
  {
    // The redirect ends with the inner block, so only the writer's own log lines are kept quiet.
    // The reason for a failure still arrives through problem.
    RuntimeLogRedirect quiet(nullptr);
    saved = scene.motion->Save_TXT(file, &problem);
  }
  if (!saved) {
    Refused("not saved: " + problem);
    return;
  }
  document->MarkSaved();
  // Taken after the write, so it describes the file just saved. With the old signature FileChanged
  // would take our own save for someone else's.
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
  } else if (!recoveryFailed) {
    // Said once; the next edits try again.
    recoveryFailed = true;
    status = "the recovery file cannot be written: " + problem;
    printf("%s\n", PrintableText(status).c_str());
    fflush(stdout);
  }
  // Set after a failure as well. Frame writes only when this differs from changes, so a folder
  // that cannot be written is tried again after the next edit and not at every frame.
  changesInRecovery = changes;
}

void EditHooks::Restore(ViewerScene& scene) {
  std::string problem;
  const std::string copy = CopyAsTextFile(recovery, problem);
  if (copy.empty()) {
    Refused(problem);
    return;
  }
  // Calls back into Loaded, which replaces the document and reads the signature of the edited
  // file, not of the copy. A later save therefore still goes to the original file. The copy is
  // removed whether or not it loaded.
  const bool loaded = scene.replaceModel(copy, problem);
  unlink(copy.c_str());
  if (!loaded) {
    Refused("the recovery file does not load: " + problem);
    return;
  }
  // Loaded made a fresh document for the file's model; this one is newer.
  document->MarkUnsaved();
  // Makes the count differ from changesInRecovery, so the next Frame writes the restored edits out
  // again and sets recoveryWritten. From then on the file counts as this session's own and is
  // removed by a save or a confirmed close.
  ++changes;
  scene.print("restored " + recovery);
  status = "restored the unsaved edits of an earlier session";
}

// True agrees to a reload, which loses nothing when there are no unsaved edits. With unsaved edits
// the answer is false, and a question is asked only if the edited file itself has changed.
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

// Setting closing here matters beyond the result: it lets the quit event pass Event without being
// taken for a signal, and it lets the destructor remove the recovery file.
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
  // Set before the event is pushed, since Event would otherwise treat this quit as one from
  // outside and write a recovery for edits that were just discarded.
  closing = true;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// ---------------------------------------------------------------------------
// [SECTION] The hooks: the edit panel, handles and questions
// ---------------------------------------------------------------------------

void EditHooks::Frame(ViewerScene& scene) {
  windowClosed = false;
  // The first edit is written at the next frame, later ones at most every 5 seconds: after a write
  // at 12000 ms, the next comes at 17000 or later. The unsigned difference stays right when the
  // tick counter wraps. A model loaded at another scale is left out, because its text would hold
  // the scaled values.
  if (document->Modified() && changes != changesInRecovery && scale.x == 1.0f && scale.y == 1.0f &&
      (!recoveryWritten || SDL_GetTicks() - lastRecoveryWrite >= RECOVERY_INTERVAL_MS)) {
    lastRecoveryWrite = SDL_GetTicks();
    WriteRecovery();
  } else if (!document->Modified() && recoveryWritten) {
    // Reached when undo has led back to the saved state. Only a recovery written by this session
    // is removed here; one from an earlier session waits until its question is answered.
    unlink(recovery.c_str());  // back at what the file holds
    recoveryWritten = false;
    changesInRecovery = changes;
  }
  Handles(scene);
  if (showSheet) {
    SheetPanel(scene);
  }
  Questions(scene);
}

void EditHooks::Handles(ViewerScene& scene) {
  const PartOutline* outline = ChosenOutline(scene);
  if (outline == nullptr) {
    return;
  }
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  // The foreground list draws over all windows, so without the clip a handle near the edge would
  // be painted across the panels.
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
  if (!ImGui::CollapsingHeader("Edit", ImGuiTreeNodeFlags_DefaultOpen)) {
    return;
  }
  int32_t animation = -1;
  int32_t key = -1;
  int32_t insertTime = -1;
  if (Target(scene, animation, key, insertTime)) {
    const KivAnimation& a = scene.motion->animations[static_cast<size_t>(animation)];
    if (insertTime >= 0) {
      ImGui::TextWrapped("between keys %d and %d: an edit inserts a key at %d ms", key, key + 1,
                         insertTime);
    } else {
      ImGui::Text("editing key %d at %d ms", key, a.keyTimes[static_cast<size_t>(key)]);
    }
    std::string problem;
    // The button stands to the left of && so that it is drawn in either state. On a key there is
    // no gap to fill, and a press does nothing. Delete below works the other way round and needs a
    // frame that lies on a key.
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
    // Both look up the target again for themselves, since a button above may have inserted or
    // removed a key in this same frame.
    PartFields(scene);
    KeySection(scene);
  } else {
    ImGui::TextDisabled("no animation to edit");
  }
  AnimationSection(scene);
  ChecksSection(scene);
  ImGui::Checkbox("sheet panel: make parts", &showSheet);
  if (!status.empty()) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(PrintableText(status).c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::PushTextWrapPos(0);
  ImGui::TextDisabled(
      "click a part; drag its dot to move, its ring to turn, its corners to scale (Shift keeps "
      "the aspect; in quads, the corners); Alt poses it alone   Ctrl+Z undo   Ctrl+Shift+Z, "
      "Ctrl+Y redo   Ctrl+S save");
  ImGui::PopTextWrapPos();
  ImGui::Separator();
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
  // A copy and not a reference: BeginStep below may insert a key, which can move the track's
  // storage, while the fields still need the values they were drawn with.
  Key shown = track[static_cast<size_t>(key)];
  if (insertTime >= 0) {
    const int32_t t1 = a.keyTimes[static_cast<size_t>(key)];
    const int32_t t2 = a.keyTimes[static_cast<size_t>(key + 1)];
    // Shows the pose as it would be at the key to be inserted. Between keys at 0 and 500 ms with
    // insertTime 125 the weight is 125 / 500 = 0.25. The divisor cannot be 0, because insertTime
    // is set only strictly between two times.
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
  // Generic, so that the makers are not wrapped (and allocated) every frame.
  const auto field = [&](bool changed, const auto& make) {
    // The step begins at the first change and stays open while the field is held, so a whole drag
    // is one undo. The command is made only after BeginStep, because stepAnimation and stepKey are
    // not valid before it.
    if (changed && (stepOpen || BeginStep(scene))) {
      std::string problem;
      EditPointer command = make(problem);
      ApplyInStep(scene, std::move(command), problem);
    }
    // IsItemDeactivated speaks of the widget drawn last, so field has to be called straight after
    // its widget. The test of gesture keeps a field from ending a step that a drag on the stage
    // has opened.
    if (ImGui::IsItemDeactivated() && stepOpen && gesture == Gesture::None) {
      EndStep();
    }
  };
  ImGui::PushItemWidth(-100);
  const bool movedField = ImGui::DragFloat2("position", position, 0.5f);
  // MakeMove takes a difference, and shown is read anew in each frame, so only this frame's part
  // of the drag is passed: a field going from 10 to 10.5 moves the part by 0.5.
  field(movedField, [&](std::string& problem) {
    return MakeMove(motion, stepAnimation, stepKey, part,
                    Vector2(position[0], position[1]) - shown.position, alone, problem);
  });
  const bool turned = ImGui::DragFloat("rotation deg", &degrees, 0.5f);
  // The field is in degrees and the model in radians. The new value is converted back before the
  // old rotation is taken off, so a field going from 0 to 90 turns the part by about 1.571.
  field(turned, [&](std::string& problem) {
    return MakeRotate(motion, stepAnimation, stepKey, part, degrees * PI / 180.0f - shown.rotation,
                      alone, problem);
  });
  const bool scaled = ImGui::DragFloat2("scale", factors, 0.01f);
  const bool faded = ImGui::SliderFloat("alpha", &alpha, 0.0f, 1.0f);
  ImGui::PopItemWidth();
  const bool toggled = ImGui::Checkbox("shown", &active);
  // Scale, alpha and visibility are set together in one group. The remaining values are read from
  // the key as it is now, since the position or rotation field may have changed them after shown
  // was taken; using shown for them would undo that.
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
    // A checkbox is not held like a slider, so its step ends at once. Steps of the scale and alpha
    // fields are ended by the branch below, in the first frame with no active widget.
    if (toggled) {
      EndStep();
    }
  } else if (stepOpen && gesture == Gesture::None && !ImGui::IsAnyItemActive()) {
    EndStep();
  }
  // false comes first, so "draw earlier" stands on the left and passes up as false to MakeOrder.
  // Each press is a step of its own.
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
  if (ImGui::Button("Delete part")) {
    std::string problem;
    // On success the choice is dropped, because the chosen slot no longer stands for the part that
    // was deleted.
    if (ApplyAlone(scene, MakePartDelete(motion, animation, part, problem), problem)) {
      *scene.chosenSlot = -1;
    }
  }
}

// The keys of the animation as marks on a strip by their time: a click goes
// to a key, a drag retimes it (key 0 stays at 0, times stay in order).
void EditHooks::KeySection(ViewerScene& scene) {
  if (!ImGui::CollapsingHeader("Keys")) {
    return;
  }
  int32_t animation = -1;
  int32_t key = -1;
  int32_t insertTime = -1;
  if (!Target(scene, animation, key, insertTime)) {
    return;
  }
  const KivMotion& motion = *scene.motion;
  const KivAnimation& a = motion.animations[static_cast<size_t>(animation)];
  const float width = std::max(120.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(start, ImVec2(start.x + width, start.y + 22), IM_COL32(40, 44, 52, 255));
  // At least 1, so that markX does not divide by zero when the only key lies at 0.
  const float last = static_cast<float>(std::max(a.keyTimes.back(), 1));
  // Leaves 6 pixels free at each end so that the outer marks fit. On a strip 212 wide with the
  // last key at 500 ms, 250 ms lies at 6 + 200 * 250 / 500 = 106.
  const auto markX = [&](int32_t time) {
    return start.x + 6 + (width - 12) * static_cast<float>(time) / last;
  };
  std::string problem;
  for (int32_t k = 0; k < a.keyCount; ++k) {
    const float x = markX(a.keyTimes[static_cast<size_t>(k)]);
    ImGui::SetCursorScreenPos(ImVec2(x - 5, start.y));
    ImGui::PushID(k);
    ImGui::InvisibleButton("mark", ImVec2(10, 22));
    if (ImGui::IsItemActivated()) {
      draggedKey = k;
      draggedPixels = 0;
      draggedFrom = a.keyTimes[static_cast<size_t>(k)];
      draggedApplied = false;
    }
    if (ImGui::IsItemActive() && draggedKey == k && k > 0) {
      // The pixels are summed and added to the time at the start of the drag, not to the present
      // time. Rounding therefore does not pile up, and a mark held back by its neighbour waits
      // until the mouse returns. 20 pixels on 200 usable ones over 500 ms are 50 ms.
      draggedPixels += ImGui::GetIO().MouseDelta.x;
      const int32_t wanted =
          draggedFrom + static_cast<int32_t>(std::lround(draggedPixels * last / (width - 12)));
      // Keeps the times strictly rising: with keys at 0, 200 and 500 the middle one may go from 1
      // to 499. The last key has no upper neighbour. The inner max keeps the bounds in order,
      // which std::clamp requires.
      const int32_t low = a.keyTimes[static_cast<size_t>(k - 1)] + 1;
      const int32_t high =
          k + 1 < a.keyCount ? a.keyTimes[static_cast<size_t>(k + 1)] - 1 : INT32_MAX;
      const int32_t time = std::clamp(wanted, low, std::max(low, high));
      if (time != a.keyTimes[static_cast<size_t>(k)]) {
        std::string why;
        // draggedApplied is the merge flag: the first change of the drag makes an entry in the
        // history and the later ones join it, so one undo restores the time before the drag.
        if (document->Apply(MakeKeyTime(motion, animation, k, time, problem), why,
                            draggedApplied)) {
          draggedApplied = true;
          Changed(scene);
        }
      }
    }
    if (ImGui::IsItemDeactivated() && draggedKey == k) {
      // A press that changed no time counts as a click and goes to the key. A negative start frame
      // is not a place to go to and is passed over.
      if (!draggedApplied && scene.playhead->keyFrames()[static_cast<size_t>(k)] >= 0) {
        scene.playhead->Seek(scene.playhead->keyFrames()[static_cast<size_t>(k)]);
      }
      draggedKey = -1;
    }
    const bool current = insertTime < 0 && k == key;
    // Read again from the model, as the drag above may just have changed the time; the mark then
    // follows the mouse in the same frame. The limit keeps the index inside the list.
    const float markAt = markX(motion.animations[static_cast<size_t>(animation)]
                                   .keyTimes[static_cast<size_t>(std::min(k, a.keyCount - 1))]);
    draw->AddRectFilled(ImVec2(markAt - 3, start.y + 3), ImVec2(markAt + 3, start.y + 19),
                        current ? IM_COL32(255, 220, 0, 255) : IM_COL32(255, 160, 60, 255));
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("key %d at %d ms%s", k, a.keyTimes[static_cast<size_t>(k)],
                        k > 0 ? ": drag to retime" : "");
    }
    ImGui::PopID();
  }
  // The strip's room, claimed after the marks so that it takes none of their
  // clicks.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, 22));
  if (ImGui::Button("Copy pose")) {
    hasCopiedPose = CopyPose(motion, animation, key, copiedPose, problem);
    status = hasCopiedPose ? "pose copied" : problem;
  }
  ImGui::SameLine();
  // BeginStep comes last, so it runs only for a real press with a pose to paste. Placed earlier,
  // it would open a group that nobody ends.
  if (ImGui::Button("Paste pose") && hasCopiedPose && BeginStep(scene)) {
    ApplyInStep(scene, MakePosePaste(motion, stepAnimation, stepKey, copiedPose, problem), problem);
    EndStep();
  }
  ImGui::SetNextItemWidth(110);
  ImGui::InputInt("ms##duplicate", &duplicateTime, 100);
  ImGui::SameLine();
  if (ImGui::Button("Duplicate key to") && insertTime < 0) {
    ApplyAlone(scene, MakeKeyDuplicate(motion, animation, key, duplicateTime, problem), problem);
  }
}

// New, duplicated, renamed and deleted animations, in the section of the one
// shown; the browser lists them by section.
void EditHooks::AnimationSection(ViewerScene& scene) {
  if (!ImGui::CollapsingHeader("Animation")) {
    return;
  }
  const int32_t animation = scene.playhead->animationNumber();
  const KivMotion& motion = *scene.motion;
  ImGui::SetNextItemWidth(200);
  ImGui::InputText("name", nameField, sizeof nameField);
  const std::string name = nameField;
  std::string problem;
  // Asked before the edit, while the model still has its old list. It is the number under which
  // the new animation will stand, and added uses it to show that animation.
  const int32_t number = NewAnimationNumber(motion, animation);
  // Does not go through Changed, which would stay with the animation shown before. It counts the
  // change itself and shows the new one.
  const auto added = [&](EditPointer command) {
    std::string why;
    if (command == nullptr || !document->Apply(std::move(command), why)) {
      Refused(command == nullptr ? problem : why);
      return;
    }
    ++changes;
    scene.modelChanged(number);
  };
  if (ImGui::Button("New")) {
    added(MakeAnimationNew(motion, animation, name, problem));
  }
  ImGui::SameLine();
  if (ImGui::Button("Duplicate")) {
    added(MakeAnimationDuplicate(motion, animation, name, problem));
  }
  ImGui::SameLine();
  if (ImGui::Button("Rename")) {
    ApplyAlone(scene, MakeAnimationRename(motion, animation, name, problem), problem);
  }
  ImGui::SameLine();
  if (ImGui::Button("Delete")) {
    EditPointer command = MakeAnimationDelete(motion, animation, problem);
    std::string why;
    if (command == nullptr || !document->Apply(std::move(command), why)) {
      Refused(problem.empty() ? why : problem);
    } else {
      ++changes;
      // Keeps the same number where that is still possible: deleting number 2 of three leaves two,
      // and the limit gives 1. The outer max keeps the number from going below 0.
      scene.modelChanged(std::max(0, std::min(animation, motion.total_animations - 1)));
    }
  }
}

// The linter's warnings for the model in its canonical text, which is
// written to a temporary file for it; each warning's line tells its
// animation and key.
void EditHooks::FindWarnings(ViewerScene& scene) {
  checks.clear();
  std::string text;
  std::string problem;
  {
    RuntimeLogRedirect quiet(nullptr);
    if (!scene.motion->Write_TXT(text, &problem)) {
      checks.push_back({{0, "the model cannot be saved: " + problem}, -1, -1});
      return;
    }
  }
  const char* folder = getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                     "/kivmotion-checks-XXXXXX.txt";
  const int descriptor = mkstemps(path.data(), 4);
  if (descriptor < 0) {
    return;
  }
  const bool written = WriteAllBytes(descriptor, text.data(), text.size());
  close(descriptor);
  std::vector<LintWarning> warnings;
  if (written) {
    // Given the path of exactly the text held above, so the line numbers in the warnings fit that
    // text when it is walked below. The file has to stay until the linter is done and is removed
    // right after.
    warnings = LintMotion(*scene.motion, path);
  }
  unlink(path.c_str());
  // One pass over the lines, the warnings in line order.
  int64_t line = 1;
  size_t at = 0;
  int32_t animation = -1;
  int32_t key = -1;
  for (const LintWarning& warning : warnings) {
    // Goes on from where the last warning stopped, so the text is read once however many warnings
    // there are. This relies on their line numbers not falling.
    while (line < warning.line && at < text.size()) {
      const size_t end = text.find('\n', at);
      const std::string_view row(text.data() + at,
                                 (end == std::string::npos ? text.size() : end) - at);
      // Counts the animations by their order in the text instead of reading the number on the
      // line. The key starts again at -1, so lines before an animation's first key are not given
      // to the last key of the one before.
      if (row.rfind("ANIMATION_NUMBER,", 0) == 0) {
        ++animation;
        key = -1;
      } else if (row.rfind("KEY,", 0) == 0) {
        key = std::atoi(std::string(row.substr(4)).c_str());
      }
      at = end == std::string::npos ? text.size() : end + 1;
      ++line;
    }
    checks.push_back({warning, animation, key});
  }
}

void EditHooks::ChecksSection(ViewerScene& scene) {
  // Found again once the edits have rested for half a second.
  if (changes != changesChecked && SDL_GetTicks() - lastCheck >= 500) {
    lastCheck = SDL_GetTicks();
    // The time counts from the last check, so during a long drag the model is checked about twice
    // a second. The check writes and reads a whole file, which is too much for every frame.
    changesChecked = changes;
    FindWarnings(scene);
  }
  char label[48];
  // Only the text after ### identifies the header to ImGui. Without it, each new count would make
  // a different header, and an open section would close.
  snprintf(label, sizeof label, "Checks (%zu)###checks", checks.size());
  if (!ImGui::CollapsingHeader(label)) {
    return;
  }
  if (checks.empty()) {
    ImGui::TextDisabled("no warnings");
  }
  // Grows with the list up to 160 pixels and scrolls beyond that: 3 warnings take 68, and from 8
  // on the limit holds.
  ImGui::BeginChild("warnings", ImVec2(0, std::min(160.0f, 20.0f * checks.size() + 8)));
  for (size_t n = 0; n < checks.size(); ++n) {
    const Check& check = checks[n];
    // The list may be older than the model for a moment, for instance after an animation was
    // deleted, so the stored number is tested before it is used.
    const std::string where =
        check.animation >= 0 && check.animation < scene.motion->total_animations
            ? "\"" + scene.motion->animations[static_cast<size_t>(check.animation)].name + "\"" +
                  (check.key >= 0 ? " key " + std::to_string(check.key) : std::string())
            : std::string("parts");
    ImGui::PushID(static_cast<int>(n));
    if (ImGui::Selectable(PrintableText(where + ": " + check.warning.message).c_str()) &&
        check.animation >= 0 && check.animation < scene.motion->total_animations) {
      // Called only to show the warning's animation; the model has not changed, so changes is not
      // counted up. It has to come before keyFrames is read, as the frames belong to the animation
      // shown.
      scene.modelChanged(check.animation);
      const std::vector<int>& starts = scene.playhead->keyFrames();
      if (check.key >= 0 && static_cast<size_t>(check.key) < starts.size() &&
          starts[static_cast<size_t>(check.key)] >= 0) {
        scene.playhead->Seek(starts[static_cast<size_t>(check.key)]);
      }
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void EditHooks::AddPart(ViewerScene& scene, SDL_Rect rect, Vector2 pivot, const std::string& name) {
  PartSpec spec;
  spec.name = name;
  spec.rect = rect;
  spec.pivot = pivot;
  spec.parent = parentChoice;
  const int32_t animation = scene.playhead->selected() ? scene.playhead->animationNumber() : -1;
  std::string problem;
  if (ApplyAlone(scene, MakePartAdd(*scene.motion, animation, spec, problem), problem)) {
    status = "part \"" + name + "\" added";
  }
}

// The sheet at a zoom, the rig's parts on it, the rectangle being cut and
// the islands proposed; a drag cuts a rectangle, a click inside it sets the
// pivot (else the middle of its bottom edge).
void EditHooks::SheetPanel(ViewerScene& scene) {
  const KivMotion& motion = *scene.motion;
  // Over the lower part of the stage at first, clear of the edit panel.
  ImGui::SetNextWindowPos(ImVec2(scene.stageMin.x + 8, scene.stageMax.y - 8),
                          ImGuiCond_FirstUseEver, ImVec2(0, 1));
  ImGui::SetNextWindowSize(ImVec2(std::max(300.0f, scene.stageMax.x - scene.stageMin.x - 16), 330),
                           ImGuiCond_FirstUseEver);
  // ImGui wants End after Begin even when Begin returns false, as for a collapsed window, so each
  // early return here calls it.
  if (!ImGui::Begin("Sheet", &showSheet)) {
    ImGui::End();
    return;
  }
  const Texture& sheet = motion.sheet;
  if (sheet.texture == nullptr) {
    ImGui::TextWrapped("The sheet image %s did not load.", PrintableText(motion.sheetFile).c_str());
    ImGui::End();
    return;
  }
  ImGui::SetNextItemWidth(140);
  ImGui::SliderFloat("zoom##sheet", &sheetZoom, 0.25f, 8.0f, "%.2f", ImGuiSliderFlags_Logarithmic);
  const int32_t animation = scene.playhead->selected() ? scene.playhead->animationNumber() : -1;
  const Rig rig = RigOf(motion, animation);
  ImGui::SameLine();
  if (ImGui::Button("Find parts")) {
    const uint32_t alpha = pixelFormat != nullptr ? pixelFormat->Amask : 0x000000FFu;
    proposals.clear();
    for (const SDL_Rect& island :
         FindIslands(sheet.pixels, sheet.width, sheet.height, sheet.pixelPitch, alpha, 4)) {
      // An island that a part of the rig already covers is no news.
      bool covered = false;
      for (int32_t slot = rig.first; slot < rig.end && !covered; ++slot) {
        SDL_Rect overlap;
        if (SDL_IntersectRect(&island, &motion.parts[static_cast<size_t>(slot)].rect, &overlap)) {
          // Covered means that a part takes more than half of the island. For an island of 10 x
          // 10, an overlap of 8 x 7 counts (112 > 100) and one of 5 x 10 does not (100 > 100 is
          // false). 64 bits keep the products from overflowing.
          covered = int64_t{overlap.w} * overlap.h * 2 > int64_t{island.w} * island.h;
        }
      }
      if (!covered) {
        proposals.push_back(island);
      }
    }
    status = std::to_string(proposals.size()) + " islands proposed";
  }

  const float room = ImGui::GetContentRegionAvail().y - 90;
  const float wanted = static_cast<float>(sheet.height) * sheetZoom + 24;
  ImGui::BeginChild("sheetview", ImVec2(0, std::max(60.0f, std::min(wanted, room))), true,
                    ImGuiWindowFlags_HorizontalScrollbar);
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  const ImVec2 size(static_cast<float>(sheet.width) * sheetZoom,
                    static_cast<float>(sheet.height) * sheetZoom);
  ImGui::Image(reinterpret_cast<ImTextureID>(sheet.texture), size);
  // Window pixels to sheet pixels: at zoom 2, a point 30 right of the image's corner is x = 15.
  // The clamp stops a drag at the sheet's edge, so a rectangle cannot start outside it.
  const auto toSheet = [&](ImVec2 p) {
    return ImVec2(std::clamp((p.x - corner.x) / sheetZoom, 0.0f, static_cast<float>(sheet.width)),
                  std::clamp((p.y - corner.y) / sheetZoom, 0.0f, static_cast<float>(sheet.height)));
  };
  const auto toScreen = [&](float x, float y) {
    return ImVec2(corner.x + x * sheetZoom, corner.y + y * sheetZoom);
  };
  const ImGuiIO& io = ImGui::GetIO();
  // A cut begins only on the image, but it is followed by the button alone, so a drag may leave
  // the image and be released anywhere.
  if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    cutting = true;
    cutStart = toSheet(io.MousePos);
  }
  if (cutting) {
    const ImVec2 now = toSheet(io.MousePos);
    const float dx = std::fabs(now.x - cutStart.x);
    const float dy = std::fabs(now.y - cutStart.y);
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      cutting = false;
      // Measured in window pixels, so a slight tremor of the hand counts as a click at any zoom.
      const bool click = dx * sheetZoom < 3 && dy * sheetZoom < 3;
      const SDL_Point at = {static_cast<int>(now.x), static_cast<int>(now.y)};
      if (click && cut.w > 0 && SDL_PointInRect(&at, &cut)) {
        cutPivot = Vector2(std::round(now.x), std::round(now.y));
        hasPivot = true;
      }
    } else if (dx >= 1 || dy >= 1) {
      // The corner is rounded down and the size to the nearest: from (2.4, 3.7) to (10.1, 9.4)
      // gives 2, 3 and 8 x 6. Taking the smaller coordinate lets the drag go in any direction, and
      // the size is at least 1, since a width of 0 means that nothing is cut.
      cut = {static_cast<int>(std::floor(std::min(now.x, cutStart.x))),
             static_cast<int>(std::floor(std::min(now.y, cutStart.y))),
             std::max(1, static_cast<int>(std::round(dx))),
             std::max(1, static_cast<int>(std::round(dy)))};
      // A pivot set earlier belonged to the old rectangle and may lie outside the new one, so the
      // default applies again.
      hasPivot = false;
    }
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (int32_t slot = rig.first; slot < rig.end; ++slot) {
    const SpritePart& part = motion.parts[static_cast<size_t>(slot)];
    const SDL_Rect& r = part.rect;
    draw->AddRect(toScreen(static_cast<float>(r.x), static_cast<float>(r.y)),
                  toScreen(static_cast<float>(r.x + r.w), static_cast<float>(r.y + r.h)),
                  IM_COL32(80, 200, 255, 200));
    draw->AddText(toScreen(static_cast<float>(r.x) + 1, static_cast<float>(r.y)),
                  IM_COL32(80, 200, 255, 255), PrintableText(part.name).c_str());
  }
  for (const SDL_Rect& r : proposals) {
    draw->AddRect(toScreen(static_cast<float>(r.x), static_cast<float>(r.y)),
                  toScreen(static_cast<float>(r.x + r.w), static_cast<float>(r.y + r.h)),
                  IM_COL32(255, 160, 60, 255), 0, 0, 2);
  }
  if (cut.w > 0) {
    draw->AddRect(toScreen(static_cast<float>(cut.x), static_cast<float>(cut.y)),
                  toScreen(static_cast<float>(cut.x + cut.w), static_cast<float>(cut.y + cut.h)),
                  IM_COL32(255, 220, 0, 255), 0, 0, 2);
    const Vector2 pivot = hasPivot ? cutPivot
                                   : Vector2(static_cast<float>(cut.x) + std::floor(cut.w / 2.0f),
                                             static_cast<float>(cut.y + cut.h));
    draw->AddCircleFilled(toScreen(pivot.x, pivot.y), 4, IM_COL32(255, 60, 200, 255));
  }
  ImGui::EndChild();

  // The new part's form.
  if (cut.w > 0) {
    // The same rule as for the mark drawn above, and the two have to stay alike for the part to
    // get the pivot shown. For a cut at 10, 20 of 5 x 8 the default is 12, 28.
    const Vector2 pivot = hasPivot ? cutPivot
                                   : Vector2(static_cast<float>(cut.x) + std::floor(cut.w / 2.0f),
                                             static_cast<float>(cut.y + cut.h));
    ImGui::Text("rectangle %d, %d, %d x %d, pivot %s, %s", cut.x, cut.y, cut.w, cut.h,
                FloatText(pivot.x).c_str(), FloatText(pivot.y).c_str());
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("name##part", partName, sizeof partName);
    ImGui::SameLine();
    if (ImGui::Button("Add part")) {
      AddPart(scene, cut, pivot, partName);
    }
  } else {
    ImGui::TextDisabled("drag on the sheet to cut a part; click inside to set its pivot");
  }
  const std::string parentLabel =
      parentChoice >= 0 && parentChoice < motion.part_count
          ? PrintableText(motion.parts[static_cast<size_t>(parentChoice)].name)
          : std::string("none");
  ImGui::SetNextItemWidth(160);
  if (ImGui::BeginCombo("parent", parentLabel.c_str())) {
    if (ImGui::Selectable("none", parentChoice < 0)) {
      parentChoice = -1;
    }
    for (int32_t slot = rig.first; slot < rig.end; ++slot) {
      ImGui::PushID(slot);
      if (ImGui::Selectable(PrintableText(motion.parts[static_cast<size_t>(slot)].name).c_str(),
                            parentChoice == slot)) {
        parentChoice = slot;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Another animation may bring another rig, and a deleted part may shrink it. A parent outside
  // the present rig is dropped here, before a proposal accepted below could use it.
  if (!rig.Contains(parentChoice)) {
    parentChoice = -1;
  }
  for (size_t n = 0; n < proposals.size(); ++n) {
    const SDL_Rect r = proposals[n];
    ImGui::PushID(static_cast<int>(n));
    ImGui::Text("island %d, %d, %d x %d", r.x, r.y, r.w, r.h);
    ImGui::SameLine();
    if (ImGui::SmallButton("Accept")) {
      // Named after its place, which no other island of the sheet shares.
      AddPart(
          scene, r,
          Vector2(static_cast<float>(r.x) + std::floor(r.w / 2.0f), static_cast<float>(r.y + r.h)),
          "part_" + std::to_string(r.x) + "_" + std::to_string(r.y));
      // Erasing shifts the later proposals, so the loop stops and the rest of the list is drawn at
      // the next frame. PopID comes before the break to keep ImGui's stack of ids balanced.
      proposals.erase(proposals.begin() + static_cast<long>(n));
      ImGui::PopID();
      break;
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Drop")) {
      proposals.erase(proposals.begin() + static_cast<long>(n));
      ImGui::PopID();
      break;
    }
    ImGui::PopID();
  }
  ImGui::End();
}

void EditHooks::Questions(ViewerScene& scene) {
  (void)scene;
  static const char* const TITLES[] = {"", "Unsaved edits", "File changed on disk",
                                       "Recover unsaved edits"};
  // One popup at a time: a question asked while another is on screen waits until popupTitle is
  // cleared. This is how Save, called from the Close question, can go on to ask about a changed
  // file.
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
  // False means the popup is no longer open. Clearing the title lets the next question appear.
  if (!ImGui::BeginPopupModal(popupTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    popupTitle = nullptr;
    return;
  }
  // A copy, because close resets openQuestion while the branches below still have to know which
  // question they are drawing.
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
  // Checked after EndPopup, whether the answer came by button or by key. Clearing the title frees
  // the place for a question that is waiting.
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
  options.command = "edit";
  options.load.file = file;
  options.load.images = images;
  options.load.scale = scale;
  // Has to outlive RunViewer, which is given only its address. Its destructor runs after the
  // viewer has returned and removes the recovery file if the close was confirmed.
  EditHooks hooks(file, scale);
  return RunViewer(options, &hooks);
}
