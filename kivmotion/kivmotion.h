// KivMotion: a run-time for cut-out character animation on SDL2.
//
// A character is made of body parts, each a rectangle of one sprite-sheet
// image. An animation is a sequence of key frames that give every part a
// position, rotation, scale, opacity, drawing order and four corner offsets.
// KivMotion loads characters from KivMotion text files (motion/), plays their
// animations on a clock (playback/) and draws each part either as a scaled,
// rotated and mirrored rectangle through the SDL renderer or as a quadrilateral
// distorted at its corners by its own software rasteriser (render/).
//
// Design decisions a game should know about:
// - Plain classes with public fields, no inheritance, no exceptions. An
//   operation that can fail returns bool (or a null handle) and logs one line
//   (see core/Log.h); nothing throws.
// - Drawing goes through one SDL renderer and one RGBA8888 pixel format
//   record that the game sets before loading anything (core/Globals.h), or a
//   HeadlessRenderer for programs with no window.
// - The output is defined operation by operation in single precision, so a
//   pose and the software quad fill give the same bits on every build.
// - One thread: nothing is locked, and the glyph table of the bitmap font is
//   shared by all fonts.
//
// This header includes every public header of the run-time; each can also be
// included alone, as <kivmotion/playback/KivPlayer.h> and so on. Link with the
// CMake target KivMotion::KivMotion or the pkg-config package kivmotion.
#pragma once

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/Log.h"
#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/Key.h"
#include "kivmotion/motion/KivAnimation.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/motion/SpritePart.h"
#include "kivmotion/playback/Actor.h"
#include "kivmotion/playback/Final.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/BitmapFont.h"
#include "kivmotion/render/DrawList.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"
#include "kivmotion/version.h"
