// EditDocument: a loaded model with the history of its edits.
//
// The window and batch runs change the model only through Apply, so that
// undo and redo follow every edit. The document also knows whether the model
// differs from what was last saved, which the window's title shows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kivmotion/motion/KivMotion.h"
#include "tools/kivmotion/edit/EditCommand.h"

class EditDocument {
 public:
  // `motion` is not owned and must outlive the document.
  explicit EditDocument(kivmotion::KivMotion& motion) : motion(motion) {}

  // Applies the command and makes it the last step of the history, clearing
  // what could be redone. With `merge`, a command that continues the last
  // step (the next move of a drag, also inside a group) is folded into it. A
  // null command (one
  // that Edits.h refused) applies nothing and returns false; so does a
  // command that would make the model too large to load back, which is taken
  // back again, with the reason in `problem`.
  bool Apply(std::unique_ptr<EditCommand> command, std::string& problem, bool merge = false);
  // Between BeginGroup and EndGroup every applied command joins one step (an
  // edit that first inserts the key it changes). Groups do not nest.
  void BeginGroup();
  void EndGroup();

  // False when there is nothing to undo (or redo).
  bool Undo();
  bool Redo();
  bool CanUndo() const { return !done.empty(); }
  bool CanRedo() const { return !undone.empty(); }
  size_t UndoSteps() const { return done.size(); }

  // The model differs from the one last saved (or loaded): undoing back to
  // the saved state makes this false again.
  bool Modified() const { return savedDepth != static_cast<long>(done.size()); }
  // The model as it is now is what the file holds.
  void MarkSaved() { savedDepth = static_cast<long>(done.size()); }
  // The model as it is now is not what the file holds (restored from a
  // recovery file), whatever is undone or redone.
  void MarkUnsaved() { savedDepth = -1; }
  // Forgets the history, for a model that was loaded again.
  void Clear();
  // Bytes the history holds, for the memory figure.
  size_t HistoryBytes() const;

  kivmotion::KivMotion& motion;

 private:
  std::vector<std::unique_ptr<EditCommand>> done;
  std::vector<std::unique_ptr<EditCommand>> undone;
  // Steps of `done` at the last save; -1 when no undo or redo reaches it.
  long savedDepth = 0;
  bool grouping = false;
  bool groupOpen = false;  // the group already has a step on `done`
};
