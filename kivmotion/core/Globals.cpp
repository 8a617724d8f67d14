/*
 * Keeps the first problem of a run: ReportProblem asks ProblemReported whether Problem still
 * begins with '0', and only then stores the message and logs its quoted form.
 */
#include "kivmotion/core/Globals.h"

#include <cstdio>

#include "kivmotion/core/internal/LogMessage.h"

namespace kivmotion {

SDL_Renderer* renderer = nullptr;
SDL_PixelFormat* pixelFormat = nullptr;
std::string imagesFolder = "Images/";
std::string animationsFolder = "Animations/";
std::string Problem = "0 errors";

std::string QuotedMessage(const std::string& message) {
  std::string quoted = "\"";
  for (char c : message) {
    if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

// An empty Problem counts as reported, so clearing the string does not make room for a new one.
bool ProblemReported() { return Problem.empty() || Problem[0] != '0'; }

void ReportProblem(const std::string& message) {
  if (ProblemReported()) {
    return;
  }
  Problem = message;
  Log(LogLevel::Error, LogCategory::Core, "%s\n", QuotedMessage(message).c_str());
}

}  // namespace kivmotion
