// BatchEdit: the edit lines of `kivmotion edit FILE --batch OPS`.
//
// One edit per line, words separated by spaces or tabs; a word with spaces is
// written between double quotes (\" and \\ inside). Blank lines and lines
// starting with '#' are skipped. README's "Editing" section lists the lines.
// Each line becomes the same command the window makes, through Edits.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kivmotion/edit/EditDocument.h"
#include "tools/kivmotion/edit/Edits.h"

// What a run of lines remembers between them.
struct BatchState {
  // The animation the lines work on: "select" sets it; the first animation of
  // the file at the start, -1 in a file without animations.
  int32_t animation = -1;
  Pose copied;  // pose-copy's pose
  bool hasCopy = false;
};

// The start of a run on this model.
BatchState StartBatch(const kivmotion::KivMotion& motion);

// The words of one line; false with the reason for an unclosed quote.
bool SplitEditLine(const std::string& line, std::vector<std::string>& words, std::string& problem);

// Applies one line through the document. False, with nothing changed and the
// reason in `problem`, when the line is refused.
bool RunEditLine(EditDocument& document, BatchState& state, const std::string& line,
                 std::string& problem);

// Applies every line of the file `ops` in order and stops at the first that
// fails: false with "OPS:LINE: reason" in `problem` (or why OPS could not be
// read). The lines before a failure stay applied in the document; the caller
// writes nothing then.
bool RunEditFile(EditDocument& document, const std::string& ops, std::string& problem);
