// The version of the KivMotion run-time these headers belong to.
// CMakeLists.txt reads the project version from the three numbers below, so
// they are the one place it is written. GetLinkedVersion() gives the version
// of the library actually linked, which a game can compare with these.
#pragma once

#define KIVMOTION_VERSION_MAJOR 0
#define KIVMOTION_VERSION_MINOR 3
#define KIVMOTION_VERSION_PATCH 0
#define KIVMOTION_VERSION_STRING "0.3.0"

namespace kivmotion {

struct Version {
  int major;
  int minor;
  int patch;
};

// The version the run-time library was built as.
Version GetLinkedVersion();
// The same as text, "major.minor.patch".
const char* GetLinkedVersionText();

}  // namespace kivmotion
