// RegularFile: a file opened for reading only when it is a regular file.
//
// A FIFO, a device, a socket or a directory in place of a data file would make
// a reader block for ever, read without end (/dev/zero) or fail part way, so
// every file the run-time reads is opened through here. The check is made on
// the opened descriptor, which is opened without waiting for a writer, so a
// path swapped for a FIFO after a status query cannot make it block.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kivmotion {

class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile();  // closes the file unless it was released
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Opens path for reading. False when it cannot be opened or is no regular
  // file (then nothing stays open and Why() says what the path is).
  bool Open(const std::string& path);
  // Why the last Open or Read failed, as a phrase to follow the path: "is a
  // FIFO, not a regular file", "is a directory, not a regular file", "cannot
  // be opened: Permission denied". Empty after an Open that succeeded.
  const std::string& Why() const { return why; }
  // The last Open found something that is no regular file (rather than
  // nothing it could open).
  bool NotRegular() const { return notRegular; }
  // Reads up to count bytes into buffer: the number read, 0 at the end of the
  // file, -1 on a read error (Why() then holds the error).
  long Read(void* buffer, size_t count);
  // Hands the open file over as a stdio stream positioned at its start, which
  // the caller closes; null (and the file closed) when that fails.
  FILE* ReleaseAsStream();
  // Closes the file; safe to call again.
  void Close();

 private:
  int descriptor = -1;
  bool notRegular = false;
  std::string why;
};

}  // namespace kivmotion
