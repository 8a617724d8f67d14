// CharacterControl: the keyboard control of the demo's character, as plain
// functions of a keyboard-state array (indexed by SDL scancode, non-zero
// while a key is held). Keys act every frame for as long as they are held.
#pragma once

#include <SDL.h>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/playback/KivPlayer.h"

// Movement states of one frame.
constexpr int WALKING = 1;
constexpr int STANDING = 4;

struct CharacterControl {
  // Play speed from Q and W, then walking from the arrows: the step is
  // 3.3 * rescale.x * playSpeed pixels per frame, the right arrow wins.
  void controlSpeedAndWalking(const Uint8* keys, kivmotion::KivPlayer& player,
                              const kivmotion::Vector2& rescale);
  // Plays "walk" or "idle" when the movement state changed, "blink" while B
  // is held, hands position and facing to the player and updates it.
  void selectAndUpdate(const Uint8* keys, kivmotion::KivPlayer& player);

  kivmotion::Vector2 characterPosition;  // where the character stands, pixels of the target
  bool facingRight = false;              // the player's flip flag
  int state = STANDING;                  // movement state of this frame
  int previousState = 0;                 // of the previous frame; 0 is neither state
};
