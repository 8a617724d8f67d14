/*
 * Formats the run-time's messages and passes them to one replaceable handler. Log builds the text
 * in a stack buffer, or in a string when it is too long, then calls the installed handler or, when
 * there is none, WriteToStandardOutput.
 */
#include "kivmotion/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "kivmotion/core/internal/LogMessage.h"

namespace kivmotion {

namespace {

LogHandler& Handler() {
  // Built on first use, so a message logged while other files' globals are still being constructed
  // finds a valid, empty handler.
  static LogHandler handler;
  return handler;
}

}  // namespace

void SetLogHandler(LogHandler handler) { Handler() = std::move(handler); }

void WriteToStandardOutput(LogLevel, LogCategory, std::string_view text) {
  fwrite(text.data(), 1, text.size(), stdout);
}

void Log(LogLevel level, LogCategory category, const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args; formatting a second time needs its own copy.
  va_copy(again, args);
  const int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string large;
  std::string_view text;
  if (length < 0) {
    va_end(again);
    return;
  }
  // The length excludes the terminating null: 1023 characters still fit, 1024 take the string
  // path.
  if (static_cast<size_t>(length) < sizeof small) {
    text = std::string_view(small, static_cast<size_t>(length));
  } else {
    // One extra byte for the null vsnprintf writes, trimmed off again below.
    large.resize(static_cast<size_t>(length) + 1);
    vsnprintf(large.data(), large.size(), format, again);
    large.resize(static_cast<size_t>(length));
    text = large;
  }
  va_end(again);
  const LogHandler& handler = Handler();
  if (handler) {
    handler(level, category, text);
  } else {
    WriteToStandardOutput(level, category, text);
  }
}

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  // Reached only by a value outside the enumerators.
  return "error";
}

const char* LogCategoryName(LogCategory category) {
  switch (category) {
    case LogCategory::Core:
      return "core";
    case LogCategory::Render:
      return "render";
    case LogCategory::Motion:
      return "motion";
    case LogCategory::Playback:
      return "playback";
  }
  return "core";
}

}  // namespace kivmotion
