// ReplaceFile: writes a whole file so that it holds either its old content or
// the new one, never a part of the new one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivmotion {

// Writes size bytes to an open file descriptor; false on an error, with errno
// set. ReplaceFile takes one so that tests can make a write fail.
using WriteBytesFunction = bool (*)(int descriptor, const char* data, size_t size);

// The default WriteBytesFunction: write(2) until every byte is written,
// retrying interrupted and short writes.
bool WriteAllBytes(int descriptor, const char* data, size_t size);

// Writes text to a new hidden file in the folder of path, flushes it to disk
// and only then renames it over path. On any failure path is left as it was,
// the new file is removed, and problem says what failed (one line). An
// existing path keeps its permission bits; a symbolic link is followed, so
// the file it names is replaced; a path naming a folder or a device is refused.
bool ReplaceFile(const std::string& path, std::string_view text, std::string& problem,
                 WriteBytesFunction writeBytes = WriteAllBytes);

}  // namespace kivmotion
