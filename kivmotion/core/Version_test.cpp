#include "kivmotion/version.h"

#include <gtest/gtest.h>

#include <string>

using namespace kivmotion;

namespace {

// The header's macros and the linked library agree with each other and with
// the project version the build was configured with.
TEST(Version, MacrosAndLinkedLibraryAgree) {
  const Version linked = GetLinkedVersion();
  EXPECT_EQ(linked.major, KIVMOTION_VERSION_MAJOR);
  EXPECT_EQ(linked.minor, KIVMOTION_VERSION_MINOR);
  EXPECT_EQ(linked.patch, KIVMOTION_VERSION_PATCH);
  const std::string text = std::to_string(linked.major) + "." + std::to_string(linked.minor) + "." +
                           std::to_string(linked.patch);
  EXPECT_EQ(GetLinkedVersionText(), text);
  EXPECT_EQ(KIVMOTION_VERSION_STRING, text);
  EXPECT_EQ(text, KIVMOTION_PROJECT_VERSION);
}

}  // namespace
