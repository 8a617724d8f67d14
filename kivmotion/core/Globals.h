// Process-wide values shared by every subsystem.
//
// The demo and the run-time share one SDL renderer, one pixel format record,
// the two folder prefixes and the text of the first problem of the run. They
// live here, below every subsystem, so that the renderer, the loader and the
// player can reach them without depending on the demo's code.
#pragma once

#include <SDL.h>

#include <string>

namespace kivmotion {

// The one renderer every Texture draws with. Not owned here: the demo creates
// and destroys it; a game that links the run-time sets it to its own.
extern SDL_Renderer* renderer;

// Format record for SDL_PIXELFORMAT_RGBA8888, used to turn colours into pixel
// values. Allocated at start-up; never freed.
extern SDL_PixelFormat* pixelFormat;

// Folder prefix put in front of every image file name ("Images/").
extern std::string imagesFolder;

// Folder prefix of KivMotion text files ("Animations/").
extern std::string animationsFolder;

// The first problem of the run; "0 errors" while there was none.
extern std::string Problem;

// The reporting rule: while Problem still begins with '0', store the message
// in Problem and print it in its quoted form (between double quotes, each
// line break written as \n) followed by a line break. Later problems are
// neither stored nor printed, so the first one of the run is kept.
void ReportProblem(const std::string& message);

// True once a problem has been reported (Problem no longer begins with '0').
bool ProblemReported();

// The quoted form of a message: "text", with each line break written as \n.
std::string QuotedMessage(const std::string& message);

}  // namespace kivmotion
