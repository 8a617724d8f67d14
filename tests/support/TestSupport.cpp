/*
 * Gives tests scoped control over process-wide state: standard output, the log handler, SDL with a
 * software renderer and a scratch folder are each set up by a constructor and undone on
 * destruction. File helpers write text, images and unusual kinds of file into the scratch folder.
 * RunInChild forks, runs a body in the child and gathers its text over a pipe while the parent
 * polls for exit or timeout. Where a failed step is checked, ADD_FAILURE marks the test as failed
 * but lets it go on.
 */
#include "tests/support/TestSupport.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "kivmotion/core/Globals.h"

using namespace kivmotion;

ConsoleCapture::ConsoleCapture() {
  // Text still buffered from before must leave first, or it could be counted as captured output.
  fflush(stdout);
  testing::internal::CaptureStdout();
  active = true;
}

ConsoleCapture::~ConsoleCapture() {
  if (active) {
    Take();
  }
}

std::string ConsoleCapture::Take() {
  if (!active) {
    return "";
  }
  fflush(stdout);
  active = false;
  return testing::internal::GetCapturedStdout();
}

void PrintTo(const LoggedLine& line, std::ostream* out) {
  *out << LogLevelName(line.level) << "/" << LogCategoryName(line.category) << " \"" << line.text
       << "\"";
}

LogRecorder::LogRecorder() {
  // text is a view, so it is copied into the stored line. The handler keeps this, so the recorder
  // must stay at one address until its destructor removes the handler.
  SetLogHandler([this](LogLevel level, LogCategory category, std::string_view text) {
    lines.push_back({level, category, std::string(text)});
  });
}

LogRecorder::~LogRecorder() { SetLogHandler(nullptr); }

SoftwareCanvas::DummyVideo::DummyVideo() {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
  }
}

SoftwareCanvas::DummyVideo::~DummyVideo() { SDL_Quit(); }

SoftwareCanvas::SoftwareCanvas(int width, int height)
    : headless(width, height),
      surface(headless.surface),
      canvasRenderer(headless.softwareRenderer) {
  if (!headless.ready()) {
    ADD_FAILURE() << "software renderer: " << SDL_GetError();
  }
  Problem = "0 errors";
  Fill(0);
}

SoftwareCanvas::~SoftwareCanvas() = default;

uint32_t SoftwareCanvas::Pixel(int x, int y) const {
  // pitch is the row length in bytes and may exceed 4 * width, so the row is found in bytes before
  // x counts pixels. x and y are not checked against the surface.
  const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
  return reinterpret_cast<const uint32_t*>(row)[x];
}

void SoftwareCanvas::Fill(uint32_t rgba) { SDL_FillRect(surface, nullptr, rgba); }

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivmotion-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X characters in place, so it needs a writable copy
  // that ends in a null byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  root = buffer.data();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  // Symbolic links are removed themselves, not their targets, which matters for the links to
  // /dev/zero and /dev/null.
  std::filesystem::remove_all(root, ignored);
}

std::string TempFolder::Path(const std::string& name) const { return root + "/" + name; }

std::string TempFolder::Write(const std::string& name, const std::string& content) const {
  std::string path = Path(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

std::string TempFolder::WritePng(const std::string& name, int width, int height,
                                 const std::vector<uint32_t>& rgba) const {
  std::string path = Path(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SDL_Surface* image =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA8888);
  for (int y = 0; y < height; ++y) {
    auto* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch);
    for (int x = 0; x < width; ++x) {
      // rgba holds the rows one after another, so it needs width * height values: with width 3,
      // pixel (1, 2) is rgba[7].
      row[x] = rgba[static_cast<size_t>(y * width + x)];
    }
  }
  if (IMG_SavePNG(image, path.c_str()) != 0) {
    ADD_FAILURE() << "IMG_SavePNG: " << SDL_GetError();
  }
  SDL_FreeSurface(image);
  return path;
}

namespace {

void PutBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

// A chunk is length, type, data and checksum. The length counts the data alone, while the CRC
// covers type and data, so it skips the first 4 bytes.
void PutChunk(std::ofstream& out, const char* type, const std::string& data) {
  std::string chunk;
  PutBigEndian32(chunk, static_cast<uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(chunk.data());
  PutBigEndian32(chunk,
                 static_cast<uint32_t>(crc32(0, bytes + 4, static_cast<uInt>(chunk.size() - 4))));
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

}  // namespace

std::vector<SpecialFile> MakeSpecialFiles(const TempFolder& folder, const std::string& extension) {
  const std::string fifo = folder.Path("special-fifo" + extension);
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << fifo;
  }
  const std::string directory = folder.Path("special-folder" + extension);
  std::filesystem::create_directory(directory);
  const std::string zero = folder.Path("special-zero" + extension);
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string null = folder.Path("special-null" + extension);
  std::filesystem::create_symlink("/dev/null", null);
  return {
      {fifo, "is a FIFO, not a regular file"},
      {directory, "is a directory, not a regular file"},
      {zero, "is a character device, not a regular file"},
      {null, "is a character device, not a regular file"},
  };
}

std::string TempFolder::WriteBlackPng(const std::string& name, uint32_t width,
                                      uint32_t height) const {
  std::string path = Path(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian32(header, width);
  PutBigEndian32(header, height);
  // The explicit size 5 keeps the zero bytes, at which a plain C string would end; IHDR needs 13
  // bytes, 4 + 4 + 5.
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey, no interlace
  PutChunk(out, "IHDR", header);

  // Each row: filter type 0 and width / 8 bytes of zeros.
  const std::string row(1 + (width + 7) / 8, '\0');
  z_stream stream = {};
  deflateInit(&stream, 1);
  std::string data;
  std::string buffer(1 << 16, '\0');
  // Makes one pass more than there are rows: the last brings no input and lets Z_FINISH write out
  // what deflate still holds. A full output buffer means more may be waiting, hence the inner
  // loop.
  for (uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      data.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  PutChunk(out, "IDAT", data);
  PutChunk(out, "IEND", "");
  return path;
}

ChildRun RunInChild(const std::function<std::string()>& body, double timeoutSeconds) {
  ChildRun run;
  int channel[2];
  if (pipe(channel) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  // fork copies unflushed buffers, so text left in them could be printed by both processes.
  fflush(stdout);
  fflush(stderr);
  struct rusage own = {};
  getrusage(RUSAGE_SELF, &own);
  run.parentPeakKilobytes = own.ru_maxrss;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    close(channel[0]);
    close(channel[1]);
    return run;
  }
  if (child == 0) {
    close(channel[0]);
    // Only this string returns to the parent; variables the body changes and expectations that
    // fail in it stay in the child's copy of memory.
    const std::string result = body();
    size_t sent = 0;
    while (sent < result.size()) {
      const ssize_t wrote = write(channel[1], result.data() + sent, result.size() - sent);
      if (wrote <= 0) {
        break;
      }
      sent += static_cast<size_t>(wrote);
    }
    // _exit does not flush stdio, so output the body printed is flushed by hand.
    fflush(stdout);
    _exit(0);
  }
  close(channel[1]);
  // Non-blocking reads let the loop drain the pipe and also watch the clock. A pipe holds a
  // limited amount, so without draining, a child with a long result would block in write until the
  // timeout.
  fcntl(channel[0], F_SETFL, O_NONBLOCK);
  const auto deadline = start + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  struct rusage usage = {};
  while (true) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
      run.output.append(buffer, static_cast<size_t>(got));
    }
    if (wait4(child, &status, WNOHANG, &usage) == child) {
      // Also set when a signal ended the child: an abort gives finished with exit status 134, that
      // is 128 + 6.
      run.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // This blocking wait reaps the child and fills usage. finished stays false, and a child
      // killed here gets status 137, that is 128 + 9.
      wait4(child, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ssize_t got;
  char buffer[4096];
  // Bytes written between the last read and the child's exit are still in the pipe.
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, static_cast<size_t>(got));
  }
  close(channel[0]);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
