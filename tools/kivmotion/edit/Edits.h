// Edits: the edits of `kivmotion edit`, each checked against the model and
// returned as a command for EditDocument::Apply.
//
// Every Make function looks at the model as it is now and returns the command
// that makes the edit, or null with the reason in `problem` (one line, no
// file or line number), in which case nothing has changed. Animations are
// their numbers in the file (in use), keys their index from 0, parts their
// file-wide slot, which must lie in the animation's rig. Times are in
// milliseconds, angles in radians (clockwise on screen), lengths in pixels at
// the scale the model was loaded at.
//
// Posing follows the rig's parent tree (RigTree.h): moving or rotating a part
// carries every part below it, unless `alone`; scale and corners stay with
// the part itself. Edits that add or remove keys, animations or parts keep
// the tables in the shape the loader gives, so that the writer can store the
// result and loading it gives the same model back.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivMotion.h"
#include "tools/kivmotion/edit/EditCommand.h"
#include "tools/kivmotion/edit/RigTree.h"

using EditPointer = std::unique_ptr<EditCommand>;

// ---------------------------------------------------------------------------
// Finding what an edit names
// ---------------------------------------------------------------------------

// An animation by its dictionary name (prefix + name; the name alone in a
// single file) or as "#N", its number. -1 with the reason when there is none.
int32_t FindAnimation(const kivmotion::KivMotion& motion, const std::string& text,
                      std::string& problem);
// A part of the rig by its PART_NAME (the first of that name) or as "#N", its
// index within the rig. -1 with the reason when there is none.
int32_t FindPart(const kivmotion::KivMotion& motion, Rig rig, const std::string& text,
                 std::string& problem);
// The sheet prefix animation `number` is found under ("" in a single file).
std::string AnimationPrefix(const kivmotion::KivMotion& motion, int32_t number);
// The group (row of the key table) that draws `part` in key `key` of the
// animation, or -1.
int32_t GroupOf(const kivmotion::KivMotion& motion, int32_t animation, int32_t key, int32_t part);
// A group between two keys at fraction t of the way from k1, as playback
// computes it; order, shown and part are k1's.
kivmotion::Key InterpolatedGroup(const kivmotion::Key& k1, const kivmotion::Key& k2, float t);

// ---------------------------------------------------------------------------
// Posing one part (and what hangs from it) at one key
// ---------------------------------------------------------------------------

EditPointer MakeMove(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                     int32_t part, kivmotion::Vector2 delta, bool alone, std::string& problem);
// Turns the part by `angle` about its pivot.
EditPointer MakeRotate(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                       int32_t part, float angle, bool alone, std::string& problem);
// Multiplies the part's K_SCALE by `factors`.
EditPointer MakeScale(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                      int32_t part, kivmotion::Vector2 factors, std::string& problem);
// Adds `delta` to corner offset `corner` (0 for M1 .. 3 for M4).
EditPointer MakeCorner(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                       int32_t part, int corner, kivmotion::Vector2 delta, std::string& problem);
// Sets the opacity, 0 to 1.
EditPointer MakeAlpha(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                      int32_t part, float alpha, std::string& problem);
EditPointer MakeShown(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                      int32_t part, bool shown, std::string& problem);
// Moves the part one place later in the drawing sequence (up, drawn over the
// next one) or earlier (down).
EditPointer MakeOrder(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                      int32_t part, bool up, std::string& problem);
// Replaces the part's group with `group` as it is (the inspector's fields);
// the group keeps its part.
EditPointer MakeSetGroup(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                         int32_t part, const kivmotion::Key& group, std::string& problem);

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

// A key at `time`, strictly between two keys, holding the pose playback shows
// there.
EditPointer MakeKeyInsert(const kivmotion::KivMotion& motion, int32_t animation, int32_t time,
                          std::string& problem);
// An animation keeps two keys, and key 0 (the start) stays.
EditPointer MakeKeyDelete(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                          std::string& problem);
// Times stay strictly increasing and key 0 stays at 0.
EditPointer MakeKeyTime(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                        int32_t time, std::string& problem);
// A copy of the key at a later time that no key has.
EditPointer MakeKeyDuplicate(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                             int32_t time, std::string& problem);

// Every group of one key of a rig.
struct Pose {
  Rig rig;
  std::vector<kivmotion::Key> groups;
};
bool CopyPose(const kivmotion::KivMotion& motion, int32_t animation, int32_t key, Pose& pose,
              std::string& problem);
// Onto a key of an animation of the same rig.
EditPointer MakePosePaste(const kivmotion::KivMotion& motion, int32_t animation, int32_t key,
                          const Pose& pose, std::string& problem);
EditPointer MakeLoop(const kivmotion::KivMotion& motion, int32_t animation, bool looping,
                     std::string& problem);

// ---------------------------------------------------------------------------
// Animations
// ---------------------------------------------------------------------------

// Where MakeAnimationNew and MakeAnimationDuplicate put the new animation:
// after the last animation of the section of `animation`.
int32_t NewAnimationNumber(const kivmotion::KivMotion& motion, int32_t animation);
// In the section of `animation`: keys at 0 and 1000 ms, both holding its key
// 0. For -1, in a file without animations: every part shown at the origin.
EditPointer MakeAnimationNew(const kivmotion::KivMotion& motion, int32_t animation,
                             const std::string& name, std::string& problem);
// Names are refused with a comma or a line break, empty, longer than
// MAX_NAME_LENGTH, or taken by another animation of the section.
EditPointer MakeAnimationRename(const kivmotion::KivMotion& motion, int32_t animation,
                                const std::string& name, std::string& problem);
EditPointer MakeAnimationDuplicate(const kivmotion::KivMotion& motion, int32_t animation,
                                   const std::string& name, std::string& problem);
// A section keeps one animation.
EditPointer MakeAnimationDelete(const kivmotion::KivMotion& motion, int32_t animation,
                                std::string& problem);

// ---------------------------------------------------------------------------
// Parts
// ---------------------------------------------------------------------------

struct PartSpec {
  std::string name;
  SDL_Rect rect = {0, 0, 0, 0};  // in the sheet, sheet pixels
  kivmotion::Vector2 pivot;      // in sheet pixels, inside rect
  int32_t parent = -1;           // file-wide slot in the rig, or -1
};
// A new last part of the rig of `animation` (-1: a file without
// animations), in every key of the rig at the origin, shown, drawn last.
EditPointer MakePartAdd(const kivmotion::KivMotion& motion, int32_t animation, const PartSpec& spec,
                        std::string& problem);
// Its group leaves every key of the rig; its children take its parent. The
// rig's root and a rig's last part stay.
EditPointer MakePartDelete(const kivmotion::KivMotion& motion, int32_t animation, int32_t part,
                           std::string& problem);
