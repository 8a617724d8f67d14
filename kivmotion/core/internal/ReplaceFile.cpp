#include "kivmotion/core/internal/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kivmotion {

namespace {

std::string ErrorText(const std::string& what, const std::string& path) {
  const int error = errno;
  return what + " \"" + path + "\": " + (error != 0 ? strerror(error) : "failed");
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

// Creates a new file beside the target, readable and writable as far as the
// umask allows (the same as a file created in its place). O_EXCL makes sure
// that no existing file is ever opened, whatever another process left there.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& tempPath) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + "." + name + "." + std::to_string(getpid()) + "-" +
               std::to_string(counter++) + ".tmp";
    const int descriptor = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool ReplaceFile(const std::string& path, std::string_view text, std::string& problem,
                 WriteBytesFunction writeBytes) {
  std::string target = path;
  struct stat status;
  bool exists = lstat(path.c_str(), &status) == 0;
  if (exists && S_ISLNK(status.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
      target = resolved;
    }
    exists = stat(target.c_str(), &status) == 0;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    problem = "\"" + path + "\" is not a regular file";
    return false;
  }

  std::string folder;
  std::string name;
  SplitPath(target, folder, name);
  std::string tempPath;
  const int descriptor = CreateTemporary(folder, name, tempPath);
  if (descriptor < 0) {
    problem = ErrorText("could not create a file in", folder.empty() ? "." : folder);
    return false;
  }
  // From here on every failure removes the new file before it returns.
  const auto fail = [&](const std::string& what, const std::string& about) {
    problem = ErrorText(what, about);
    if (descriptor >= 0) {
      close(descriptor);
    }
    unlink(tempPath.c_str());
    return false;
  };
  if (exists && fchmod(descriptor, status.st_mode & 07777) != 0) {
    return fail("could not set the permissions of", tempPath);
  }
  errno = 0;
  if (!writeBytes(descriptor, text.data(), text.size())) {
    return fail("could not write", tempPath);
  }
  if (fsync(descriptor) != 0) {
    return fail("could not flush", tempPath);
  }
  if (close(descriptor) != 0) {
    problem = ErrorText("could not close", tempPath);
    unlink(tempPath.c_str());
    return false;
  }
  if (rename(tempPath.c_str(), target.c_str()) != 0) {
    problem = ErrorText("could not replace", path);
    unlink(tempPath.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace kivmotion
