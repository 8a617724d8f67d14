#include "app/Character.h"

// The character arrives with the playback work; until then each step is empty
// and the scene shows the background alone.

void initCharacterRenderer() {}

bool setUpCharacter(Vector2& rescale) {
  (void)rescale;
  return true;
}

void controlCharacter(const Uint8* keys, const Vector2& rescale) {
  (void)keys;
  (void)rescale;
}

void updateCharacter(const Uint8* keys) { (void)keys; }

void drawCharacter() {}

void destroyCharacter() {}

void freeCharacterRenderer() {}
