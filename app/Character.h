// The demo's character: its objects, its set-up, its keyboard control, its
// update and its drawing. Each function is one step that the start-up, the
// frame loop or the shutdown of the demo calls at its place.
#pragma once

#include <SDL.h>

#include "kivmotion/math/Vector2.h"

// init: sizes the SpriteDistort surface to the screen.
void initCharacterRenderer();
// main: loads the character and starts "idle". False ends the run.
bool setUpCharacter(kivmotion::Vector2& rescale);
// Frame: play speed and walking, from the keyboard state.
void controlCharacter(const Uint8* keys, const kivmotion::Vector2& rescale);
// Frame: animation selection, blinking and the character's update.
void updateCharacter(const Uint8* keys);
// Frame: draws the character into the current render target.
void drawCharacter();
// close: destroys the loaded motion.
void destroyCharacter();
// close: releases the SpriteDistort surface and its texture.
void freeCharacterRenderer();
