// Helpers shared by the unit tests of every subsystem.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kivmotion/core/Log.h"
#include "kivmotion/render/HeadlessRenderer.h"

// Captures everything printed to standard output (printf included) from its
// construction until Take() or destruction.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Stops capturing and returns what was printed.
  std::string Take();

 private:
  bool active = false;
};

// One message as the log hook received it.
struct LoggedLine {
  kivmotion::LogLevel level;
  kivmotion::LogCategory category;
  std::string text;
  bool operator==(const LoggedLine& other) const {
    return level == other.level && category == other.category && text == other.text;
  }
};
// Shows a line in a failed expectation as level/category "text".
void PrintTo(const LoggedLine& line, std::ostream* out);

// Installs a log hook that collects every message in lines for its lifetime;
// the default hook is back when it goes.
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<LoggedLine> lines;
};

// SDL on the dummy video driver with the software renderer drawing into a
// surface: exact pixels, no display. Sets the process-wide renderer and
// pixelFormat for the lifetime of the object and resets Problem.
class SoftwareCanvas {
 public:
  explicit SoftwareCanvas(int width = 1024, int height = 768);
  ~SoftwareCanvas();
  SoftwareCanvas(const SoftwareCanvas&) = delete;
  SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

  // The RGBA8888 value of one pixel of the surface (after SDL_RenderPresent
  // is not needed: the software renderer draws straight into it).
  uint32_t Pixel(int x, int y) const;
  // Fills the whole surface with one RGBA8888 value.
  void Fill(uint32_t rgba);

 private:
  // SDL's video subsystem on the dummy driver, for the lifetime of the canvas;
  // declared first so that it outlives the renderer.
  struct DummyVideo {
    DummyVideo();
    ~DummyVideo();
  } video;
  kivmotion::HeadlessRenderer headless;

 public:
  SDL_Surface* surface = nullptr;
  SDL_Renderer* canvasRenderer = nullptr;
};

// RGBA8888 value of four channels.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (r << 24) | (g << 16) | (b << 8) | a;
}

// The lines, each ended by a newline.
std::string Join(const std::vector<std::string>& lines);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// A scratch folder under the system's temporary directory, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Full path of a file in the folder ("<folder>/<name>").
  std::string Path(const std::string& name) const;
  // Writes a text file (creating sub-folders) and returns its full path.
  std::string Write(const std::string& name, const std::string& content) const;
  // Writes a PNG image of RGBA8888 pixels and returns its full path.
  std::string WritePng(const std::string& name, int width, int height,
                       const std::vector<uint32_t>& rgba) const;
  // Writes a black PNG of one bit per pixel, row by row: an image of
  // gigabytes once decoded takes a few kilobytes and no memory to write.
  std::string WriteBlackPng(const std::string& name, uint32_t width, uint32_t height) const;

  std::string root;
};

// A file of a kind that no reader may open, and what RegularFile says it is.
struct SpecialFile {
  std::string path;
  std::string what;  // "is a FIFO, not a regular file", ...
};

// In the folder: a FIFO, a folder and symbolic links to /dev/zero and
// /dev/null, named special-fifo<extension> and so on.
std::vector<SpecialFile> MakeSpecialFiles(const TempFolder& folder, const std::string& extension);

// How a body run by RunInChild ended.
struct ChildRun {
  bool finished = false;   // ended by itself within the time limit (else it was killed)
  int exitStatus = -1;     // its exit status, or 128 + the signal that ended it
  long peakKilobytes = 0;  // the child's peak resident memory (ru_maxrss), in KB
  // The test process's own peak when it forked; a child starts with what its
  // parent held.
  long parentPeakKilobytes = 0;
  double seconds = 0;  // wall time from the fork to the end
  std::string output;  // what the body returned
};

// Runs body in a forked child process, so that a body that hangs, aborts or
// takes too much memory ends only the child: a child still running after
// timeoutSeconds is killed. The child exits with status 0 after body returns,
// sending its result back, and runs no destructor of the parent's objects.
ChildRun RunInChild(const std::function<std::string()>& body, double timeoutSeconds);
