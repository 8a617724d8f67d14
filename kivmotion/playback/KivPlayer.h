// KivPlayer: one animated character.
//
// Plays one animation at a time of a loaded KivMotion: selects it by name
// under the player's sheet prefix, advances its clock each Update and poses
// every part slot into a Final record, and draws that pose back to front,
// as rotated rectangles through SDL and as distorted quads through the shared
// SpriteDistort.
//
// The player checks no index of the motion it plays: every animation it plays
// must have two keys or more, no more slots than the motion's max_rig_parts
// had at Init (finals is sized then and never again), order values naming
// its slots and part values naming parts; a loaded KivMotion keeps to these.
// After loading another file into the motion, run Init again.
#pragma once

#include <string>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/Final.h"
#include "kivmotion/render/SpriteDistort.h"

namespace kivmotion {

class KivPlayer {
 public:
  KivPlayer() = default;
  KivPlayer(std::string sheetName, Vector2 position, KivMotion* motion,
            SpriteDistort* spriteDistort);
  ~KivPlayer();

  // Binds the player to a motion and a quad renderer (neither owned; both
  // must outlive the player; spriteDistort may be null when every part the
  // player draws is a rectangle, as Init makes them) and resets it: idle,
  // play speed 1, finals sized to the motion's largest rig plus one, every
  // animation of the motion marked for rectangle drawing, and the alpha
  // threshold of its quad renderer set to 223.
  void Init(std::string sheetName, Vector2 position, KivMotion* motion,
            SpriteDistort* spriteDistort);
  // The index of an animation under this player's prefix; "none" gives 0.
  int FindAnimation(std::string name);
  // Selects an animation by name and starts it from its first key, also after
  // a play-once animation has finished; "none" stops playing. A name not in
  // the dictionary prints the lookup's message and plays animation 0; a
  // motion with no animation in use leaves the player idle. True when the
  // request was met: the named animation now plays, or "none" stopped it.
  bool PlayAnimation(std::string name, bool flip);
  // Restarts the selected animation from its first key (play true) or stops
  // playing; with no animation in use the player stays idle. True when an
  // animation now plays.
  bool Replay(bool flip, bool play);
  // Advances the clock by playSpeed * speed * milliseconds, moves the key
  // pair on by at most one key and poses every slot into finals. A step that
  // is negative or not finite counts as 0. Allocates nothing.
  void Update(float milliseconds);
  // One update of a 60 Hz frame: the same as Update(16.666666f), bit for bit.
  void Update();
  // Draws the pose back to front onto the renderer's current target, with
  // character space (0, 0) at position. Allocates nothing. With no
  // SpriteDistort, rectangles still draw and quad parts are skipped.
  void Draw();
  // Empties finals; Init must run again before the next Update or Draw.
  void Clear();

  Vector2 position;       // where character space (0, 0) lands on the target, pixels
  std::string sheetName;  // prefix of this character's animation names
  int animationIndex = 0;
  float playSpeed = 1.0f;
  bool finished = false;  // a play-once animation has passed its last key
  bool flip = false;      // mirrored horizontally about the origin
  bool playing = false;
  float timer = 0;                         // milliseconds since the animation started
  int slotCount = 0;                       // part slots of the selected animation
  int key1 = 0;                            // key at or before timer
  int key2 = 1;                            // key after key1
  std::vector<Final> finals;               // max_rig_parts + 1 records
  SpriteDistort* spriteDistort = nullptr;  // not owned
  KivMotion* motion = nullptr;             // not owned
};

}  // namespace kivmotion
