/*
 * Compares stat snapshots of the watched files: Watch stores the baseline, and Poll reports a
 * difference once two successive polls read the same one.
 */
#include "tools/kivmotion/stage/FileWatcher.h"

#include <sys/stat.h>

bool FileWatcher::Signature::operator==(const Signature& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modifiedNs == other.modifiedNs;
}

std::vector<FileWatcher::Signature> FileWatcher::Read() const {
  std::vector<Signature> now(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat status;
    // When stat fails, the entry keeps its defaults, whose size of -1 sets it apart from an empty
    // file.
    if (stat(files[i].c_str(), &status) == 0) {
      now[i].device = status.st_dev;
      now[i].inode = status.st_ino;
      now[i].size = status.st_size;
      now[i].modifiedNs = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    }
  }
  return now;
}

void FileWatcher::Watch(std::vector<std::string> paths) {
  files = std::move(paths);
  seen = Read();
  pending.clear();
}

bool FileWatcher::Poll() {
  const std::vector<Signature> now = Read();
  if (now == seen) {
    // Drops a change that was undone, so a later one again needs two equal polls.
    pending.clear();
    return false;
  }
  if (now == pending) {
    return true;
  }
  pending = now;
  return false;
}
