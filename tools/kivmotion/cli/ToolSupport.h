// Helpers shared by the sub-commands of the kivmotion tool.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivAnimation.h"
#include "kivmotion/motion/KivMotion.h"

// While it lives, the run-time's console lines go to `target` (standard
// error, so that standard output holds only what the tool prints), or nowhere
// when it is null; each line is escaped as PrintableText does. Redirects nest: the inner one's end
// puts the outer one's target back, and the last one's end the run-time's default.
class RuntimeLogRedirect {
 public:
  explicit RuntimeLogRedirect(FILE* target);
  ~RuntimeLogRedirect();
  RuntimeLogRedirect(const RuntimeLogRedirect&) = delete;
  RuntimeLogRedirect& operator=(const RuntimeLogRedirect&) = delete;

 private:
  FILE* previousTarget;
  bool outermost;
};

// "X" (both scales X) or "X,Y": finite reals above 0 written in full. False
// for anything else.
bool ParseScale(const std::string& text, kivmotion::Vector2& scale);

// A whole decimal integer from low to high; false for anything else.
bool ParseInteger(const std::string& text, int low, int high, int& value);
// A finite real written in full.
bool ParseReal(const std::string& text, float& value);
// "WxH": two whole integers from 1 to `largest`.
bool ParseSize(const std::string& text, int largest, int& width, int& height);
// "X,Y": two whole integers.
bool ParseIntegerPair(const std::string& text, int& x, int& y);
// "RRGGBBAA" or "RRGGBB" (opaque) in hexadecimal, optionally after a '#':
// the colour as an RGBA8888 value.
bool ParseColor(const std::string& text, uint32_t& rgba);

// The folder as a prefix: a slash is added unless it ends with one (or is
// empty, the working directory).
std::string FolderPrefix(std::string folder);

// Text from a file or the command line made safe to print on a terminal:
// control characters (C0, DEL and C1) and bytes that are not UTF-8 are
// written as \n, \r, \t, \xHH or \u00HH, the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as \uHHHH,
// and a backslash as \\, so that every byte of the text can be read back and
// none reaches the terminal as a command or turns a line around. Other valid
// UTF-8 stays as it is.
std::string PrintableText(std::string_view text);
// The code point of the bidirectional control of `length` bytes of UTF-8 at
// text[at], or 0 when it is none.
uint32_t BidiControl(std::string_view text, size_t at, size_t length);
// The same between double quotes, with a double quote inside written as \".
std::string QuotedText(std::string_view text);
// Text from a file made safe as part of one file name: letters, digits, '-',
// '_' and '.' stay, every other byte (a slash, a space, a control or non-ASCII
// byte) becomes '_', so that the name stays in its folder; empty gives "_".
std::string FileNamePart(std::string_view text);

// The shortest decimal text that reads back to the same float.
std::string FloatText(float value);

// Length of one play of the animation in milliseconds: its last key's time
// (0 for an animation without keys).
int32_t AnimationDuration(const kivmotion::KivAnimation& animation);

// One rig of a loaded file, as players find it: the sheet prefix its
// animation names are stored under (empty in a single file) and the numbers
// of its animations, in file order.
struct MotionSection {
  std::string prefix;
  std::vector<int32_t> animations;
};

// The sections of a loaded motion, in the order of their first animation.
// The model keeps no section table, so they are read back from the
// dictionary; an animation whose prefixed name another one took joins the
// section of the animations that share its part slots.
std::vector<MotionSection> FindSections(const kivmotion::KivMotion& motion);

// "idle, walk" for a single file, "BirchSheet: idle; KivSheet: idle, walk"
// for a combined one: the names a player can select ("none" when there are
// none).
std::string AnimationList(const kivmotion::KivMotion& motion,
                          const std::vector<MotionSection>& sections);

// Writes the surface as a PNG image through a temporary file beside `path`,
// renamed over it once complete, so that a failed write leaves no broken
// image under its name. False with the reason in `problem`.
bool SavePng(SDL_Surface* surface, const std::string& path, std::string& problem);

// Writes the surface as a new PNG image "<stem>.png", or, when a file of that
// name exists, "<stem>-1.png", "<stem>-2.png", ...: no existing file is ever
// replaced, also when another program makes one of these names meanwhile.
// The image is complete before its name appears. `path` gets the name used;
// false with the reason in `problem`.
bool SaveNewPng(SDL_Surface* surface, const std::string& stem, std::string& path,
                std::string& problem);
