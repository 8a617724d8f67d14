// Edits: the checks of every edit and the commands that make them.
//
// Index (grep for the banners):
//   [LOOKUP]      animations, parts and groups by name
//   [GROUPS]      the command that rewrites groups of keys: every pose edit
//   [POSE]        move, rotate, scale, corner, alpha, shown, order
//   [KEYS]        insert, delete, retime, duplicate, paste, looping
//   [ANIMATIONS]  new, rename, duplicate, delete
//   [PARTS]       add, delete

#include "tools/kivmotion/edit/Edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "tools/kivmotion/cli/ToolSupport.h"

using namespace kivmotion;

namespace {

// Shortens the shared helper's name, since nearly every message below quotes some name.
std::string Quoted(const std::string& text) { return QuotedText(text); }

// The index is not checked: callers pass a number that CheckAnimation accepted or that comes from
// a loop below total_animations. The reference lasts only until the animations vector next grows
// or shrinks.
KivAnimation& AnimationAt(KivMotion& motion, int32_t number) {
  return motion.animations[static_cast<size_t>(number)];
}
const KivAnimation& AnimationAt(const KivMotion& motion, int32_t number) {
  return motion.animations[static_cast<size_t>(number)];
}

// Reads the animation's name, so the number must have been checked first; CheckKey does so before
// it builds its own message.
std::string AnimationLabel(const KivMotion& motion, int32_t number) {
  return "animation " + Quoted(AnimationAt(motion, number).name);
}

// A part without a name is shown by its slot number in the file, so a message does not end in a
// pair of empty quotes.
std::string PartLabel(const KivMotion& motion, int32_t slot) {
  const std::string& name = motion.parts[static_cast<size_t>(slot)].name;
  return "part " + (name.empty() ? "#" + std::to_string(slot) : Quoted(name));
}

// Tests the number against both the count in use and the size of the vector, because the two are
// separate fields and AnimationAt indexes the vector directly. A negative number, which stands for
// no selection, fails here too.
bool CheckAnimation(const KivMotion& motion, int32_t number, std::string& problem) {
  if (number < 0 || number >= motion.total_animations ||
      static_cast<size_t>(number) >= motion.animations.size()) {
    problem = "no animation is selected";
    return false;
  }
  return true;
}

// Key numbers run from 0 to keyCount - 1, so an animation of 3 keys accepts 0, 1 and 2. The
// animation is checked first because its key count is read next.
bool CheckKey(const KivMotion& motion, int32_t number, int32_t key, std::string& problem) {
  if (!CheckAnimation(motion, number, problem)) {
    return false;
  }
  const KivAnimation& animation = AnimationAt(motion, number);
  if (key < 0 || key >= animation.keyCount) {
    problem = AnimationLabel(motion, number) + " has no key " + std::to_string(key) +
              " (keys 0 to " + std::to_string(animation.keyCount - 1) + ")";
    return false;
  }
  return true;
}

// GroupEdit::Finish runs this on each changed group, as sums and products of finite floats can
// still overflow: a scale of 1e30 times a factor of 1e30 is infinity in a float.
bool AllFinite(const Key& key) {
  bool finite = std::isfinite(key.scale.x) && std::isfinite(key.scale.y) &&
                std::isfinite(key.rotation) && std::isfinite(key.position.x) &&
                std::isfinite(key.position.y) && std::isfinite(key.alpha);
  for (const Vector2& offset : key.vertexOffsets) {
    finite = finite && std::isfinite(offset.x) && std::isfinite(offset.y);
  }
  return finite;
}

// A name the file can hold as one field, and that finds one animation or part.
bool CheckName(const std::string& name, std::string& problem) {
  // The rules are tried in turn and the first broken one gives the message; only a name that
  // passes them all reaches the final else and returns true.
  if (name.empty()) {
    problem = "a name cannot be empty";
  } else if (name.find(',') != std::string::npos) {
    problem = "the name " + Quoted(name) + " has a comma, which ends a field of the file";
  } else if (name.find_first_of("\r\n") != std::string::npos) {
    problem = "the name " + Quoted(name) + " has a line break";
  } else if (name.size() > MAX_NAME_LENGTH) {
    // The limit counts bytes and not characters, so a name in UTF-8 with accented letters reaches
    // it sooner than its visible length suggests.
    problem = "the name is longer than " + std::to_string(MAX_NAME_LENGTH) + " bytes";
  } else if (name[0] == '#') {
    // FindAnimation and FindPart take a leading '#' as the start of a number and never look such a
    // text up as a name, so a name like this could not be found again.
    problem = "the name " + Quoted(name) + " starts with '#', which names parts by number";
  } else {
    return true;
  }
  return false;
}

}  // namespace

// ===========================================================================
// [LOOKUP]
// ===========================================================================

namespace {

// "#N" with N a whole number from 0 below `limit`.
bool NumberName(const std::string& text, int32_t limit, int32_t& number) {
  // A lone "#" is too short and is refused before ParseInteger sees an empty string. With a limit
  // of 5, "#4" gives 4 and "#5" fails; on failure `number` keeps its old value.
  int value = 0;
  if (text.size() < 2 || text[0] != '#' || !ParseInteger(text.substr(1), 0, limit - 1, value)) {
    return false;
  }
  number = value;
  return true;
}

}  // namespace

// A text that starts with '#' is a number; anything else is looked up in the dictionary, whose
// keys are the section's prefix joined to the animation's name. Returns -1 and fills `problem`
// when nothing matches.
int32_t FindAnimation(const KivMotion& motion, const std::string& text, std::string& problem) {
  int32_t number = -1;
  if (!text.empty() && text[0] == '#') {
    // With no animations the upper bound would be -1, so the count is tested before the range is
    // used.
    if (motion.total_animations > 0 && NumberName(text, motion.total_animations, number)) {
      return number;
    }
    problem = "there is no animation " + Quoted(text) + " (animations #0 to #" +
              std::to_string(motion.total_animations - 1) + ")";
    return -1;
  }
  const auto found = motion.dictionary.find(text);
  // The dictionary is stored apart from the animations, so the number it gives is held against the
  // range in use before a caller may index with it.
  if (found == motion.dictionary.end() || found->second < 0 ||
      found->second >= motion.total_animations) {
    problem = "there is no animation " + Quoted(text) + " (the file has " +
              AnimationList(motion, FindSections(motion)) + ")";
    return -1;
  }
  return found->second;
}

// Searches one rig only, as different rigs may use the same part name. The result is a slot
// counted over the whole file, or -1 with `problem` filled.
int32_t FindPart(const KivMotion& motion, Rig rig, const std::string& text, std::string& problem) {
  int32_t index = -1;
  if (!text.empty() && text[0] == '#') {
    if (rig.Count() > 0 && NumberName(text, rig.Count(), index)) {
      // The number in the text counts from the rig's first slot: for a rig that holds slots 4 to
      // 8, "#2" means slot 6.
      return rig.first + index;
    }
    problem = "the rig has no part " + Quoted(text) + " (parts #0 to #" +
              std::to_string(rig.Count() - 1) + ")";
    return -1;
  }
  // A plain scan in slot order, so the lowest slot wins if two parts share a name. MakePartAdd
  // refuses a second part of the same name in a rig.
  for (int32_t slot = rig.first; slot < rig.end; ++slot) {
    if (motion.parts[static_cast<size_t>(slot)].name == text) {
      return slot;
    }
  }
  problem = "the rig has no part " + Quoted(text);
  return -1;
}

// The prefix is not stored in the animation; it belongs to the section that lists its number. An
// animation that no section lists gets an empty prefix.
std::string AnimationPrefix(const KivMotion& motion, int32_t number) {
  for (const MotionSection& section : FindSections(motion)) {
    if (std::find(section.animations.begin(), section.animations.end(), number) !=
        section.animations.end()) {
      return section.prefix;
    }
  }
  return std::string();
}

// A row number does not say which part the row draws: the `part` field of the group does, and it
// may differ from key to key. So the rows are searched for this one key, and the first match is
// returned, or -1. `part` is a slot of the whole file.
int32_t GroupOf(const KivMotion& motion, int32_t animation, int32_t key, int32_t part) {
  const KivAnimation& a = AnimationAt(motion, animation);
  // Just the first endPart - firstPart rows carry the rig's groups; the table has further rows,
  // one for each remaining part slot of the file, which must not be matched.
  const int32_t groups = a.endPart - a.firstPart;
  for (int32_t row = 0; row < groups; ++row) {
    if (a.keys[static_cast<size_t>(row)][static_cast<size_t>(key)].part == part) {
      return row;
    }
  }
  return -1;
}

// Starts as a copy of k1, so the fields that cannot be blended (the part, the drawing order and
// whether it is shown) are those of the earlier key for any t.
Key InterpolatedGroup(const Key& k1, const Key& k2, float t) {
  Key key = k1;
  key.alpha = Lerp(k1.alpha, k2.alpha, t);
  key.position = Lerp(k1.position, k2.position, t);
  key.rotation = Lerp(k1.rotation, k2.rotation, t);
  key.scale = Lerp(k1.scale, k2.scale, t);
  for (int j = 0; j < 4; ++j) {
    // A corner that is equal in both keys keeps k1's exact value and does not pass through Lerp.
    if (k1.vertexOffsets[j] != k2.vertexOffsets[j]) {
      key.vertexOffsets[j] = Lerp(k1.vertexOffsets[j], k2.vertexOffsets[j], t);
    }
  }
  return key;
}

// ===========================================================================
// [GROUPS]
// ===========================================================================

namespace {

// One group's value on both sides of an edit. `row` indexes the key table and is not a part slot;
// whole keys are stored, so undo and redo copy values and accumulate no rounding.
struct GroupChange {
  int32_t animation;
  int32_t row;
  int32_t key;
  Key before;
  Key after;
};

// Overwrites groups in place and adds or removes no rows or keys. The recorded rows and key
// numbers hold only while the tables have the shape they had when the command was made, so
// commands must be undone in the reverse of the order they were done.
class GroupsCommand : public EditCommand {
 public:
  explicit GroupsCommand(std::vector<GroupChange> changes) : changes(std::move(changes)) {}

  void Do(KivMotion& motion) override {
    for (const GroupChange& change : changes) {
      Slot(motion, change) = change.after;
    }
  }
  void Undo(KivMotion& motion) override {
    // Runs backwards so that, if one group were listed twice, its oldest value would be written
    // last and win.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      Slot(motion, *change) = change->before;
    }
  }
  // A drag's next step: the groups end as the later command leaves them, and
  // groups that only it touched join with what they held before it.
  bool Merge(const EditCommand& next) override {
    // The cast gives null for another kind of command, which is then kept as a step of its own.
    // Any two GroupsCommands do merge, even from different keys or animations, so the caller
    // decides which pairs belong to one drag.
    const auto* later = dynamic_cast<const GroupsCommand*>(&next);
    if (later == nullptr) {
      return false;
    }
    for (const GroupChange& change : later->changes) {
      auto same = std::find_if(changes.begin(), changes.end(), [&](const GroupChange& mine) {
        return mine.animation == change.animation && mine.row == change.row &&
               mine.key == change.key;
      });
      if (same != changes.end()) {
        // Only `after` moves on; `before` still holds the value from the start of the drag. A move
        // from x 10 to 12 followed by one from 12 to 15 becomes a single step from 10 to 15, and
        // one undo returns to 10.
        same->after = change.after;
      } else {
        // The copied change brings its own `before`, which is right for undo because the earlier
        // command did not touch that group.
        changes.push_back(change);
      }
    }
    return true;
  }
  // Counts the vector's capacity and not its size, as reserved but unused room takes memory too.
  size_t HeldBytes() const override {
    return sizeof(*this) + changes.capacity() * sizeof(GroupChange);
  }

 private:
  // Finds the group afresh at each call, since a stored reference would dangle once a table
  // command moved the keys.
  static Key& Slot(KivMotion& motion, const GroupChange& change) {
    return AnimationAt(motion, change.animation)
        .keys[static_cast<size_t>(change.row)][static_cast<size_t>(change.key)];
  }

  std::vector<GroupChange> changes;
};

// Collects new values for groups of one key and makes the command.
class GroupEdit {
 public:
  // Holds the model by reference and never writes to it, so the model must outlive this object and
  // stay unchanged until Finish has run.
  GroupEdit(const KivMotion& motion, int32_t animation, int32_t key)
      : motion(motion), animation(animation), key(key) {}

  // The group as this edit leaves it so far, after `row` was first fetched.
  Key& At(int32_t row) {
    // Each row has a single entry, so several changes to one group build on each other and end up
    // as one before and after pair.
    for (GroupChange& change : changes) {
      if (change.row == row) {
        return change.after;
      }
    }
    const Key& now =
        AnimationAt(motion, animation).keys[static_cast<size_t>(row)][static_cast<size_t>(key)];
    // The current value goes in twice: the first copy stays as it is for undo, the second is
    // handed out to be changed. The push may reallocate the vector, which ends references returned
    // earlier.
    changes.push_back({animation, row, key, now, now});
    return changes.back().after;
  }

  // All or nothing: one group with an infinite or undefined number refuses the whole edit. The
  // changes are moved into the command, so an object can be finished once only.
  EditPointer Finish(std::string& problem) {
    for (const GroupChange& change : changes) {
      if (!AllFinite(change.after)) {
        problem = "the result is too large to be stored as a number";
        return nullptr;
      }
    }
    return std::make_unique<GroupsCommand>(std::move(changes));
  }

 private:
  const KivMotion& motion;
  int32_t animation;
  int32_t key;
  std::vector<GroupChange> changes;
};

// The group of `part` in the key, with the reasons it may have none.
bool FindGroup(const KivMotion& motion, int32_t animation, int32_t key, int32_t part, int32_t& row,
               std::string& problem) {
  // The order of the checks matters: GroupOf indexes the table by animation and key, so both have
  // to be valid before it runs. `row` is written only after the part is known to be in the rig.
  if (!CheckKey(motion, animation, key, problem)) {
    return false;
  }
  const Rig rig = RigOf(motion, animation);
  if (!rig.Contains(part)) {
    problem = "the part is not in the rig of " + AnimationLabel(motion, animation);
    return false;
  }
  row = GroupOf(motion, animation, key, part);
  if (row < 0) {
    problem = PartLabel(motion, part) + " has no group in key " + std::to_string(key);
    return false;
  }
  return true;
}

}  // namespace

// ===========================================================================
// [POSE]
// ===========================================================================

namespace {

// The part and, unless alone, every part below it that has a group in the
// key, as rows; the part's own row first.
std::vector<int32_t> CarriedRows(const KivMotion& motion, int32_t animation, int32_t key,
                                 int32_t part, int32_t row, bool alone) {
  // The part's own row goes in first, without a search, because the caller has already found it
  // with FindGroup.
  std::vector<int32_t> rows = {row};
  if (alone) {
    return rows;
  }
  const std::vector<int32_t> below = PartAndDescendants(motion, RigOf(motion, animation), part);
  // Starts at 1 because the first entry of the list is the part itself, whose row is already in.
  for (size_t i = 1; i < below.size(); ++i) {
    const int32_t other = GroupOf(motion, animation, key, below[i]);
    // Parts without a group in this key are passed over, and a row is taken once only, as
    // otherwise a move would add its delta to the same group twice.
    if (other >= 0 && std::find(rows.begin(), rows.end(), other) == rows.end()) {
      rows.push_back(other);
    }
  }
  return rows;
}

// An edit of one part's group in one key, CHANGE applied to the group.
template <typename Change>
EditPointer EditGroupOf(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                        std::string& problem, Change change) {
  // The shared path of the edits that touch one group and carry no children: find the group, let
  // `change` modify a copy, then check the result. The model itself stays as it is until the
  // command's Do.
  int32_t row = -1;
  if (!FindGroup(motion, animation, key, part, row, problem)) {
    return nullptr;
  }
  GroupEdit edit(motion, animation, key);
  change(edit.At(row));
  return edit.Finish(problem);
}

}  // namespace

// Group positions are not relative to the parent's group, so the parts below have to be shifted
// along. With a delta of (3, 0), a part at x 10 and its child at x 18 go to 13 and 21; with
// `alone` the child stays at 18.
EditPointer MakeMove(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                     Vector2 delta, bool alone, std::string& problem) {
  int32_t row = -1;
  if (!FindGroup(motion, animation, key, part, row, problem)) {
    return nullptr;
  }
  GroupEdit edit(motion, animation, key);
  for (int32_t carried : CarriedRows(motion, animation, key, part, row, alone)) {
    edit.At(carried).position += delta;
  }
  return edit.Finish(problem);
}

// Turns the part about its own position, and the parts below it about that same point, as if they
// were one rigid piece. The angle is in radians, as std::cos and std::sin take it.
EditPointer MakeRotate(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                       float angle, bool alone, std::string& problem) {
  int32_t row = -1;
  if (!FindGroup(motion, animation, key, part, row, problem)) {
    return nullptr;
  }
  GroupEdit edit(motion, animation, key);
  // Copied by value: fetching the other rows below can reallocate the list of changes, and a
  // reference into it would dangle.
  const Vector2 pivot = edit.At(row).position;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  for (int32_t carried : CarriedRows(motion, animation, key, part, row, alone)) {
    Key& group = edit.At(carried);
    // The turned part is its own centre and keeps its position. For the others the offset from the
    // pivot is rotated: with a quarter turn, c = 0 and s = 1, so an offset of (10, 0) becomes (0,
    // 10).
    if (carried != row) {
      const Vector2 from = group.position - pivot;
      group.position = pivot + Vector2(from.x * c - from.y * s, from.x * s + from.y * c);
    }
    // The sum is not wrapped to one turn. InterpolatedGroup blends rotations as plain numbers, so
    // two keys that differ by a full turn are different poses to it although they look alike.
    group.rotation += angle;
  }
  return edit.Finish(problem);
}

// The factors multiply the present scale and do not replace it: a scale of (2, 1) with factors
// (0.5, 3) becomes (1, 3). The parts below are not carried along.
EditPointer MakeScale(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                      Vector2 factors, std::string& problem) {
  return EditGroupOf(motion, animation, key, part, problem, [factors](Key& group) {
    group.scale = Vector2(group.scale.x * factors.x, group.scale.y * factors.y);
  });
}

EditPointer MakeCorner(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                       int corner, Vector2 delta, std::string& problem) {
  // The argument counts from 0 while the message counts from 1, the way a user numbers corners:
  // index 3 is corner 4. The test also guards the array access in the lambda below.
  if (corner < 0 || corner > 3) {
    problem = "corners are numbered 1 to 4";
    return nullptr;
  }
  return EditGroupOf(motion, animation, key, part, problem,
                     [corner, delta](Key& group) { group.vertexOffsets[corner] += delta; });
}

EditPointer MakeAlpha(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                      float alpha, std::string& problem) {
  // Written as a negated range so that a NaN is refused as well: both comparisons are false for
  // it, and the negation makes the whole test true.
  if (!(alpha >= 0 && alpha <= 1)) {
    problem = "an opacity lies from 0 to 1";
    return nullptr;
  }
  return EditGroupOf(motion, animation, key, part, problem,
                     [alpha](Key& group) { group.alpha = alpha; });
}

// Changes the flag in this one key and leaves the opacity alone, so a part that is hidden and
// shown again has the alpha it had before.
EditPointer MakeShown(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                      bool shown, std::string& problem) {
  return EditGroupOf(motion, animation, key, part, problem,
                     [shown](Key& group) { group.active = shown; });
}

// The `order` field of row P does not describe the group in row P: it names the row that is drawn
// at position P. Moving a part up or down therefore means finding the position that names its row
// and swapping that entry with its neighbour.
EditPointer MakeOrder(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                      bool up, std::string& problem) {
  int32_t row = -1;
  if (!FindGroup(motion, animation, key, part, row, problem)) {
    return nullptr;
  }
  const KivAnimation& a = AnimationAt(motion, animation);
  // Positions run over the rig's rows only, as the rows after them belong to no group of this rig.
  const int32_t groups = a.endPart - a.firstPart;
  // The drawing position that draws the part's group: its ORDER names the row.
  int32_t position = -1;
  for (int32_t at = 0; at < groups && position < 0; ++at) {
    if (a.keys[static_cast<size_t>(at)][static_cast<size_t>(key)].order == row) {
      position = at;
    }
  }
  if (position < 0) {
    problem = "no place of key " + std::to_string(key) + "'s drawing order draws " +
              PartLabel(motion, part);
    return nullptr;
  }
  // A later position is drawn over the earlier ones, so "up" is the next position.
  const int32_t other = up ? position + 1 : position - 1;
  if (other < 0 || other >= groups) {
    problem = PartLabel(motion, part) + " is drawn " + (up ? "last" : "first") + " already";
    return nullptr;
  }
  GroupEdit edit(motion, animation, key);
  // Both rows first: At may move the changes it has handed out.
  edit.At(position);
  edit.At(other);
  // Example with orders {2, 0, 1} and a part in row 0: it is drawn at position 1, so "up" swaps
  // positions 1 and 2 and gives {2, 1, 0}. Row 0 is now drawn last, and the list still names each
  // row once.
  std::swap(edit.At(position).order, edit.At(other).order);
  return edit.Finish(problem);
}

EditPointer MakeSetGroup(const KivMotion& motion, int32_t animation, int32_t key, int32_t part,
                         const Key& group, std::string& problem) {
  // The lambda takes `group` by reference, which is sound because EditGroupOf calls it before it
  // returns and does not keep it.
  return EditGroupOf(motion, animation, key, part, problem, [&group](Key& after) {
    // All fields come from the given group, the drawing order included, except the part: the row
    // must go on drawing the part it was found by.
    const int32_t keptPart = after.part;
    after = group;
    after.part = keptPart;
  });
}

// ===========================================================================
// [KEYS]
// ===========================================================================

namespace {

// Adds or removes one key (a column of the key table, every row) and its time.
class KeyColumnCommand : public EditCommand {
 public:
  // `column` needs one entry for each row of the key table, the rows beyond the rig included, as
  // Add reads it by row number. A deletion passes the column it is about to remove, so that Undo
  // can put it back.
  KeyColumnCommand(bool insert, int32_t animation, int32_t key, int32_t time,
                   std::vector<Key> column)
      : insert(insert), animation(animation), key(key), time(time), column(std::move(column)) {}

  // Insertion and deletion are each other's inverse, so one class serves both and the flag only
  // picks which side Do takes.
  void Do(KivMotion& motion) override { insert ? Add(motion) : Remove(motion); }
  void Undo(KivMotion& motion) override { insert ? Remove(motion) : Add(motion); }
  bool ChangesTables() const override { return true; }
  size_t HeldBytes() const override { return sizeof(*this) + column.capacity() * sizeof(Key); }

 private:
  // `key` may equal the key count, which appends. The times, each row and keyCount have to change
  // together, because the rest of the code indexes every row by key numbers below keyCount.
  void Add(KivMotion& motion) {
    KivAnimation& a = AnimationAt(motion, animation);
    a.keyTimes.insert(a.keyTimes.begin() + key, time);
    for (size_t row = 0; row < a.keys.size(); ++row) {
      a.keys[row].insert(a.keys[row].begin() + key, column[row]);
    }
    ++a.keyCount;
  }
  // Takes nothing from the erased column, as the constructor was given a copy of it; the same
  // command can therefore be done and undone repeatedly.
  void Remove(KivMotion& motion) {
    KivAnimation& a = AnimationAt(motion, animation);
    a.keyTimes.erase(a.keyTimes.begin() + key);
    for (auto& row : a.keys) {
      row.erase(row.begin() + key);
    }
    --a.keyCount;
  }

  bool insert;
  int32_t animation;
  int32_t key;
  int32_t time;
  std::vector<Key> column;
};

// The key table's column `key`, every row.
std::vector<Key> Column(const KivAnimation& a, int32_t key) {
  std::vector<Key> column;
  column.reserve(a.keys.size());
  for (const auto& row : a.keys) {
    column.push_back(row[static_cast<size_t>(key)]);
  }
  return column;
}

// Reads the animation without a check, so it comes after CheckAnimation or CheckKey in the
// callers' conditions.
bool RoomForKey(const KivMotion& motion, int32_t animation, std::string& problem) {
  if (AnimationAt(motion, animation).keyCount >= MAX_KEY_COUNT) {
    problem = "an animation holds at most " + std::to_string(MAX_KEY_COUNT) + " keys";
    return false;
  }
  return true;
}

// Sets one plain field of an animation, chosen by a pointer to member. HeldBytes counts just the
// object itself, so a Value that owns memory elsewhere would be counted too small.
template <typename Value>
class ValueCommand : public EditCommand {
 public:
  ValueCommand(Value KivAnimation::*field, int32_t animation, Value before, Value after)
      : field(field), animation(animation), before(before), after(after) {}
  void Do(KivMotion& motion) override { AnimationAt(motion, animation).*field = after; }
  void Undo(KivMotion& motion) override { AnimationAt(motion, animation).*field = before; }
  size_t HeldBytes() const override { return sizeof(*this); }

 private:
  Value KivAnimation::*field;
  int32_t animation;
  Value before;
  Value after;
};

// Changes a time in place and does not reorder the keys. It relies on MakeKeyTime, which keeps the
// key between its neighbours, so the key number stays right for undo.
class KeyTimeCommand : public EditCommand {
 public:
  KeyTimeCommand(int32_t animation, int32_t key, int32_t before, int32_t after)
      : animation(animation), key(key), before(before), after(after) {}
  void Do(KivMotion& motion) override { Time(motion) = after; }
  void Undo(KivMotion& motion) override { Time(motion) = before; }
  // Dragging a key's mark: one step.
  bool Merge(const EditCommand& next) override {
    const auto* later = dynamic_cast<const KeyTimeCommand*>(&next);
    // Steps of another key or another animation stay separate, since this command can restore one
    // time only.
    if (later == nullptr || later->animation != animation || later->key != key) {
      return false;
    }
    // Two steps of a drag, 500 to 520 ms and 520 to 560 ms, become one from 500 to 560 ms, as
    // `before` is left alone.
    after = later->after;
    return true;
  }
  size_t HeldBytes() const override { return sizeof(*this); }

 private:
  int32_t& Time(KivMotion& motion) const {
    return AnimationAt(motion, animation).keyTimes[static_cast<size_t>(key)];
  }
  int32_t animation;
  int32_t key;
  int32_t before;
  int32_t after;
};

// Takes the first and last entries as the range, so the list must not be empty and must be in
// ascending order.
std::string TimesText(const KivAnimation& a) {
  return std::to_string(a.keyTimes.front()) + " to " + std::to_string(a.keyTimes.back()) + " ms";
}

}  // namespace

// Puts a key between two existing ones with the pose that interpolation gives at that moment. A
// time on a key, before the first or after the last is refused, as there is nothing on both sides
// to blend.
EditPointer MakeKeyInsert(const KivMotion& motion, int32_t animation, int32_t time,
                          std::string& problem) {
  if (!CheckAnimation(motion, animation, problem) || !RoomForKey(motion, animation, problem)) {
    return nullptr;
  }
  const KivAnimation& a = AnimationAt(motion, animation);
  int32_t before = -1;
  // Both comparisons are strict and the times ascend, so at most one gap matches. With keys at 0,
  // 400 and 1000 ms, a time of 700 gives before = 1, while 400 gives no match.
  for (int32_t k = 0; k + 1 < a.keyCount; ++k) {
    if (a.keyTimes[static_cast<size_t>(k)] < time &&
        time < a.keyTimes[static_cast<size_t>(k + 1)]) {
      before = k;
    }
  }
  if (before < 0) {
    problem = "no two keys of " + AnimationLabel(motion, animation) + " lie around " +
              std::to_string(time) + " ms (keys at " + TimesText(a) + ")";
    return nullptr;
  }
  // As playback computes it: the span in whole milliseconds, then floats.
  const int32_t t1 = a.keyTimes[static_cast<size_t>(before)];
  const int32_t t2 = a.keyTimes[static_cast<size_t>(before + 1)];
  // With keys at 200 and 600 ms, a time of 300 gives t = 100 / 400 = 0.25. The strict search above
  // means t2 is greater than t1, so the divisor is not zero.
  const float t = (static_cast<float>(time) - static_cast<float>(t1)) / static_cast<float>(t2 - t1);
  // Starts as a copy of the earlier key so that the rows beyond the rig are filled too; the loop
  // then replaces just the rig's own rows with blended groups.
  std::vector<Key> column = Column(a, before);
  const int32_t groups = a.endPart - a.firstPart;
  for (int32_t row = 0; row < groups; ++row) {
    const auto& keys = a.keys[static_cast<size_t>(row)];
    column[static_cast<size_t>(row)] = InterpolatedGroup(keys[static_cast<size_t>(before)],
                                                         keys[static_cast<size_t>(before + 1)], t);
  }
  // The new key takes the number after the earlier one, and the keys from there on move up by one.
  return std::make_unique<KeyColumnCommand>(true, animation, before + 1, time, std::move(column));
}

// The other keys keep their times, so removing a middle key makes one longer gap, and removing the
// last one ends the list of times earlier.
EditPointer MakeKeyDelete(const KivMotion& motion, int32_t animation, int32_t key,
                          std::string& problem) {
  if (!CheckKey(motion, animation, key, problem)) {
    return nullptr;
  }
  const KivAnimation& a = AnimationAt(motion, animation);
  // Two keys are the least an animation keeps here, the same number MakeAnimationNew starts with.
  if (a.keyCount <= 2) {
    problem = "an animation keeps at least two keys";
    return nullptr;
  }
  if (key == 0) {
    problem = "key 0 starts the animation and stays";
    return nullptr;
  }
  // The time and the column are copied while the key is still there; they are all that Undo has to
  // rebuild it from.
  return std::make_unique<KeyColumnCommand>(false, animation, key,
                                            a.keyTimes[static_cast<size_t>(key)], Column(a, key));
}

// Retimes a key without letting it pass a neighbour, so key numbers do not change. With keys at 0,
// 400 and 1000 ms, key 1 may go to 1 through 999.
EditPointer MakeKeyTime(const KivMotion& motion, int32_t animation, int32_t key, int32_t time,
                        std::string& problem) {
  if (!CheckKey(motion, animation, key, problem)) {
    return nullptr;
  }
  const KivAnimation& a = AnimationAt(motion, animation);
  const auto at = [&](int32_t k) { return a.keyTimes[static_cast<size_t>(k)]; };
  // For key 0 only a time of 0 gets past this test.
  if (key == 0 && time != 0) {
    problem = "key 0 starts the animation and stays at 0 ms";
    return nullptr;
  }
  // Equal times are refused along with crossed ones: the list has to ascend strictly, as
  // MakeKeyInsert divides by the gap between two keys and MakeKeyDuplicate runs a binary search on
  // it. The last key has no upper limit.
  if ((key > 0 && time <= at(key - 1)) || (key + 1 < a.keyCount && time >= at(key + 1))) {
    problem = "key " + std::to_string(key) + " must lie strictly between " +
              (key > 0 ? std::to_string(at(key - 1)) + " ms" : std::string("0 ms")) + " and " +
              (key + 1 < a.keyCount ? std::to_string(at(key + 1)) + " ms" : "any later time") +
              ", not at " + std::to_string(time) + " ms";
    return nullptr;
  }
  return std::make_unique<KeyTimeCommand>(animation, key, at(key), time);
}

// The copy may land beyond later keys, but not before its source. As its time is greater, it is
// inserted after the source, whose own number stays valid.
EditPointer MakeKeyDuplicate(const KivMotion& motion, int32_t animation, int32_t key, int32_t time,
                             std::string& problem) {
  if (!CheckKey(motion, animation, key, problem) || !RoomForKey(motion, animation, problem)) {
    return nullptr;
  }
  const KivAnimation& a = AnimationAt(motion, animation);
  if (time <= a.keyTimes[static_cast<size_t>(key)]) {
    problem = "a duplicate goes to a time after key " + std::to_string(key) + "'s " +
              std::to_string(a.keyTimes[static_cast<size_t>(key)]) + " ms";
    return nullptr;
  }
  // A second key at the same time would leave a gap of zero between the two, so it is refused
  // instead of inserted beside the first.
  if (std::find(a.keyTimes.begin(), a.keyTimes.end(), time) != a.keyTimes.end()) {
    problem = "a key is at " + std::to_string(time) + " ms already";
    return nullptr;
  }
  // The search needs ascending times. With keys at 0, 400 and 1000 ms, a copy for 700 gets number
  // 2 and one for 1500 gets number 3, which also lengthens the list of times.
  const int32_t place = static_cast<int32_t>(
      std::upper_bound(a.keyTimes.begin(), a.keyTimes.end(), time) - a.keyTimes.begin());
  return std::make_unique<KeyColumnCommand>(true, animation, place, time, Column(a, key));
}

// Takes the rig's groups in row order and remembers the rig with them, so that MakePosePaste can
// tell where they fit. If the key is not valid, `pose` keeps what it held.
bool CopyPose(const KivMotion& motion, int32_t animation, int32_t key, Pose& pose,
              std::string& problem) {
  if (!CheckKey(motion, animation, key, problem)) {
    return false;
  }
  const KivAnimation& a = AnimationAt(motion, animation);
  pose.rig = RigOf(motion, animation);
  pose.groups.clear();
  for (int32_t row = 0; row < pose.rig.Count(); ++row) {
    pose.groups.push_back(a.keys[static_cast<size_t>(row)][static_cast<size_t>(key)]);
  }
  return true;
}

// Replaces the groups of the key whole, including their part and drawing order, as one undo step.
// The target may be another key or another animation, as long as its rig covers the same slots.
EditPointer MakePosePaste(const KivMotion& motion, int32_t animation, int32_t key, const Pose& pose,
                          std::string& problem) {
  if (!CheckKey(motion, animation, key, problem)) {
    return nullptr;
  }
  const Rig rig = RigOf(motion, animation);
  if (pose.groups.empty() && pose.rig.Count() == 0) {
    problem = "no pose was copied";
    return nullptr;
  }
  // The groups name parts by file-wide slots, so a pose from another range would draw parts of the
  // wrong rig. The row count is compared as well, since the loop below reads one stored group for
  // each row.
  if (rig.first != pose.rig.first || rig.end != pose.rig.end ||
      static_cast<int32_t>(pose.groups.size()) != rig.Count()) {
    problem = "the pose was copied from another rig";
    return nullptr;
  }
  GroupEdit edit(motion, animation, key);
  for (int32_t row = 0; row < rig.Count(); ++row) {
    edit.At(row) = pose.groups[static_cast<size_t>(row)];
  }
  return edit.Finish(problem);
}

// Makes a command even if the flag already has the wanted value; such a command changes nothing
// when done or undone.
EditPointer MakeLoop(const KivMotion& motion, int32_t animation, bool looping,
                     std::string& problem) {
  if (!CheckAnimation(motion, animation, problem)) {
    return nullptr;
  }
  return std::make_unique<ValueCommand<bool>>(&KivAnimation::looping, animation,
                                              AnimationAt(motion, animation).looping, looping);
}

// ===========================================================================
// [ANIMATIONS]
// ===========================================================================

namespace {

using Dictionary = std::unordered_map<std::string, int32_t>;

// Adds or removes one animation with the dictionary it leaves: the
// renumbering changes every later entry, so both dictionaries are kept.
class AnimationTableCommand : public EditCommand {
 public:
  // The animation is given in both cases: as the one to add, or as a copy of the one to be
  // removed, which Undo then inserts again.
  AnimationTableCommand(bool insert, int32_t number, KivAnimation animation, Dictionary before,
                        Dictionary after)
      : insert(insert),
        number(number),
        animation(std::move(animation)),
        before(std::move(before)),
        after(std::move(after)) {}

  void Do(KivMotion& motion) override {
    // The table and the dictionary have to change together: a dictionary left as it was would
    // point one animation too far or too short from `number` on.
    insert ? Add(motion) : Remove(motion);
    motion.dictionary = after;
  }
  void Undo(KivMotion& motion) override {
    insert ? Remove(motion) : Add(motion);
    motion.dictionary = before;
  }
  bool ChangesTables() const override { return true; }
  // An estimate for the undo history: it adds two pointers for each dictionary entry, as a hash
  // table's nodes take more than the entry alone.
  size_t HeldBytes() const override {
    size_t bytes = sizeof(*this) + animation.keyTimes.capacity() * sizeof(int32_t);
    for (const auto& row : animation.keys) {
      bytes += sizeof(row) + row.capacity() * sizeof(Key);
    }
    for (const Dictionary* table : {&before, &after}) {
      for (const auto& entry : *table) {
        bytes += sizeof(entry) + entry.first.capacity() + 2 * sizeof(void*);
      }
    }
    return bytes;
  }

 private:
  void Add(KivMotion& motion) {
    // Inserts a copy and keeps the stored animation, because an undo followed by a redo needs it
    // again.
    motion.animations.insert(motion.animations.begin() + number, animation);
    ++motion.total_animations;
  }
  void Remove(KivMotion& motion) {
    motion.animations.erase(motion.animations.begin() + number);
    --motion.total_animations;
  }

  bool insert;
  int32_t number;
  KivAnimation animation;
  Dictionary before;
  Dictionary after;
};

// Only a name and the dictionary change, and no animation gets another number. The dictionary is
// still kept whole on both sides, because a rename may also hand the old entry to another
// animation.
class RenameCommand : public EditCommand {
 public:
  RenameCommand(int32_t number, std::string before, std::string after, Dictionary dictionaryBefore,
                Dictionary dictionaryAfter)
      : number(number),
        before(std::move(before)),
        after(std::move(after)),
        dictionaryBefore(std::move(dictionaryBefore)),
        dictionaryAfter(std::move(dictionaryAfter)) {}
  void Do(KivMotion& motion) override {
    AnimationAt(motion, number).name = after;
    motion.dictionary = dictionaryAfter;
  }
  void Undo(KivMotion& motion) override {
    AnimationAt(motion, number).name = before;
    motion.dictionary = dictionaryBefore;
  }
  size_t HeldBytes() const override {
    // A rough figure: each dictionary entry is counted as a flat 64 bytes, without a look at the
    // length of its name.
    return sizeof(*this) + before.capacity() + after.capacity() +
           (dictionaryBefore.size() + dictionaryAfter.size()) * 64;
  }

 private:
  int32_t number;
  std::string before;
  std::string after;
  Dictionary dictionaryBefore;
  Dictionary dictionaryAfter;
};

// The prefix of every animation in use, by number.
std::vector<std::string> Prefixes(const KivMotion& motion) {
  // The result is indexed by animation number. A negative count is raised to 0 first, as the cast
  // to size_t would make it a huge size. Animations that no section lists keep an empty prefix.
  std::vector<std::string> prefixes(static_cast<size_t>(std::max(motion.total_animations, 0)));
  for (const MotionSection& section : FindSections(motion)) {
    for (int32_t number : section.animations) {
      // The numbers come from the sections, so each is checked before it indexes a list that is
      // only as long as the count in use.
      if (number >= 0 && number < motion.total_animations) {
        prefixes[static_cast<size_t>(number)] = section.prefix;
      }
    }
  }
  return prefixes;
}

// After `entry` lost its animation: the first other animation of that
// prefixed name takes it, as a load of the file would give it. `skip` is an
// animation that no longer carries the name.
void GiveEntryToNext(const KivMotion& motion, const std::vector<std::string>& prefixes,
                     const std::string& entry, int32_t skip, int32_t removed,
                     Dictionary& dictionary) {
  // Walks the animations by their present numbers, as the removal has not happened yet. If no
  // other animation carries the name, nothing is written and the entry stays out of the
  // dictionary.
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    if (number == skip || number == removed) {
      continue;
    }
    if (prefixes[static_cast<size_t>(number)] + AnimationAt(motion, number).name == entry) {
      // The entry must hold the number after the removal: with animation 2 removed, a match at 4
      // is stored as 3 and a match at 1 stays 1. A rename passes -1 for `removed`, and numbers are
      // stored as they are.
      dictionary[entry] = removed >= 0 && number > removed ? number - 1 : number;
      return;
    }
  }
}

// A new name for an animation of the section of `number` (itself excluded
// when renaming).
bool CheckAnimationName(const KivMotion& motion, int32_t number, const std::string& name,
                        bool renaming, std::string& problem) {
  // `number` indexes the list of prefixes further down, so the callers check it before they call
  // this.
  if (!CheckName(name, problem)) {
    return false;
  }
  const std::vector<std::string> prefixes = Prefixes(motion);
  const std::string& prefix = prefixes[static_cast<size_t>(number)];
  for (int32_t other = 0; other < motion.total_animations; ++other) {
    // Names have to differ only among animations of the same prefix; two sections may both have a
    // "walk", as their dictionary entries differ.
    if ((renaming && other == number) || prefixes[static_cast<size_t>(other)] != prefix) {
      continue;
    }
    if (AnimationAt(motion, other).name == name) {
      problem = "the rig has an animation " + Quoted(name) + " already";
      return false;
    }
  }
  // Needed besides the loop because joined names can meet across sections: prefix "a" with name
  // "bc" and prefix "ab" with name "c" both give "abc". One entry can lead to one animation only.
  if (motion.dictionary.count(prefix + name) != 0) {
    problem = "the name " + Quoted(prefix + name) + " is taken in the file's dictionary";
    return false;
  }
  return true;
}

// Counts the entries of the vector and not total_animations, so entries beyond those in use count
// towards the limit as well.
bool RoomForAnimation(const KivMotion& motion, std::string& problem) {
  if (motion.animations.size() >= static_cast<size_t>(MAX_ANIMATIONS)) {
    problem = "a file holds at most " + std::to_string(MAX_ANIMATIONS) + " animations";
    return false;
  }
  return true;
}

// Builds the dictionary as it will be after the insertion; the caller has already checked the name
// and the room. For number 2, entries of 0, 1, 2 and 3 become 0, 1, 3 and 4, and the new name gets
// 2.
EditPointer InsertAnimation(const KivMotion& motion, int32_t number, KivAnimation animation,
                            const std::string& prefix) {
  Dictionary after;
  for (const auto& [name, value] : motion.dictionary) {
    after[name] = value >= number ? value + 1 : value;
  }
  // Has to come before the animation is moved into the command, which may leave its name empty.
  after[prefix + animation.name] = number;
  return std::make_unique<AnimationTableCommand>(true, number, std::move(animation),
                                                 motion.dictionary, std::move(after));
}

}  // namespace

// A negative argument is used for a file without animations, where the first one gets number 0.
// Otherwise the result lies after `animation` and is at most the count in use.
int32_t NewAnimationNumber(const KivMotion& motion, int32_t animation) {
  if (animation < 0) {
    return 0;
  }
  // The writer gives consecutive animations of one prefix and one rig one
  // section, so the new one goes right after that run.
  const std::vector<std::string> prefixes = Prefixes(motion);
  const KivAnimation& a = AnimationAt(motion, animation);
  // If animations 0 to 3 share a prefix and a rig and 4 is of another, a new one made from 1 gets
  // number 4. Putting it inside another run would split that run in two.
  int32_t number = animation + 1;
  while (number < motion.total_animations &&
         prefixes[static_cast<size_t>(number)] == prefixes[static_cast<size_t>(animation)] &&
         AnimationAt(motion, number).firstPart == a.firstPart &&
         AnimationAt(motion, number).endPart == a.endPart &&
         AnimationAt(motion, number).rootPart == a.rootPart) {
    ++number;
  }
  return number;
}

// Makes an animation of two equal keys, 1000 ms apart. With a selection it takes over that
// animation's rig and first pose; in a file without animations it sets up a rig of all the parts.
EditPointer MakeAnimationNew(const KivMotion& motion, int32_t animation, const std::string& name,
                             std::string& problem) {
  if (!RoomForAnimation(motion, problem)) {
    return nullptr;
  }
  KivAnimation made;
  made.name = name;
  made.keyCount = 2;
  made.keyTimes = {0, 1000};
  std::string prefix;
  if (animation < 0) {
    // Doing without a selection is allowed only while there is nothing to select; otherwise it
    // would be unclear which rig the animation is for.
    if (motion.total_animations > 0) {
      problem = "no animation is selected";
      return nullptr;
    }
    if (!CheckName(name, problem)) {
      return nullptr;
    }
    // The rig spans all part slots of the file, so the table gets one row for each slot and has no
    // rows beyond the rig.
    made.endPart = motion.part_count;
    made.keys.resize(static_cast<size_t>(motion.part_count));
    for (int32_t row = 0; row < motion.part_count; ++row) {
      Key key;
      // Each row draws the part of the same number, and the drawing order follows the slots. The
      // scale and opacity are set to 1 and the flag to shown, so that a new part is visible.
      key.part = row;
      key.order = row;
      key.scale = Vector2(1, 1);
      key.alpha = 1;
      key.active = true;
      made.keys[static_cast<size_t>(row)] = {key, key};
    }
  } else {
    // The selection is checked first, because CheckAnimationName uses the number as an index.
    if (!CheckAnimation(motion, animation, problem) ||
        !CheckAnimationName(motion, animation, name, false, problem)) {
      return nullptr;
    }
    const KivAnimation& from = AnimationAt(motion, animation);
    prefix = AnimationPrefix(motion, animation);
    made.rootPart = from.rootPart;
    made.firstPart = from.firstPart;
    made.endPart = from.endPart;
    made.simpleDraw = from.simpleDraw;
    made.keys.reserve(from.keys.size());
    // Goes over the whole table and not just the rig's rows, so the new animation keeps one row
    // per part slot, which CheckTablesAround asks for when a part is added or removed. Each row's
    // first group fills both keys.
    for (const auto& row : from.keys) {
      made.keys.push_back({row[0], row[0]});
    }
  }
  return InsertAnimation(motion, NewAnimationNumber(motion, animation), std::move(made), prefix);
}

EditPointer MakeAnimationDuplicate(const KivMotion& motion, int32_t animation,
                                   const std::string& name, std::string& problem) {
  if (!RoomForAnimation(motion, problem) || !CheckAnimation(motion, animation, problem) ||
      !CheckAnimationName(motion, animation, name, false, problem)) {
    return nullptr;
  }
  // A full copy with its keys, times and looping flag; only the name differs, and the copy lands
  // at the end of its run.
  KivAnimation copy = AnimationAt(motion, animation);
  copy.name = name;
  return InsertAnimation(motion, NewAnimationNumber(motion, animation), std::move(copy),
                         AnimationPrefix(motion, animation));
}

EditPointer MakeAnimationRename(const KivMotion& motion, int32_t animation, const std::string& name,
                                std::string& problem) {
  if (!CheckAnimation(motion, animation, problem) ||
      !CheckAnimationName(motion, animation, name, true, problem)) {
    return nullptr;
  }
  const std::vector<std::string> prefixes = Prefixes(motion);
  const std::string& prefix = prefixes[static_cast<size_t>(animation)];
  const std::string old = prefix + AnimationAt(motion, animation).name;
  Dictionary after = motion.dictionary;
  // The entry for the old name may belong to another animation of the same name. It is erased only
  // if it points to this one, and is then handed to the next animation that carries the name.
  const auto found = after.find(old);
  if (found != after.end() && found->second == animation) {
    after.erase(found);
    GiveEntryToNext(motion, prefixes, old, animation, -1, after);
  }
  // CheckAnimationName has made sure that this entry does not exist yet, so no other animation
  // loses its place in the dictionary.
  after[prefix + name] = animation;
  return std::make_unique<RenameCommand>(animation, AnimationAt(motion, animation).name, name,
                                         motion.dictionary, std::move(after));
}

EditPointer MakeAnimationDelete(const KivMotion& motion, int32_t animation, std::string& problem) {
  if (!CheckAnimation(motion, animation, problem)) {
    return nullptr;
  }
  const std::vector<std::string> prefixes = Prefixes(motion);
  // Counts the animations with the same prefix, the chosen one included; each comparison adds 0 or
  // 1. A rig is known through the slot range of its animations, so the last one has to stay.
  int32_t inSection = 0;
  for (int32_t other = 0; other < motion.total_animations; ++other) {
    inSection += prefixes[static_cast<size_t>(other)] == prefixes[static_cast<size_t>(animation)];
  }
  if (inSection <= 1) {
    problem = AnimationLabel(motion, animation) + " is the only animation of its rig";
    return nullptr;
  }
  // The dictionary is rebuilt for the numbers after the removal: with animation 2 deleted, an
  // entry of 3 becomes 2 and one of 1 stays.
  Dictionary after;
  std::vector<std::string> orphaned;
  for (const auto& [name, value] : motion.dictionary) {
    if (value == animation) {
      // Entries of the deleted animation are set aside first, possibly more than one, and are
      // given to other animations once all the rest have been renumbered.
      orphaned.push_back(name);
    } else {
      after[name] = value > animation ? value - 1 : value;
    }
  }
  for (const std::string& entry : orphaned) {
    GiveEntryToNext(motion, prefixes, entry, animation, animation, after);
  }
  // Passes a copy of the whole animation, from which Undo restores it along with the old
  // dictionary.
  return std::make_unique<AnimationTableCommand>(false, animation, AnimationAt(motion, animation),
                                                 motion.dictionary, std::move(after));
}

// ===========================================================================
// [PARTS]
// ===========================================================================

namespace {

// What a part's slot moving shifts in the rest of the model: the parents of
// the parts and the rig ranges of the animations. Kept whole, as a new or
// removed slot renumbers everything after it.
struct SlotNumbers {
  // The parent slot of each part, by slot, with -1 for none. All parts are listed here, while
  // `ranges` covers only the animations in use.
  std::vector<int32_t> parents;
  std::vector<int32_t> ranges;  // firstPart, endPart, rootPart of each animation in use
  int32_t maxRigParts = 0;

  static SlotNumbers Of(const KivMotion& motion) {
    SlotNumbers numbers;
    for (const SpritePart& part : motion.parts) {
      numbers.parents.push_back(part.parent);
    }
    for (int32_t number = 0; number < motion.total_animations; ++number) {
      const KivAnimation& a = AnimationAt(motion, number);
      numbers.ranges.insert(numbers.ranges.end(), {a.firstPart, a.endPart, a.rootPart});
    }
    numbers.maxRigParts = motion.max_rig_parts;
    return numbers;
  }
  // Writes absolute numbers, so the model must already have the matching number of parts:
  // PartSlotCommand inserts or erases the part first. The number of animations must be the one
  // that Of saw.
  void Put(KivMotion& motion) const {
    for (size_t slot = 0; slot < parents.size(); ++slot) {
      motion.parts[slot].parent = parents[slot];
    }
    for (int32_t number = 0; number < motion.total_animations; ++number) {
      KivAnimation& a = AnimationAt(motion, number);
      // Three numbers are kept for each animation, so those of animation 2 stand at 6, 7 and 8.
      const size_t at = 3 * static_cast<size_t>(number);
      a.firstPart = ranges[at];
      a.endPart = ranges[at + 1];
      a.rootPart = ranges[at + 2];
    }
    motion.max_rig_parts = maxRigParts;
  }
  size_t Bytes() const { return (parents.capacity() + ranges.capacity()) * sizeof(int32_t); }
};

// The PART values of the groups that carry data (the rig's rows), shifted by
// `by` where they are at least `from`. `skipRow` of the animations of `rig`
// is left out.
void ShiftGroupParts(KivMotion& motion, int32_t from, int32_t by, Rig rig, int32_t skipRow) {
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    KivAnimation& a = AnimationAt(motion, number);
    const bool ofRig = a.firstPart == rig.first && a.endPart == rig.end;
    const int32_t groups = a.endPart - a.firstPart;
    // Stops at the rig's own rows, as the blank ones beyond them have to keep their default part.
    // The second test guards against a table with fewer rows than the range asks for.
    for (int32_t row = 0; row < groups && static_cast<size_t>(row) < a.keys.size(); ++row) {
      // A `skipRow` of -1 matches no row, so nothing is left out.
      if (ofRig && row == skipRow) {
        continue;
      }
      for (Key& key : a.keys[static_cast<size_t>(row)]) {
        if (key.part >= from) {
          key.part += by;
        }
      }
    }
  }
}

// Rigs are told apart by their slot range alone; the root is not compared.
bool OfRig(const KivAnimation& a, Rig rig) {
  return a.firstPart == rig.first && a.endPart == rig.end;
}

// One part slot more or less. Added, it is the rig's last slot and the last
// row of every key of the rig, drawn last; removed, its row goes and the
// drawing orders close the gap.
class PartSlotCommand : public EditCommand {
 public:
  bool insert = true;
  Rig rig;           // the rig as it is with the part
  int32_t slot = 0;  // file-wide
  SpritePart part;
  // Per animation of the rig: the part's row and its keys.
  std::vector<std::pair<int32_t, int32_t>> rows;  // (animation, row)
  // Parallel to `rows`, and both are in ascending order of animation: Add and Remove walk the
  // animations once with a single running index and would miss entries in another order.
  std::vector<std::vector<Key>> rowKeys;
  // Per animation of the rig: ORDER of every group of every key with the
  // part, row by row (removal only).
  std::vector<std::vector<int32_t>> orders;
  SlotNumbers with;     // numbers with the part
  SlotNumbers without;  // numbers without it

  void Do(KivMotion& motion) override { insert ? Add(motion) : Remove(motion); }
  void Undo(KivMotion& motion) override { insert ? Remove(motion) : Add(motion); }
  bool ChangesTables() const override { return true; }
  size_t HeldBytes() const override {
    // The sizeof expression is not evaluated, so naming rows[0] does no harm when `rows` is empty.
    size_t bytes = sizeof(*this) + part.name.capacity() + with.Bytes() + without.Bytes() +
                   rows.capacity() * sizeof(rows[0]);
    for (const auto& keys : rowKeys) {
      bytes += sizeof(keys) + keys.capacity() * sizeof(Key);
    }
    for (const auto& list : orders) {
      bytes += sizeof(list) + list.capacity() * sizeof(int32_t);
    }
    return bytes;
  }

 private:
  void Add(KivMotion& motion) {
    // PART values first, while the rows still say which groups carry data.
    const Rig without_ = {rig.first, rig.end - 1};
    // Groups that draw a part at or after `slot` follow it up by one. The saved row is inserted
    // later and already holds its final part number, so this shift must not reach it.
    ShiftGroupParts(motion, slot, 1, without_, -1);
    motion.parts.insert(motion.parts.begin() + slot, part);
    ++motion.part_count;
    size_t next = 0;
    for (int32_t number = 0; number < motion.total_animations; ++number) {
      KivAnimation& a = AnimationAt(motion, number);
      // Animations of the rig get the saved row back at its place. The others get a row of default
      // keys at the end, so that each table still has one row for every part slot.
      if (next < rows.size() && rows[next].first == number) {
        a.keys.insert(a.keys.begin() + rows[next].second, rowKeys[next]);
        ++next;
      } else {
        a.keys.emplace_back(static_cast<size_t>(a.keyCount));
      }
    }
    // Comes after the part was inserted, because the saved parents include it and are written slot
    // by slot.
    with.Put(motion);
    // `orders` is filled for deletions only, so this does nothing when a part is added. On undoing
    // a deletion it restores every position exactly, which shifting the numbers back could not do
    // for a position that was dropped.
    for (size_t i = 0; i < orders.size(); ++i) {
      PutOrders(motion, rows[i].first, orders[i]);
    }
  }
  void Remove(KivMotion& motion) {
    size_t next = 0;
    for (int32_t number = 0; number < motion.total_animations; ++number) {
      KivAnimation& a = AnimationAt(motion, number);
      if (next < rows.size() && rows[next].first == number) {
        a.keys.erase(a.keys.begin() + rows[next].second);
        ++next;
      } else {
        // Drops a row that holds no data: either the blank one that Add appended, or one that
        // CheckTablesAround found untouched before a deletion.
        a.keys.pop_back();
      }
    }
    motion.parts.erase(motion.parts.begin() + slot);
    --motion.part_count;
    // The parents without the part are one fewer, so the part has to be erased before they are
    // written.
    without.Put(motion);
    // Runs after the row is gone and the ranges are lowered, so just the remaining groups are
    // visited. With slot 3 removed, a group that draws part 4 now draws 3, and one that draws 2 is
    // left alone.
    ShiftGroupParts(motion, slot + 1, -1, Rig{rig.first, rig.end - 1}, -1);
    // Undoing an addition needs no such step: the added part was the last row and stood at the
    // last drawing position, so the other positions name the right rows without it.
    if (!insert) {
      for (size_t i = 0; i < rows.size(); ++i) {
        CloseOrderGap(motion, rows[i].first, rows[i].second, orders[i]);
      }
    }
  }
  void PutOrders(KivMotion& motion, int32_t number, const std::vector<int32_t>& list) const {
    KivAnimation& a = AnimationAt(motion, number);
    size_t at = 0;
    for (int32_t row = 0; row < rig.Count(); ++row) {
      // Reads the list in the order OrdersOf wrote it: all keys of row 0, then those of row 1, and
      // so on. The removed row has to be back in the table, or the values would land in the wrong
      // rows.
      for (Key& key : a.keys[static_cast<size_t>(row)]) {
        key.order = list[at++];
      }
    }
  }
  // The drawing sequence of each key without the removed group: its place
  // goes, and later group numbers move down by one.
  void CloseOrderGap(KivMotion& motion, int32_t number, int32_t removedRow,
                     const std::vector<int32_t>& list) const {
    KivAnimation& a = AnimationAt(motion, number);
    const int32_t groups = rig.Count();  // with the part
    std::vector<int32_t> sequence;
    // Works on one key at a time, since each key has its own drawing order, and reads from the
    // saved list because the table has already lost a row.
    for (int32_t k = 0; k < a.keyCount; ++k) {
      sequence.clear();
      for (int32_t row = 0; row < groups; ++row) {
        // The list is laid out row by row: with 3 keys, row 2 of key 1 stands at 2 * 3 + 1 = 7.
        sequence.push_back(list[static_cast<size_t>(row) * static_cast<size_t>(a.keyCount) +
                                static_cast<size_t>(k)]);
      }
      // Orders {2, 0, 1} without row 1 become {2, 0} and then, renumbered, {1, 0}. If no position
      // draws the removed row, the position of that number is dropped instead, so that the
      // sequence still has one entry for each remaining row.
      auto drawn = std::find(sequence.begin(), sequence.end(), removedRow);
      sequence.erase(drawn != sequence.end() ? drawn : sequence.begin() + removedRow);
      for (int32_t row = 0; row + 1 < groups; ++row) {
        int32_t value = sequence[static_cast<size_t>(row)];
        a.keys[static_cast<size_t>(row)][static_cast<size_t>(k)].order =
            value > removedRow ? value - 1 : value;
      }
    }
  }
};

// Every ORDER of the rig's groups of animation `number`, row by row.
std::vector<int32_t> OrdersOf(const KivMotion& motion, int32_t number, Rig rig) {
  // The layout is shared with PutOrders and CloseOrderGap; the latter computes places from
  // keyCount, so each row must hold exactly that many keys.
  std::vector<int32_t> list;
  const KivAnimation& a = AnimationAt(motion, number);
  for (int32_t row = 0; row < rig.Count(); ++row) {
    for (const Key& key : a.keys[static_cast<size_t>(row)]) {
      list.push_back(key.order);
    }
  }
  return list;
}

// True if the group equals a default one that is not shown. The floats are compared by their
// bytes, so -0.0 counts as a change from 0.0; this is stricter than ==, because a row that passes
// is thrown away and later rebuilt from defaults.
bool IsUntouched(const Key& key) {
  const Key fresh;
  return key.part == fresh.part && key.order == fresh.order && !key.active &&
         std::memcmp(&key.scale, &fresh.scale, sizeof(Vector2)) == 0 &&
         std::memcmp(&key.position, &fresh.position, sizeof(Vector2)) == 0 &&
         std::memcmp(key.vertexOffsets, fresh.vertexOffsets, sizeof(fresh.vertexOffsets)) == 0 &&
         std::memcmp(&key.rotation, &fresh.rotation, sizeof(float)) == 0 &&
         std::memcmp(&key.alpha, &fresh.alpha, sizeof(float)) == 0;
}

// The tables are in the loader's shape: every animation in use has a row per
// part slot, and no animation of another rig reaches across `slot`.
bool CheckTablesAround(const KivMotion& motion, Rig rig, int32_t slot, bool removing,
                       std::string& problem) {
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& a = AnimationAt(motion, number);
    // Add and Remove put in or take out one row in every animation, which keeps the tables in step
    // only if each has a row per slot to begin with.
    if (a.keys.size() != static_cast<size_t>(motion.part_count)) {
      problem = AnimationLabel(motion, number) + "'s key table has no row for every part slot";
      return false;
    }
    if (OfRig(a, rig)) {
      continue;
    }
    // When adding, a rig that begins exactly at `slot` only moves up and is allowed: with slot 4,
    // a rig over slots 4 to 6 passes and one over 3 to 6 does not. When removing, `slot` itself
    // must not lie in another rig either.
    const bool across = removing ? (a.firstPart <= slot && slot < a.endPart)
                                 : (a.firstPart < slot && slot < a.endPart);
    if (across) {
      problem = AnimationLabel(motion, number) + "'s rig overlaps this rig";
      return false;
    }
    // A removal drops the last row of each animation of another rig, and Undo puts back a blank
    // one. A row that holds data could not be restored, so the deletion is refused.
    if (removing) {
      for (const Key& key : a.keys.back()) {
        if (!IsUntouched(key)) {
          problem = AnimationLabel(motion, number) + " has groups beyond its rig";
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

// Checks the request against the rig and the sheet rectangle, then prepares the slot, a row for
// each animation of the rig and the renumbering on both sides. The model is only read here.
EditPointer MakePartAdd(const KivMotion& motion, int32_t animation, const PartSpec& spec,
                        std::string& problem) {
  // A file without animations may still get parts, so a negative number passes there; in other
  // files a valid selection is needed.
  if ((animation >= 0 || motion.total_animations > 0) &&
      !CheckAnimation(motion, animation, problem)) {
    return nullptr;
  }
  const Rig rig = RigOf(motion, animation);
  if (!CheckName(spec.name, problem)) {
    return nullptr;
  }
  // Part names have to be unique within the rig, because FindPart stops at the first match and
  // would never reach a second one.
  for (int32_t slot = rig.first; slot < rig.end; ++slot) {
    if (motion.parts[static_cast<size_t>(slot)].name == spec.name) {
      problem = "the rig has a part " + Quoted(spec.name) + " already";
      return nullptr;
    }
  }
  const SDL_Rect& r = spec.rect;
  // The last two tests keep x + w and y + h within int32_t. They subtract instead of adding, which
  // cannot overflow, since the width and height are known to be above 0 by then.
  if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x > INT32_MAX - r.w ||
      r.y > INT32_MAX - r.h) {
    problem = "a part's rectangle lies in the sheet, with a width and a height above 0";
    return nullptr;
  }
  // The edges of the rectangle count as inside. As the range is negated, a pivot that is NaN is
  // refused too.
  if (!(spec.pivot.x >= static_cast<float>(r.x) &&
        spec.pivot.x <= static_cast<float>(r.x) + static_cast<float>(r.w) &&
        spec.pivot.y >= static_cast<float>(r.y) &&
        spec.pivot.y <= static_cast<float>(r.y) + static_cast<float>(r.h))) {
    problem = "the pivot lies outside the part's rectangle";
    return nullptr;
  }
  // The parent is a slot of the whole file, and -1 means that the part has none.
  if (spec.parent != -1 && !rig.Contains(spec.parent)) {
    problem = "the parent is not a part of the rig";
    return nullptr;
  }
  if (motion.part_count >= MAX_PART_SLOTS) {
    problem = "a file holds at most " + std::to_string(MAX_PART_SLOTS) + " parts";
    return nullptr;
  }
  // The new part goes right behind the rig's last one, so the rig's own slots keep their numbers
  // and only the parts of later rigs move.
  const int32_t slot = rig.end;
  if (!CheckTablesAround(motion, rig, slot, false, problem)) {
    return nullptr;
  }

  auto command = std::make_unique<PartSlotCommand>();
  command->insert = true;
  // Stored as the rig will be with the new part; a deletion stores the present range, which has
  // the part in it as well.
  command->rig = {rig.first, rig.end + 1};
  command->slot = slot;
  SpritePart& part = command->part;
  part.name = spec.name;
  part.rect = r;
  part.size = Vector2(static_cast<float>(r.w), static_cast<float>(r.h));
  // As the loader reads LOCAL_POINTS_M1M2M3M4: corners around the pivot, and
  // the pivot as minus the first of them.
  const float left = static_cast<float>(r.x) - spec.pivot.x;
  const float top = static_cast<float>(r.y) - spec.pivot.y;
  const float right = left + static_cast<float>(r.w);
  const float bottom = top + static_cast<float>(r.h);
  part.localPoints[0] = Vector2(left, top);
  part.localPoints[1] = Vector2(right, top);
  part.localPoints[2] = Vector2(right, bottom);
  part.localPoints[3] = Vector2(left, bottom);
  // With a rectangle at x 10, 20 wide, and a pivot at x 15 in the sheet, left is -5 and right is
  // 15, so the stored pivot is 5: its distance from the rectangle's left edge.
  part.pivot = -part.localPoints[0];
  if (!std::isfinite(right) || !std::isfinite(bottom)) {
    problem = "the rectangle is too large";
    return nullptr;
  }

  // Taken from the model as it stands, so undoing the addition puts back the exact old numbers.
  command->without = SlotNumbers::Of(motion);
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& a = AnimationAt(motion, number);
    if (!OfRig(a, rig)) {
      continue;
    }
    Key key;
    key.part = slot;
    // The count without the new part is also the number of its row and of its drawing position, so
    // the part draws itself last in each key.
    key.order = rig.Count();
    key.scale = Vector2(1, 1);
    key.alpha = 1;
    key.active = true;
    command->rows.emplace_back(number, rig.Count());
    command->rowKeys.emplace_back(static_cast<size_t>(a.keyCount), key);
  }
  // The numbers with the part: what the shift makes of them.
  SlotNumbers& with = command->with;
  with = command->without;
  // The new entry goes in first, so the loop below runs over slots as they will be and can leave
  // out the one just added.
  with.parents.insert(with.parents.begin() + slot, spec.parent);
  for (size_t i = 0; i < with.parents.size(); ++i) {
    // Parents at or after the new slot have moved up by one; lower ones, and -1 for none, stay as
    // they are.
    if (static_cast<int32_t>(i) != slot && with.parents[i] >= slot) {
      ++with.parents[i];
    }
  }
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const size_t at = 3 * static_cast<size_t>(number);
    // The rig itself only grows at its end: its first slot and its root lie before the new slot.
    if (OfRig(AnimationAt(motion, number), rig)) {
      ++with.ranges[at + 1];
      continue;
    }
    // Sections after the rig move up by one slot.
    if (with.ranges[at] >= slot) {
      for (size_t j = at; j < at + 3; ++j) {
        // A later rig moves as a whole: with a new slot 4, first, end and root of 4, 7 and 5
        // become 5, 8 and 6.
        ++with.ranges[j];
      }
    }
  }
  // The widest rig can only grow here, and this rig may now be the widest.
  with.maxRigParts = std::max(motion.max_rig_parts, rig.Count() + 1);
  return command;
}

// Refuses whatever Undo could not rebuild or the rig cannot do without, then records the part's
// row and the drawing orders of each animation of the rig before it works out the new numbers.
EditPointer MakePartDelete(const KivMotion& motion, int32_t animation, int32_t slot,
                           std::string& problem) {
  if ((animation >= 0 || motion.total_animations > 0) &&
      !CheckAnimation(motion, animation, problem)) {
    return nullptr;
  }
  const Rig rig = RigOf(motion, animation);
  if (!rig.Contains(slot)) {
    problem = "the part is not in the rig";
    return nullptr;
  }
  if (rig.Count() <= 1) {
    problem = "a rig keeps at least one part";
    return nullptr;
  }
  if (!CheckTablesAround(motion, rig, slot, true, problem)) {
    return nullptr;
  }
  auto command = std::make_unique<PartSlotCommand>();
  command->insert = false;
  command->rig = rig;
  command->slot = slot;
  command->part = motion.parts[static_cast<size_t>(slot)];
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const KivAnimation& a = AnimationAt(motion, number);
    if (!OfRig(a, rig)) {
      continue;
    }
    // Tested in each animation, as the root is stored per animation and not with the rig.
    if (a.rootPart == slot) {
      problem = PartLabel(motion, slot) + " is the root of the rig";
      return nullptr;
    }
    // The part's group: one row that draws it in every key, and no other.
    int32_t found = -1;
    bool oneRow = true;
    // The command removes one row across all keys. A part drawn by row 2 in one key and row 3 in
    // another cannot be taken out that way, so the scan looks at every group of the rig for the
    // part.
    for (int32_t row = 0; row < rig.Count(); ++row) {
      for (const Key& key : a.keys[static_cast<size_t>(row)]) {
        if (key.part == slot) {
          // Compares with the row found so far before `found` is updated; the second line keeps
          // the first match.
          oneRow = oneRow && (found == -1 || found == row);
          found = found == -1 ? row : found;
        }
      }
    }
    if (found >= 0) {
      // The row must also draw nothing else: if it showed another part in some key, that part
      // would lose its group there.
      for (const Key& key : a.keys[static_cast<size_t>(found)]) {
        oneRow = oneRow && key.part == slot;
      }
    }
    if (found < 0 || !oneRow) {
      problem = PartLabel(motion, slot) + " is not drawn by one group throughout " +
                AnimationLabel(motion, number);
      return nullptr;
    }
    // The row, its keys and the orders are pushed together for one animation, so the same index
    // fits all three lists.
    command->rows.emplace_back(number, found);
    command->rowKeys.push_back(a.keys[static_cast<size_t>(found)]);
    command->orders.push_back(OrdersOf(motion, number, rig));
  }
  command->with = SlotNumbers::Of(motion);
  SlotNumbers& without = command->without;
  without = command->with;
  const int32_t parentOfPart = command->part.parent;
  // The entry is erased first, while the values in the list still use the old slot numbers; the
  // loop then translates them.
  without.parents.erase(without.parents.begin() + slot);
  for (int32_t& parent : without.parents) {
    if (parent == slot) {
      // The children hang from the part's own parent now.
      parent = parentOfPart == slot ? -1 : parentOfPart;
    }
    // Runs after the children were given their new parent, so that number is corrected too: if
    // slot 3 with parent 5 goes, its child first gets 5 and then 4, the same part under its new
    // number.
    if (parent > slot) {
      --parent;
    }
  }
  // A single file's header gives both counts, so they stay equal; otherwise
  // the widest rig the loader saw is kept while there are slots for it.
  without.maxRigParts = motion.max_rig_parts == motion.part_count
                            ? motion.part_count - 1
                            : std::min(motion.max_rig_parts, motion.part_count - 1);
  for (int32_t number = 0; number < motion.total_animations; ++number) {
    const size_t at = 3 * static_cast<size_t>(number);
    if (OfRig(AnimationAt(motion, number), rig)) {
      // The rig's end always moves down. Its root does so only if it lies behind the removed slot;
      // a root equal to the slot was refused above.
      --without.ranges[at + 1];
      without.ranges[at + 2] -= without.ranges[at + 2] > slot ? 1 : 0;
    } else if (without.ranges[at] > slot) {
      // A rig behind the removed slot keeps its size and shape, so its first slot, its end and its
      // root all go down by one. Rigs that lie before the slot are left alone.
      for (size_t j = at; j < at + 3; ++j) {
        --without.ranges[j];
      }
    }
  }
  return command;
}
