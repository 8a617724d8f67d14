// EditCommand: one change to a loaded model that can be taken back.
//
// Every edit of `kivmotion edit`, from the window or from a batch file, is
// one of these, made by the functions of Edits.h after they have checked it
// against the model. Do and Undo cannot fail: whatever can go wrong is found
// before the command exists. Undo puts back every field and float bit that Do
// changed, and each command keeps only what it changes, so memory grows with
// the edits, not with copies of the model.
#pragma once

#include <cstddef>

#include "kivmotion/motion/KivMotion.h"

class EditCommand {
 public:
  virtual ~EditCommand() = default;

  // Applies the change to the model it was made for, in the state it was made
  // in (or, for a redo, the state its Undo left).
  virtual void Do(kivmotion::KivMotion& motion) = 0;
  // Takes the change back, to the bit.
  virtual void Undo(kivmotion::KivMotion& motion) = 0;
  // Folds `next`, applied directly after this one, into this one, so that a
  // drag is one step. False when the two cannot be one command.
  virtual bool Merge(const EditCommand& next) {
    (void)next;
    return false;
  }
  // Adds or removes parts, keys or animations: the document checks the load
  // budget after it.
  virtual bool ChangesTables() const { return false; }
  // Bytes this command holds, its own object included, for the memory figure.
  virtual size_t HeldBytes() const = 0;
};
