/*
 * Turns a text file of edit lines into commands applied to one loaded model. RunEditFile reads the
 * file line by line and hands each line to RunEditLine, which splits it into words, checks them
 * with a LineReader and sends the resulting command through the document, so undo and redo lines
 * also work inside a batch. The selected animation and the copied pose travel from line to line in
 * a BatchState and stay outside the history. The problem string is passed down, and the step that
 * refuses fills it in.
 */
#include "tools/kivmotion/edit/BatchEdit.h"

#include <climits>
#include <cstdio>
#include <functional>
#include <map>

#include "kivmotion/core/internal/RegularFile.h"
#include "tools/kivmotion/cli/ToolSupport.h"

using namespace kivmotion;

BatchState StartBatch(const KivMotion& motion) {
  BatchState state;
  state.animation = motion.total_animations > 0 ? 0 : -1;
  return state;
}

// Quotes count only at the start of a word: ab"c keeps its quote as a letter, and a closing quote
// ends the word even without a space after it, so "a"b gives the two words a and b. A pair of
// quotes with nothing between them gives an empty word.
bool SplitEditLine(const std::string& line, std::vector<std::string>& words, std::string& problem) {
  words.clear();
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    std::string word;
    if (line[at] == '"') {
      ++at;
      bool closed = false;
      while (at < line.size() && !closed) {
        // The byte after a backslash is taken as it stands, so an escaped quote does not close the
        // word. A backslash at the very end of the line has nothing to escape; it is kept as a
        // letter and the word is then refused as unclosed.
        if (line[at] == '\\' && at + 1 < line.size()) {
          word += line[at + 1];
          at += 2;
        } else if (line[at] == '"') {
          closed = true;
          ++at;
        } else {
          word += line[at++];
        }
      }
      if (!closed) {
        problem = "a quoted word is not closed";
        return false;
      }
    } else {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
        word += line[at++];
      }
    }
    words.push_back(word);
  }
  return true;
}

namespace {

// The reading of one line's words, each with the reason it is refused.
class LineReader {
 public:
  // Holds references only, so the model, state, words and problem must outlive the reader.
  LineReader(const KivMotion& motion, const BatchState& state,
             const std::vector<std::string>& words, std::string& problem)
      : motion(motion), state(state), words(words), problem(problem) {}

  // Must pass before the reads that index words, since those have no bounds check of their own.
  // The edit's name is not counted, and words must hold at least that name or the subtraction
  // would wrap. With limits 4 and 5 and three values given, the reason reads: move takes 4 to 5
  // values, not 3.
  bool Count(size_t low, size_t high) {
    const size_t given = words.size() - 1;
    if (given >= low && given <= high) {
      return true;
    }
    problem =
        words[0] + " takes " +
        (low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high)) +
        (high == 1 ? " value" : " values") + ", not " + std::to_string(given);
    return false;
  }
  bool Real(size_t at, const char* what, float& value) {
    if (ParseReal(words[at], value)) {
      return true;
    }
    problem = std::string(what) + " takes a number, not " + QuotedText(words[at]);
    return false;
  }
  // Takes the words at and at + 1; the second is not looked at when the first is refused, so the
  // reason names the first bad one.
  bool Pair(size_t at, const char* what, Vector2& value) {
    return Real(at, what, value.x) && Real(at + 1, what, value.y);
  }
  bool Integer(size_t at, const char* what, int low, int high, int& value) {
    if (ParseInteger(words[at], low, high, value)) {
      return true;
    }
    problem = std::string(what) + " takes a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not " + QuotedText(words[at]);
    return false;
  }
  bool Time(size_t at, int32_t& time) {
    int value = 0;
    if (!Integer(at, "a time", 0, INT32_MAX, value)) {
      return false;
    }
    time = value;
    return true;
  }
  // Settles only that the word is a whole number from 0 up. Whether the animation has such a key
  // is left to the function the key is passed to.
  bool KeyIndex(size_t at, int32_t& key) {
    int value = 0;
    if (!Integer(at, "a key", 0, INT32_MAX, value)) {
      return false;
    }
    key = value;
    return true;
  }
  // The word is looked up in the rig of the selected animation, so an earlier select decides which
  // parts can be named. A negative slot means no match, with the reason already set by FindPart.
  bool Part(size_t at, int32_t& slot) {
    slot = FindPart(motion, RigOf(motion, state.animation), words[at], problem);
    return slot >= 0;
  }
  bool Choice(size_t at, const char* first, const char* second, bool& isFirst) {
    if (words[at] == first || words[at] == second) {
      isFirst = words[at] == first;
      return true;
    }
    problem = words[0] + " takes " + first + " or " + second + ", not " + QuotedText(words[at]);
    return false;
  }
  // An optional last word "alone".
  bool Alone(size_t at, bool& alone) {
    // Here at is the place just past the required words. For move it is 5, so alone becomes true
    // exactly when a fifth value was given.
    alone = words.size() > at;
    if (alone && words[at] != "alone") {
      problem = words[0] + " ends with alone or nothing, not " + QuotedText(words[at]);
      return false;
    }
    return true;
  }

  const KivMotion& motion;
  const BatchState& state;
  const std::vector<std::string>& words;
  std::string& problem;
};

// After undo and redo an animation number may have gone.
void KeepSelectionValid(const KivMotion& motion, BatchState& state) {
  // Undoing an anim-new that made number 1 beside a single animation leaves a total of 1; since 1
  // >= 1, the selection falls back to 0.
  if (state.animation >= motion.total_animations) {
    state.animation = motion.total_animations > 0 ? 0 : -1;
  }
}

}  // namespace

// The branches check the count first, then the words, and only then build the command. The first
// refusal ends the line with its reason in problem, before the document has been changed.
bool RunEditLine(EditDocument& document, BatchState& state, const std::string& line,
                 std::string& problem) {
  std::vector<std::string> words;
  if (!SplitEditLine(line, words, problem)) {
    return false;
  }
  // Only the first character of the first word makes a comment, so the #0 in "rotate #0 0 0.5"
  // still names a part by its number.
  if (words.empty() || words[0][0] == '#') {
    return true;
  }
  const KivMotion& motion = document.motion;
  LineReader read(motion, state, words, problem);
  const std::string& op = words[0];
  const int32_t animation = state.animation;
  // The command is built before this runs. When its maker refused, the command is null and problem
  // already holds the reason; Apply then returns false and leaves the text alone.
  const auto apply = [&](EditPointer command) {
    return document.Apply(std::move(command), problem);
  };
  int32_t part = -1;
  int32_t key = -1;
  int32_t time = 0;
  Vector2 pair;
  float value = 0;
  bool flag = false;

  if (op == "select") {
    if (!read.Count(1, 1)) {
      return false;
    }
    const int32_t number = FindAnimation(motion, words[1], problem);
    if (number < 0) {
      return false;
    }
    state.animation = number;
    return true;
  }
  if (op == "key-insert") {
    return read.Count(1, 1) && read.Time(1, time) &&
           apply(MakeKeyInsert(motion, animation, time, problem));
  }
  if (op == "key-delete") {
    return read.Count(1, 1) && read.KeyIndex(1, key) &&
           apply(MakeKeyDelete(motion, animation, key, problem));
  }
  if (op == "key-time" || op == "key-duplicate") {
    if (!read.Count(2, 2) || !read.KeyIndex(1, key) || !read.Time(2, time)) {
      return false;
    }
    return apply(op == "key-time" ? MakeKeyTime(motion, animation, key, time, problem)
                                  : MakeKeyDuplicate(motion, animation, key, time, problem));
  }
  if (op == "move") {
    return read.Count(4, 5) && read.Part(1, part) && read.KeyIndex(2, key) &&
           read.Pair(3, "move", pair) && read.Alone(5, flag) &&
           apply(MakeMove(motion, animation, key, part, pair, flag, problem));
  }
  if (op == "rotate") {
    return read.Count(3, 4) && read.Part(1, part) && read.KeyIndex(2, key) &&
           read.Real(3, "rotate", value) && read.Alone(4, flag) &&
           apply(MakeRotate(motion, animation, key, part, value, flag, problem));
  }
  if (op == "scale") {
    return read.Count(4, 4) && read.Part(1, part) && read.KeyIndex(2, key) &&
           read.Pair(3, "scale", pair) &&
           apply(MakeScale(motion, animation, key, part, pair, problem));
  }
  if (op == "corner") {
    int corner = 0;
    // Corners are counted 1 to 4 in the line but 0 to 3 in the command, so corner 2 becomes index
    // 1.
    return read.Count(5, 5) && read.Part(1, part) && read.KeyIndex(2, key) &&
           read.Integer(3, "a corner", 1, 4, corner) && read.Pair(4, "corner", pair) &&
           apply(MakeCorner(motion, animation, key, part, corner - 1, pair, problem));
  }
  if (op == "alpha") {
    return read.Count(3, 3) && read.Part(1, part) && read.KeyIndex(2, key) &&
           read.Real(3, "alpha", value) &&
           apply(MakeAlpha(motion, animation, key, part, value, problem));
  }
  if (op == "show" || op == "hide") {
    return read.Count(2, 2) && read.Part(1, part) && read.KeyIndex(2, key) &&
           apply(MakeShown(motion, animation, key, part, op == "show", problem));
  }
  if (op == "order") {
    return read.Count(3, 3) && read.Part(1, part) && read.KeyIndex(2, key) &&
           read.Choice(3, "up", "down", flag) &&
           apply(MakeOrder(motion, animation, key, part, flag, problem));
  }
  if (op == "pose-copy") {
    // The pose goes into the batch state and makes no step in the history, so an undo after a
    // pose-copy takes back the edit before it.
    if (!read.Count(1, 1) || !read.KeyIndex(1, key) ||
        !CopyPose(motion, animation, key, state.copied, problem)) {
      return false;
    }
    state.hasCopy = true;
    return true;
  }
  if (op == "pose-paste") {
    if (!read.Count(1, 1) || !read.KeyIndex(1, key)) {
      return false;
    }
    if (!state.hasCopy) {
      problem = "no pose was copied (pose-copy KEY first)";
      return false;
    }
    return apply(MakePosePaste(motion, animation, key, state.copied, problem));
  }
  if (op == "loop") {
    return read.Count(1, 1) && read.Choice(1, "on", "off", flag) &&
           apply(MakeLoop(motion, animation, flag, problem));
  }
  if (op == "anim-new" || op == "anim-duplicate") {
    if (!read.Count(1, 1)) {
      return false;
    }
    // The number is asked for before the edit, because afterwards the model has one animation more
    // and the answer could differ. The selection moves to it only if the edit was applied; a
    // refused one keeps the old selection.
    const int32_t number = NewAnimationNumber(motion, animation);
    const bool made =
        apply(op == "anim-new" ? MakeAnimationNew(motion, animation, words[1], problem)
                               : MakeAnimationDuplicate(motion, animation, words[1], problem));
    if (made) {
      state.animation = number;
    }
    return made;
  }
  if (op == "anim-rename") {
    return read.Count(1, 1) && apply(MakeAnimationRename(motion, animation, words[1], problem));
  }
  if (op == "anim-delete") {
    if (!read.Count(0, 0) || !apply(MakeAnimationDelete(motion, animation, problem))) {
      return false;
    }
    // The deleted number may now belong to another animation or to none, so the selection returns
    // to the first one, or to -1 when none is left.
    state.animation = motion.total_animations > 0 ? 0 : -1;
    return true;
  }
  if (op == "part-add") {
    PartSpec spec;
    int numbers[4] = {0, 0, 0, 0};
    const char* names[4] = {"X", "Y", "W", "H"};
    if (!read.Count(8, 8)) {
      return false;
    }
    spec.name = words[1];
    for (int i = 0; i < 4; ++i) {
      // Words 2 to 5 are the rectangle. X and Y may be 0 but W and H start at 1, so a rectangle
      // without area is refused here.
      if (!read.Integer(static_cast<size_t>(2 + i), names[i], i < 2 ? 0 : 1, INT32_MAX,
                        numbers[i])) {
        return false;
      }
    }
    spec.rect = {numbers[0], numbers[1], numbers[2], numbers[3]};
    if (!read.Pair(6, "the pivot", spec.pivot)) {
      return false;
    }
    // The word -1 means no parent. It is caught before the part search, which would look for a
    // part of that name, and spec.parent then keeps its default.
    if (words[8] != "-1" && !read.Part(8, spec.parent)) {
      return false;
    }
    return apply(MakePartAdd(motion, animation, spec, problem));
  }
  if (op == "part-delete") {
    return read.Count(1, 1) && read.Part(1, part) &&
           apply(MakePartDelete(motion, animation, part, problem));
  }
  if (op == "undo" || op == "redo") {
    if (!read.Count(0, 0)) {
      return false;
    }
    if (!(op == "undo" ? document.Undo() : document.Redo())) {
      problem = std::string("there is nothing to ") + op;
      return false;
    }
    KeepSelectionValid(motion, state);
    return true;
  }
  problem = "unknown edit " + QuotedText(op);
  return false;
}

bool RunEditFile(EditDocument& document, const std::string& ops, std::string& problem) {
  RegularFile file;
  if (!file.Open(ops)) {
    problem = PrintableText(ops) + " " + file.Why();
    return false;
  }
  // From here on this function has to close the stream, which is why the loop ends through ok and
  // atEnd instead of returning.
  FILE* in = file.ReleaseAsStream();
  if (in == nullptr) {
    problem = PrintableText(ops) + " cannot be read";
    return false;
  }
  BatchState state = StartBatch(document.motion);
  std::string line;
  int64_t number = 0;
  bool ok = true;
  bool atEnd = false;
  while (ok && !atEnd) {
    line.clear();
    // An int, not a char, so that EOF stays distinct from a byte of value 255.
    int c = 0;
    bool tooLong = false;
    while ((c = fgetc(in)) != EOF && c != '\n') {
      // The rest of an overlong line is still read, up to its line break, but not stored, so
      // memory stays bounded whatever the file holds.
      if (line.size() < MAX_LINE_LENGTH) {
        line.push_back(static_cast<char>(c));
      } else {
        tooLong = true;
      }
    }
    atEnd = c == EOF;
    // A file that ends in a line break has no further line after it. A last line without a line
    // break is not empty here and still runs.
    if (atEnd && line.empty()) {
      break;
    }
    ++number;
    // Lets files with CR LF line ends work. The CR has already counted towards the length limit.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::string why;
    if (tooLong) {
      why = "the line is longer than " + std::to_string(MAX_LINE_LENGTH) + " bytes";
      ok = false;
    } else {
      ok = RunEditLine(document, state, line, why);
    }
    if (!ok) {
      problem = PrintableText(ops) + ":" + std::to_string(number) + ": " + why;
    }
  }
  // fgetc returns EOF for a read error as well as at the end, so the two are told apart here. The
  // lines read before the error are applied by then; returning false is what tells the caller not
  // to save.
  if (ok && ferror(in)) {
    problem = PrintableText(ops) + " could not be read to its end";
    ok = false;
  }
  fclose(in);
  return ok;
}
