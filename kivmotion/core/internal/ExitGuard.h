// ExitGuard: a program's way out when something calls exit before its own
// shutdown has run.
//
// A library may end the process from deep inside a call: Xlib's default
// handler for a lost display connection calls exit(1) from whatever SDL call
// noticed it. Exit then runs the destructors of the process-wide objects,
// and those that still hold a window or a texture call SDL on a connection
// that is gone, which can block or spin for ever. While the guard is armed,
// such an exit prints the program's message, flushes the standard streams
// and ends the process at once with status 1, running no further exit
// handlers and no destructors. Once the program's shutdown has released
// everything, it disarms the guard and exit proceeds as usual.
#pragma once

#include <cstdio>

namespace kivmotion {

// Arms the guard: an exit before DisarmExitGuard writes message to stream and
// ends the process with status 1. message is not copied and must live until
// the process ends (a string literal). Each call also registers the check
// once more with atexit, so that it runs before every exit handler registered
// since: call it again after start-up, once the libraries that start-up
// loads (the video and GL drivers) have registered theirs.
void ArmExitGuard(std::FILE* stream, const char* message);

// Disarms the guard after a shutdown that released everything: an exit from
// now on runs every exit handler and destructor as usual.
void DisarmExitGuard();

}  // namespace kivmotion
