#include "app/Character.h"

#include <memory>
#include <vector>

#include "app/CharacterControl.h"
#include "app/Screen.h"
#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/SpriteDistort.h"

using namespace kivmotion;

// ---- Process-wide objects of the character ----------------------------------
SpriteDistort distort;
std::vector<KivPlayer> players;
std::unique_ptr<KivMotion> motion;
CharacterControl character;

namespace {

// Sets offset and speed of the animation the lookup finds under the first
// player's current prefix. A file with no animation in use has nothing to
// adjust (the lookup has printed its message).
void adjustAnimation(const char* name, Vector2 offset, float speed) {
  const int index = players[0].FindAnimation(name);
  if (index < 0 || index >= motion->total_animations) {
    return;
  }
  motion->animations[static_cast<size_t>(index)].offset = offset;
  motion->animations[static_cast<size_t>(index)].speed = speed;
}

}  // namespace

void initCharacterRenderer() { distort.Init(SCREEN_WIDTH, SCREEN_HEIGHT, nullptr); }

bool setUpCharacter(Vector2& rescale) {
  motion = std::make_unique<KivMotion>();
  character.characterPosition = Vector2(static_cast<float>(SCREEN_WIDTH) / 2.0f - 20.0f,
                                        static_cast<float>(SCREEN_HEIGHT) / 2.0f - 30.0f);
  players.clear();
  players.emplace_back();
  motion->ScaleToScreen(rescale, SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!motion->Load_TXT(animationsFolder + "KivBreath1.txt", rescale)) {
    return false;
  }

  // The adjustments are made under the first sheet name; the second Init
  // then binds the player to the character that is shown.
  players[0].Init("BirchSheet", character.characterPosition, motion.get(), &distort);
  adjustAnimation("idle", Vector2(0.0f, 6.0f), 0.6f);
  adjustAnimation("blink", Vector2(1.0f, -4.0f), 0.7f);
  players[0].Init("KivSheet", Vector2(100.0f, 100.0f), motion.get(), &distort);
  players[0].PlayAnimation("idle", character.facingRight);

  return !ProblemReported();
}

void controlCharacter(const Uint8* keys, const Vector2& rescale) {
  if (!players.empty()) {
    character.controlSpeedAndWalking(keys, players[0], rescale);
  }
}

void updateCharacter(const Uint8* keys) {
  if (!players.empty()) {
    character.selectAndUpdate(keys, players[0]);
  }
}

void drawCharacter() {
  if (!players.empty()) {
    players[0].Draw();
  }
}

void destroyCharacter() {
  // Players refer to the motion; they go with it.
  players.clear();
  motion.reset();
}

void freeCharacterRenderer() { distort.Free(); }
