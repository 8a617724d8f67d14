/*
 * Turns held keys into movement and animation in two steps per frame. The first sets play speed,
 * state, facing and position; the second compares state with the previous frame's and passes the
 * result to the player, so it must run second.
 */
#include "app/CharacterControl.h"

using namespace kivmotion;

void CharacterControl::controlSpeedAndWalking(const Uint8* keys, KivPlayer& player,
                                              const Vector2& rescale) {
  if (keys[SDL_SCANCODE_W] && player.playSpeed < 2.0f) {
    player.playSpeed += 0.1f;
  }
  if (keys[SDL_SCANCODE_Q] && player.playSpeed > 0.4f) {
    player.playSpeed -= 0.1f;
  }

  const float step = 3.3f * rescale.x * player.playSpeed;
  if (keys[SDL_SCANCODE_RIGHT]) {
    state = WALKING;
    facingRight = true;
    characterPosition.x += step;
  } else if (keys[SDL_SCANCODE_LEFT]) {
    state = WALKING;
    facingRight = false;
    characterPosition.x -= step;
  } else {
    state = STANDING;
  }
}

void CharacterControl::selectAndUpdate(const Uint8* keys, KivPlayer& player) {
  // Only a change of state starts "walk" or "idle"; a held arrow therefore doesn't restart it.
  if (state != previousState) {
    if (state == WALKING) {
      player.PlayAnimation("walk", facingRight);
    } else if (state == STANDING) {
      player.PlayAnimation("idle", facingRight);
    }
  }
  if (keys[SDL_SCANCODE_B]) {
    player.PlayAnimation("blink", facingRight);
  }
  player.position = characterPosition;
  player.flip = facingRight;
  player.Update();
  previousState = state;
}
