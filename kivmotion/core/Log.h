// Log: where the run-time's console lines go.
//
// Every line the run-time prints (an image that failed to load, a loader
// message, a player diagnostic, a reported problem) goes through one hook. By
// default the hook writes the text to standard output exactly as given; a
// game installs its own to send the lines to its log instead.
#pragma once

#include <functional>
#include <string_view>

namespace kivmotion {

enum class LogLevel {
  Info,     // nothing went wrong
  Warning,  // something was skipped or looked up in vain; the caller goes on
  Error,    // an operation failed
};

// The subsystem a message comes from.
enum class LogCategory { Core, Render, Motion, Playback };

// Receives one message. text is exactly what the default handler prints, line
// breaks included: most messages end with one, a few also begin with one.
// The view is valid only during the call.
using LogHandler = std::function<void(LogLevel level, LogCategory category, std::string_view text)>;

// Sends every later message to handler; an empty handler puts the default
// back. Set it before using the run-time from another thread (it is not
// locked).
void SetLogHandler(LogHandler handler);

// The default handler: writes text to standard output.
void WriteToStandardOutput(LogLevel level, LogCategory category, std::string_view text);

// "info", "warning", "error".
const char* LogLevelName(LogLevel level);
// "core", "render", "motion", "playback".
const char* LogCategoryName(LogCategory category);

}  // namespace kivmotion
