/*
 * Returns the version macros as they stood when this source was compiled.
 */
#include "kivmotion/version.h"

namespace kivmotion {

Version GetLinkedVersion() {
  return {KIVMOTION_VERSION_MAJOR, KIVMOTION_VERSION_MINOR, KIVMOTION_VERSION_PATCH};
}

const char* GetLinkedVersionText() { return KIVMOTION_VERSION_STRING; }

}  // namespace kivmotion
