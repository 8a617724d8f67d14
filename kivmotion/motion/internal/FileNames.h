// The loader's text helpers: splitting a line at its commas and taking a
// file name apart. The loader finds a section's sheet prefix and an image's
// extension with them.
#pragma once

#include <string>
#include <vector>

namespace kivmotion {

// Appends the pieces of line between delimiters to pieces: nothing for a line
// without the delimiter, an empty piece for each leading, doubled or trailing
// one.
void Split(const std::string& line, char delimiter, std::vector<std::string>& pieces);
// The file name without folders (up to the last slash or backslash) and
// without its extension.
std::string GetBaseName(std::string path);
// In place: name becomes its base name, extension the text from the last
// dot on (dot included), or empty.
void SplitFileName(std::string& name, std::string& extension);
// True when a status query of the file system for the path succeeds.
bool FileExists(std::string path);

}  // namespace kivmotion
