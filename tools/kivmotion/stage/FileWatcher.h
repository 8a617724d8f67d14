// FileWatcher: notices when files change on disk, by polling.
//
// Each poll reads every watched file's identity, size and modification time.
// A change counts once it has stayed the same for one more poll, so that a
// file caught while an editor is still writing it is read only when the
// writing is over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FileWatcher {
 public:
  // Watches these paths from now on; their present state is the one seen.
  void Watch(std::vector<std::string> paths);
  // True when some watched file differs from what Watch saw and looked the
  // same at the previous poll. Call Watch again after acting on it.
  bool Poll();

 private:
  // What a poll sees of one file; a missing file is all zero.
  struct Signature {
    uint64_t device = 0, inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    bool operator==(const Signature& other) const;
  };
  std::vector<Signature> Read() const;

  std::vector<std::string> files;
  std::vector<Signature> seen;     // at Watch
  std::vector<Signature> pending;  // at the last poll that saw a change
};
