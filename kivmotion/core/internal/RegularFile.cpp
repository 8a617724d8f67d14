/*
 * Opens a path, checks the kind of the opened descriptor and keeps it only for a regular file.
 * Read and ReleaseAsStream work on that descriptor, which is -1 whenever this object has no file
 * to close.
 */
#include "kivmotion/core/internal/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kivmotion {

namespace {

// Completes the phrase in Open: a FIFO gives "is a FIFO, not a regular file".
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

RegularFile::~RegularFile() { Close(); }

bool RegularFile::Open(const std::string& path) {
  Close();
  why.clear();
  notRegular = false;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  // It has no effect on the reads of a regular file.
  const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (opened < 0) {
    why = std::string("cannot be opened: ") + strerror(errno);
    return false;
  }
  struct stat status;
  if (fstat(opened, &status) != 0) {
    // The error text is taken before close, which may change errno.
    why = std::string("cannot be opened: ") + strerror(errno);
    close(opened);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = std::string("is ") + KindOf(status.st_mode) + ", not a regular file";
    notRegular = true;
    close(opened);
    return false;
  }
  descriptor = opened;
  return true;
}

long RegularFile::Read(void* buffer, size_t count) {
  if (descriptor < 0) {
    return -1;
  }
  while (true) {
    const ssize_t got = read(descriptor, buffer, count);
    if (got >= 0) {
      return static_cast<long>(got);
    }
    // A signal that interrupts the read before any data arrives is no error; the loop tries again.
    if (errno != EINTR) {
      why = std::string("cannot be read: ") + strerror(errno);
      return -1;
    }
  }
}

FILE* RegularFile::ReleaseAsStream() {
  if (descriptor < 0) {
    return nullptr;
  }
  FILE* stream = fdopen(descriptor, "rb");
  if (stream == nullptr) {
    why = std::string("cannot be opened: ") + strerror(errno);
    // A failed fdopen leaves the descriptor open, so it is closed here.
    Close();
    return nullptr;
  }
  // The stream owns the descriptor from here on; keeping it would make the destructor close it
  // under the caller.
  descriptor = -1;
  return stream;
}

void RegularFile::Close() {
  if (descriptor >= 0) {
    close(descriptor);
  }
  descriptor = -1;
}

}  // namespace kivmotion
