// Tests of FileWatcher: a change is reported once the file has stayed the
// same for one more poll, and again only after Watch.
#include "tools/kivmotion/stage/FileWatcher.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/TestSupport.h"

namespace {

TEST(FileWatcherTest, AChangeCountsOnceItHasSettled) {
  TempFolder folder;
  const std::string file = folder.Write("a.txt", "one\n");
  const std::string missing = folder.Path("b.png");
  FileWatcher watcher;
  watcher.Watch({file, missing});
  EXPECT_FALSE(watcher.Poll());

  folder.Write("a.txt", "one two\n");
  EXPECT_FALSE(watcher.Poll()) << "still being written, perhaps";
  folder.Write("a.txt", "one two three\n");
  EXPECT_FALSE(watcher.Poll()) << "it changed again";
  EXPECT_TRUE(watcher.Poll());
  EXPECT_TRUE(watcher.Poll()) << "until Watch takes the new state";
  watcher.Watch({file, missing});
  EXPECT_FALSE(watcher.Poll());
  EXPECT_FALSE(watcher.Poll());

  // A file that appears, and one that goes, are changes too.
  folder.Write("b.png", "x");
  EXPECT_FALSE(watcher.Poll());
  EXPECT_TRUE(watcher.Poll());
  watcher.Watch({file, missing});
  ASSERT_EQ(std::remove(file.c_str()), 0);
  EXPECT_FALSE(watcher.Poll());
  EXPECT_TRUE(watcher.Poll());
}

TEST(FileWatcherTest, AChangeUndoneBeforeItSettledIsNone) {
  TempFolder folder;
  const std::string file = folder.Write("a.txt", "one\n");
  FileWatcher watcher;
  watcher.Watch({file});
  const std::string renamed = folder.Path("a.old");
  ASSERT_EQ(std::rename(file.c_str(), renamed.c_str()), 0);
  EXPECT_FALSE(watcher.Poll());
  ASSERT_EQ(std::rename(renamed.c_str(), file.c_str()), 0);
  EXPECT_FALSE(watcher.Poll());
  EXPECT_FALSE(watcher.Poll());
}

}  // namespace
