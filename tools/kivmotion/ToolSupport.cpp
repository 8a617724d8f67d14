#include "tools/kivmotion/ToolSupport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kivmotion/core/Log.h"

using namespace kivmotion;

RuntimeLogToStderr::RuntimeLogToStderr() {
  SetLogHandler([](LogLevel, LogCategory, std::string_view text) {
    fwrite(text.data(), 1, text.size(), stderr);
  });
}

RuntimeLogToStderr::~RuntimeLogToStderr() { SetLogHandler(nullptr); }

namespace {

bool ParseFullReal(const std::string& text, float& value) {
  if (text.empty()) {
    return false;
  }
  char* end = nullptr;
  value = strtof(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value);
}

}  // namespace

bool ParseScale(const std::string& text, Vector2& scale) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    float both = 0;
    if (!ParseFullReal(text, both)) {
      return false;
    }
    scale = Vector2(both, both);
    return true;
  }
  Vector2 parsed;
  if (!ParseFullReal(text.substr(0, comma), parsed.x) ||
      !ParseFullReal(text.substr(comma + 1), parsed.y)) {
    return false;
  }
  scale = parsed;
  return true;
}

std::string FolderPrefix(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
    folder += '/';
  }
  return folder;
}

std::string FloatText(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

int32_t AnimationDuration(const KivAnimation& animation) {
  return animation.keyTimes.empty() ? 0 : animation.keyTimes.back();
}
