// How the run-time's own code hands a console line to the log hook
// (kivmotion/core/Log.h). Games receive the lines through SetLogHandler; they
// do not send any.
#pragma once

#include "kivmotion/core/Log.h"

namespace kivmotion {

// Formats a message as printf does and hands it to the handler. Allocates
// only for texts longer than 1 KB.
void Log(LogLevel level, LogCategory category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kivmotion
