// ReplaceFile: writes a whole file so that it holds either its old content or
// the new one, never a part of the new one.
//
// The new content goes to a hidden file created beside the target (a unique
// name, created exclusively, never through a link), is flushed to disk and is
// only then renamed over the target. What the target was is kept: its
// permission bits, and its owner and group where the process may set them.
// Refused, with the target left as it was: a folder, a device or a FIFO (also
// behind a link), a symbolic link to nothing, a file with more than one hard
// link (a rename would part them), a file without write permission, and a
// file that changed on disk since the caller read it or while it was written.
// A SIGINT or SIGTERM that ends the process during a replacement removes the
// hidden file first (one the program handles itself leaves the save going);
// a hidden file left by a process that has gone is removed by the next
// replacement of the same file (when the file exists).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace kivmotion {

// Writes size bytes to an open file descriptor; false on an error, with errno
// set. ReplaceFile takes one so that tests can make a write fail.
using WriteBytesFunction = bool (*)(int descriptor, const char* data, size_t size);

// The default WriteBytesFunction: write(2) until every byte is written,
// retrying interrupted and short writes.
bool WriteAllBytes(int descriptor, const char* data, size_t size);

// What a file was when it was read, to tell whether another program saved it
// since: its identity, size and modification time.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {};
};

// The stamp of the file path names, links followed; exists is false when
// there is none.
FileStamp StampOf(const std::string& path);

// One replacement: Begin, Write as often as needed, Commit. Destroying it
// uncommitted (or Abandon) removes the hidden file and leaves the target.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Checks the target and creates the hidden file. When expected is given,
  // the target must still be what it was then. False with the reason (one
  // line) in problem.
  bool Begin(const std::string& path, std::string& problem, const FileStamp* expected = nullptr);
  // Appends bytes; false once any write failed (Commit then says why).
  bool Write(const char* data, size_t size);
  // Flushes and closes the hidden file and renames it over the target, once
  // the target is found unchanged. False with the reason in problem, the
  // hidden file removed.
  bool Commit(std::string& problem);
  void Abandon();

  // For a file that must replace none (a numbered picture, say): the hidden
  // file beside path, made and cleaned up as Begin's, with a new file's
  // permissions and none of Begin's checks of path. False with errno set.
  bool BeginNew(const std::string& path);
  // Flushes and closes the hidden file (the first time) and gives it `name`
  // only where no file has that name yet. False with errno set (EEXIST when
  // a file has it), the hidden file kept for another name until Abandon.
  bool CommitAsNew(const std::string& name);

  // The hidden file, open for writing; -1 outside Begin ... Commit.
  int descriptor() const { return fd; }

 private:
  friend bool ReplaceFile(const std::string&, std::string_view, std::string&, WriteBytesFunction,
                          const FileStamp*);

  std::string path;      // as the caller named it
  std::string target;    // the file replaced: path, or what its link names
  std::string folder;    // of target: "" or ending in '/'
  std::string tempPath;  // the hidden file
  FileStamp stamp;       // the target as the replacement must find it
  int fd = -1;
  int writeError = 0;  // errno of the first failed write
  int slot = -1;       // in the list a signal cleans up
  WriteBytesFunction writeBytes = WriteAllBytes;
};

// Writes text to path as a FileReplacement does; false, with path left as it
// was, on any failure. expected, when given, is the stamp the target had when
// the caller read it.
bool ReplaceFile(const std::string& path, std::string_view text, std::string& problem,
                 WriteBytesFunction writeBytes = WriteAllBytes,
                 const FileStamp* expected = nullptr);

}  // namespace kivmotion
