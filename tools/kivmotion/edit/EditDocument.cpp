/*
 * Applies edit commands to a model and keeps them on two stacks, done and undone. Apply runs a
 * command and puts it on done, or folds it into the step on top; Undo and Redo move the top step
 * from one stack to the other. The saved state is remembered as a depth of done, which is why the
 * code that rewrites steps also looks after savedDepth. While a group is open, new commands join
 * one SequenceCommand on top of done.
 */
#include "tools/kivmotion/edit/EditDocument.h"

#include <utility>

using namespace kivmotion;

namespace {

// The commands of one group, done in order and undone in reverse.
class SequenceCommand : public EditCommand {
 public:
  void Do(KivMotion& motion) override {
    for (auto& step : steps) {
      step->Do(motion);
    }
  }
  void Undo(KivMotion& motion) override {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      (*step)->Undo(motion);
    }
  }
  bool ChangesTables() const override {
    for (const auto& step : steps) {
      if (step->ChangesTables()) {
        return true;
      }
    }
    return false;
  }
  size_t HeldBytes() const override {
    size_t bytes = sizeof(*this) + steps.capacity() * sizeof(steps[0]);
    for (const auto& step : steps) {
      bytes += step->HeldBytes();
    }
    return bytes;
  }

  std::vector<std::unique_ptr<EditCommand>> steps;
};

}  // namespace

bool EditDocument::Apply(std::unique_ptr<EditCommand> command, std::string& problem, bool merge) {
  if (command == nullptr) {
    return false;
  }
  command->Do(motion);
  // The size can only be measured with the change in place, so the command runs first and is taken
  // back when too large. The history, redo steps included, is untouched by then.
  if (command->ChangesTables() && motion.LoadBytes() > MAX_LOAD_BYTES) {
    command->Undo(motion);
    problem = "the model would be larger than a file may be (see docs/format.md)";
    return false;
  }
  // Saved at depth 3, then one undo: done holds 2. The new step would bring it to 3 again and look
  // saved although the model differs.
  if (savedDepth > static_cast<long>(done.size())) {
    savedDepth = -1;  // the saved state was among the steps that can no longer be redone
  }
  undone.clear();
  if (grouping && groupOpen) {
    // While groupOpen is set the top of done is the group, because Undo, Redo and Clear end the
    // group first; the cast relies on that.
    auto& steps = static_cast<SequenceCommand&>(*done.back()).steps;
    if (!(merge && steps.back()->Merge(*command))) {
      steps.push_back(std::move(command));
    }
    return true;
  }
  if (grouping) {
    auto group = std::make_unique<SequenceCommand>();
    group->steps.push_back(std::move(command));
    done.push_back(std::move(group));
    groupOpen = true;
    return true;
  }
  // The change is already in the model, so Merge only joins the records and the command is
  // dropped. A finished group never merges, since SequenceCommand keeps the default that refuses.
  if (merge && !done.empty() && done.back()->Merge(*command)) {
    if (savedDepth == static_cast<long>(done.size())) {
      savedDepth = -1;  // the step that was saved has changed
    }
    return true;
  }
  done.push_back(std::move(command));
  return true;
}

void EditDocument::BeginGroup() {
  grouping = true;
  groupOpen = false;
}

void EditDocument::EndGroup() {
  grouping = false;
  groupOpen = false;
}

bool EditDocument::Undo() {
  if (done.empty()) {
    return false;
  }
  EndGroup();
  done.back()->Undo(motion);
  undone.push_back(std::move(done.back()));
  done.pop_back();
  return true;
}

bool EditDocument::Redo() {
  if (undone.empty()) {
    return false;
  }
  EndGroup();
  undone.back()->Do(motion);
  done.push_back(std::move(undone.back()));
  undone.pop_back();
  return true;
}

void EditDocument::Clear() {
  done.clear();
  undone.clear();
  savedDepth = 0;
  EndGroup();
}

size_t EditDocument::HistoryBytes() const {
  size_t bytes = (done.capacity() + undone.capacity()) * sizeof(done[0]);
  for (const auto* list : {&done, &undone}) {
    for (const auto& command : *list) {
      bytes += command->HeldBytes();
    }
  }
  return bytes;
}
