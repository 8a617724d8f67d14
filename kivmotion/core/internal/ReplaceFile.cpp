#include "kivmotion/core/internal/ReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kivmotion {

namespace {

std::string ErrorText(const std::string& what, const std::string& path, int error) {
  return what + " \"" + path + "\": " + (error != 0 ? strerror(error) : "failed");
}

std::string ErrorText(const std::string& what, const std::string& path) {
  return ErrorText(what, path, errno);
}

// The folder prefix of path ("" for the working folder, "dir/" otherwise)
// and its last component.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

FileStamp StampFrom(const struct stat& status) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modified = status.st_mtim;
  return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists) {
    return false;
  }
  return !a.exists ||
         (a.device == b.device && a.inode == b.inode && a.size == b.size &&
          a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec);
}

// ---------------------------------------------------------------------------
// Hidden files a signal removes
// ---------------------------------------------------------------------------
//
// While a replacement is under way, SIGINT and SIGTERM that would end the
// process first remove its hidden file. A program that handles them itself
// (SDL turns them into a quit event) goes on, and so does its save; a
// signal the process ignores stays ignored.

constexpr int MAX_PENDING = 16;
char pendingPaths[MAX_PENDING][PATH_MAX];
std::atomic<bool> pendingUsed[MAX_PENDING];
std::mutex pendingLock;  // guards the slots' allocation and the handlers
int pendingCount = 0;
const int CLEANED_SIGNALS[2] = {SIGINT, SIGTERM};
struct sigaction previousActions[2];
bool installed[2] = {false, false};

void RemovePendingFiles(int signal) {
  for (int k = 0; k < 2; ++k) {
    if (CLEANED_SIGNALS[k] != signal) {
      continue;
    }
    const struct sigaction& previous = previousActions[k];
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
        previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
      return;
    }
    for (int i = 0; i < MAX_PENDING; ++i) {
      if (pendingUsed[i].load()) {
        unlink(pendingPaths[i]);
      }
    }
    // The default action, once this handler returns and the signal is
    // unblocked.
    sigaction(signal, &previous, nullptr);
    raise(signal);
  }
}

int RegisterPending(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  std::lock_guard<std::mutex> hold(pendingLock);
  int slot = -1;
  for (int i = 0; i < MAX_PENDING && slot < 0; ++i) {
    if (!pendingUsed[i].load()) {
      slot = i;
    }
  }
  if (slot < 0) {
    return -1;
  }
  std::memcpy(pendingPaths[slot], path.c_str(), path.size() + 1);
  pendingUsed[slot].store(true);
  if (pendingCount++ == 0) {
    for (int k = 0; k < 2; ++k) {
      struct sigaction current = {};
      sigaction(CLEANED_SIGNALS[k], nullptr, &current);
      installed[k] = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_IGN;
      if (installed[k]) {
        struct sigaction cleanup = {};
        cleanup.sa_handler = RemovePendingFiles;
        sigemptyset(&cleanup.sa_mask);
        sigaction(CLEANED_SIGNALS[k], &cleanup, &previousActions[k]);
      }
    }
  }
  return slot;
}

void UnregisterPending(int slot) {
  if (slot < 0) {
    return;
  }
  std::lock_guard<std::mutex> hold(pendingLock);
  pendingUsed[slot].store(false);
  if (--pendingCount == 0) {
    for (int k = 0; k < 2; ++k) {
      if (installed[k]) {
        sigaction(CLEANED_SIGNALS[k], &previousActions[k], nullptr);
        installed[k] = false;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Hidden files
// ---------------------------------------------------------------------------

// ".NAME.PID-N.tmp": the process that made it is in the name.
std::string HiddenName(const std::string& name, long pid, unsigned counter) {
  return "." + name + "." + std::to_string(pid) + "-" + std::to_string(counter) + ".tmp";
}

// The process id in a hidden name of this target, or 0 when it is none.
long HiddenNameProcess(const std::string& entry, const std::string& name) {
  const std::string head = "." + name + ".";
  const std::string tail = ".tmp";
  if (entry.size() <= head.size() + tail.size() || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) {
    return 0;
  }
  const std::string middle = entry.substr(head.size(), entry.size() - head.size() - tail.size());
  const size_t dash = middle.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() ||
      middle.find_first_not_of("0123456789-") != std::string::npos ||
      middle.find('-', dash + 1) != std::string::npos || dash > 9) {
    return 0;
  }
  return std::strtol(middle.substr(0, dash).c_str(), nullptr, 10);
}

// Hidden files of this target whose process has gone (killed before it
// could clean up): nothing will ever rename them.
void RemoveStaleHiddenFiles(const std::string& folder, const std::string& name) {
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) {
    return;
  }
  const long self = static_cast<long>(getpid());
  while (const dirent* entry = readdir(listing)) {
    const long pid = HiddenNameProcess(entry->d_name, name);
    if (pid <= 0 || pid == self || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;
    }
    const std::string stale = folder + entry->d_name;
    struct stat status;
    if (lstat(stale.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == geteuid()) {
      unlink(stale.c_str());
    }
  }
  closedir(listing);
}

// Creates a new file beside the target, readable and writable as far as the
// umask allows (the same as a file created in its place). O_EXCL and
// O_NOFOLLOW make sure that no existing file or link is ever opened, whatever
// another process left there.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + HiddenName(name, static_cast<long>(getpid()), counter++);
    const int descriptor =
        open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0 || errno != EEXIST) {
      return descriptor;
    }
  }
  return -1;
}

// Makes the rename itself durable; a folder that cannot be synced (some file
// systems refuse) does not undo a save that is already complete.
void SyncFolder(const std::string& folder) {
  const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor >= 0) {
    fsync(descriptor);
    close(descriptor);
  }
}

}  // namespace

bool WriteAllBytes(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

FileStamp StampOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? StampFrom(status) : FileStamp();
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
  if (!tempPath.empty()) {
    unlink(tempPath.c_str());
    tempPath.clear();
  }
  UnregisterPending(slot);
  slot = -1;
}

bool FileReplacement::Begin(const std::string& newPath, std::string& problem,
                            const FileStamp* expected) {
  Abandon();
  path = newPath;
  target = path;
  writeError = 0;
  struct stat status;
  bool exists = lstat(path.c_str(), &status) == 0;
  if (exists && S_ISLNK(status.st_mode)) {
    // A live link is followed, so that the file it names is replaced; one
    // to nothing is refused, not replaced by a file of its own.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
      problem = errno == ENOENT
                    ? "\"" + path + "\" is a symbolic link to a file that does not exist"
                    : ErrorText("could not follow the link", path);
      return false;
    }
    target = resolved;
    exists = stat(target.c_str(), &status) == 0;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    problem = "\"" + path + "\" is not a regular file";
    return false;
  }
  if (exists && status.st_nlink > 1) {
    problem = "\"" + path + "\" has " + std::to_string(status.st_nlink) +
              " hard links, which replacing it would part";
    return false;
  }
  // As an editor: a file without write permission is not replaced, even by
  // a process that could.
  if (exists && ((status.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
    problem = "\"" + path + "\" is read-only";
    return false;
  }
  stamp = exists ? StampFrom(status) : FileStamp();
  if (expected != nullptr) {
    if (!SameStamp(*expected, stamp)) {
      problem = "\"" + path + "\" changed on disk since it was read";
      return false;
    }
  }

  std::string name;
  SplitPath(target, folder, name);
  // A file made for the first time (a frame of render, say) has had no save
  // to interrupt; the folder need not be read for each one.
  if (exists) {
    RemoveStaleHiddenFiles(folder, name);
  }
  fd = CreateTemporary(folder, name, tempPath);
  if (fd < 0) {
    problem = ErrorText("could not create a file in", folder.empty() ? "." : folder);
    tempPath.clear();
    return false;
  }
  slot = RegisterPending(tempPath);
  if (exists) {
    // Owner and group first: changing them may clear the set-id bits.
    if (fchown(fd, status.st_uid, status.st_gid) != 0 && errno != EPERM) {
      problem = ErrorText("could not set the owner of", tempPath);
      Abandon();
      return false;
    }
    if (fchmod(fd, status.st_mode & 07777) != 0) {
      problem = ErrorText("could not set the permissions of", tempPath);
      Abandon();
      return false;
    }
  }
  return true;
}

bool FileReplacement::Write(const char* data, size_t size) {
  if (fd < 0 || writeError != 0) {
    return false;
  }
  errno = 0;
  if (!writeBytes(fd, data, size)) {
    writeError = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool FileReplacement::Commit(std::string& problem) {
  if (fd < 0) {
    problem = "\"" + path + "\" was not opened for writing";
    return false;
  }
  if (writeError != 0) {
    problem = ErrorText("could not write", tempPath, writeError);
    Abandon();
    return false;
  }
  if (fsync(fd) != 0) {
    problem = ErrorText("could not flush", tempPath);
    Abandon();
    return false;
  }
  const int closed = close(fd);
  fd = -1;
  if (closed != 0) {
    problem = ErrorText("could not close", tempPath);
    Abandon();
    return false;
  }
  // A save by another program meanwhile would be lost without a trace.
  if (!SameStamp(StampOf(target), stamp)) {
    problem = "\"" + path + "\" changed on disk while it was being written; it is left as it is";
    Abandon();
    return false;
  }
  if (rename(tempPath.c_str(), target.c_str()) != 0) {
    problem = ErrorText("could not replace", path);
    Abandon();
    return false;
  }
  tempPath.clear();
  UnregisterPending(slot);
  slot = -1;
  SyncFolder(folder);
  return true;
}

bool FileReplacement::BeginNew(const std::string& newPath) {
  Abandon();
  path = newPath;
  target = path;
  writeError = 0;
  stamp = FileStamp();
  std::string name;
  SplitPath(target, folder, name);
  fd = CreateTemporary(folder, name, tempPath);
  if (fd < 0) {
    tempPath.clear();
    return false;
  }
  slot = RegisterPending(tempPath);
  return true;
}

bool FileReplacement::CommitAsNew(const std::string& name) {
  if (tempPath.empty()) {
    errno = EBADF;
    return false;
  }
  if (fd >= 0) {
    if (writeError != 0) {
      errno = writeError;
      return false;
    }
    // A full disk may show only at the flush or the close.
    const bool flushed = fsync(fd) == 0;
    const int flushError = errno;
    const bool closed = close(fd) == 0;
    fd = -1;
    if (!flushed || !closed) {
      errno = flushed ? errno : flushError;
      // Closed, the hidden file can take no other name either.
      writeError = errno;
      return false;
    }
  } else if (writeError != 0) {
    errno = writeError;
    return false;
  }
  // link() gives the finished file its name only where no file has it yet.
  bool named = link(tempPath.c_str(), name.c_str()) == 0;
  if (named) {
    unlink(tempPath.c_str());
  } else if (errno == EPERM || errno == EOPNOTSUPP) {
    // A file system without hard links: a look, then the rename.
    if (access(name.c_str(), F_OK) != 0) {
      named = rename(tempPath.c_str(), name.c_str()) == 0;
    } else {
      errno = EEXIST;
    }
  }
  if (!named) {
    return false;
  }
  tempPath.clear();
  UnregisterPending(slot);
  slot = -1;
  return true;
}

bool ReplaceFile(const std::string& path, std::string_view text, std::string& problem,
                 WriteBytesFunction writeBytes, const FileStamp* expected) {
  FileReplacement replacement;
  replacement.writeBytes = writeBytes;
  if (!replacement.Begin(path, problem, expected)) {
    return false;
  }
  replacement.Write(text.data(), text.size());
  return replacement.Commit(problem);
}

}  // namespace kivmotion
