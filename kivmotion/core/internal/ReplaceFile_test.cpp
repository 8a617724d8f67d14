// Tests of ReplaceFile: what it refuses and leaves as it was, what it keeps
// of the file it replaces, a save by another program meanwhile, and the
// hidden files that signals and killed processes would leave behind.
#include "kivmotion/core/internal/ReplaceFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// A file that cannot be opened gives an empty string and no error of its own, so a target that
// vanished shows up as a mismatch with the text a test expects.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names are sorted because a directory iterator promises no order. Names starting with a dot
// are listed too, which is how the tests notice a hidden file left behind.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileTest, WhatCannotBeReplacedSafelyIsRefusedAndLeftAsItWas) {
  TempFolder folder;
  const std::string plain = folder.Write("plain.txt", "old\n");
  const std::string readOnly = folder.Write("read-only.txt", "old\n");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string linked = folder.Write("linked.txt", "old\n");
  // The second name raises the link count to 2, the number quoted in the expected problem text.
  ASSERT_EQ(link(linked.c_str(), folder.Path("second-name.txt").c_str()), 0);
  ASSERT_EQ(symlink(folder.Path("missing.txt").c_str(), folder.Path("dangling.txt").c_str()), 0);
  // The link itself is harmless, but it leads to a device, so the refusal has to look at what the
  // link names.
  ASSERT_EQ(symlink("/dev/full", folder.Path("full.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(folder.Path("fifo.txt").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string problem;
  };
  const Case cases[] = {
      {"read-only.txt", "is read-only"},
      {"linked.txt", "has 2 hard links, which replacing it would part"},
      {"dangling.txt", "is a symbolic link to a file that does not exist"},
      {"full.txt", "is not a regular file"},
      {"fifo.txt", "is not a regular file"},
  };
  // Taken once all cases are set up, so comparing it afterwards shows both that no refused call
  // left a hidden file and that none created the dangling link's missing target.
  const std::vector<std::string> before = Names(folder.root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(ReplaceFile(folder.Path(c.name), "new\n", problem));
    EXPECT_EQ(problem, "\"" + folder.Path(c.name) + "\" " + c.problem);
  }
  EXPECT_EQ(Names(folder.root), before);
  EXPECT_EQ(Content(readOnly), "old\n");
  EXPECT_EQ(Content(linked), "old\n");
  // exists() follows links, so a new dangling link of that name would pass unnoticed without the
  // is_symlink() check beside it.
  EXPECT_FALSE(std::filesystem::is_symlink(folder.Path("missing.txt")) ||
               std::filesystem::exists(folder.Path("missing.txt")));
  std::string problem;
  // An ordinary file in the same folder is replaced, which rules out the folder itself as the
  // cause of the refusals above.
  EXPECT_TRUE(ReplaceFile(plain, "new\n", problem)) << problem;
  EXPECT_EQ(Content(plain), "new\n");
}

TEST(ReplaceFileTest, ANewFileTakesOnlyANameNoFileHas) {
  TempFolder folder;
  const std::string taken = folder.Write("shot.png", "old");
  FileReplacement replacement;
  // The taken name is accepted at this stage, since BeginNew only places the hidden file beside
  // it. The clash is reported by CommitAsNew.
  ASSERT_TRUE(replacement.BeginNew(taken));
  ASSERT_TRUE(replacement.Write("new", 3));
  EXPECT_FALSE(replacement.CommitAsNew(taken));
  EXPECT_EQ(errno, EEXIST);
  // The same object commits again without a new BeginNew or Write: after EEXIST the hidden file
  // and its three bytes are still there for the next name.
  EXPECT_TRUE(replacement.CommitAsNew(folder.Path("shot-1.png")));
  EXPECT_EQ(Content(taken), "old");
  EXPECT_EQ(Content(folder.Path("shot-1.png")), "new");
  EXPECT_EQ(Names(folder.root), (std::vector<std::string>{"shot-1.png", "shot.png"}));
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat status;
  ASSERT_EQ(stat(folder.Path("shot-1.png").c_str(), &status), 0);
  // With a mask of 022, for example, the new file must have mode 0644.
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);

  // Given up, it leaves nothing behind.
  {
    FileReplacement abandoned;
    ASSERT_TRUE(abandoned.BeginNew(folder.Path("other.png")));
    abandoned.Write("x", 1);
  }
  EXPECT_EQ(Names(folder.root), (std::vector<std::string>{"shot-1.png", "shot.png"}));
}

TEST(ReplaceFileTest, OwnerGroupAndModeAreKept) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another owner";
  }
  TempFolder folder;
  const std::string path = folder.Write("theirs.txt", "old\n");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  // 0604 is an unlikely mode for a newly made file (a mask of 022 would give 0644), so finding it
  // afterwards means it was carried over.
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  std::string problem;
  ASSERT_TRUE(ReplaceFile(path, "new\n", problem)) << problem;
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
}

// Another program saves the file while it is written, or between the read
// and the write: its save is what stays.
std::string changedPath;
// WriteBytesFunction is a plain function pointer and cannot carry captured state, so the path
// reaches this function through changedPath.
bool WriteWhileAnotherSaves(int descriptor, const char* data, size_t size) {
  // The temporary stream is closed at the end of the statement, so the other save is complete on
  // disk before our bytes are written. It rewrites the file in place, and its size goes from 4 to
  // 32 bytes, so the change shows even if the modification time is too coarse to differ.
  std::ofstream(changedPath, std::ios::binary) << "their save, longer than the old\n";
  return WriteAllBytes(descriptor, data, size);
}

TEST(ReplaceFileTest, ASaveByAnotherProgramMeanwhileIsNotLost) {
  TempFolder folder;
  changedPath = folder.Write("shared.txt", "old\n");
  std::string problem;
  EXPECT_FALSE(ReplaceFile(changedPath, "ours\n", problem, WriteWhileAnotherSaves));
  EXPECT_EQ(problem, "\"" + changedPath +
                         "\" changed on disk while it was being written; it is left as it is");
  EXPECT_EQ(Content(changedPath), "their save, longer than the old\n");

  const FileStamp read = StampOf(changedPath);
  // Saved after the stamp was taken. The size drops from 32 to 13 bytes, so the stamp no longer
  // matches.
  std::ofstream(changedPath, std::ios::binary) << "a later save\n";
  EXPECT_FALSE(ReplaceFile(changedPath, "ours\n", problem, WriteAllBytes, &read));
  EXPECT_EQ(problem, "\"" + changedPath + "\" changed on disk since it was read");
  EXPECT_EQ(Content(changedPath), "a later save\n");

  // A fresh stamp of the unchanged file lets the same call through, so giving a stamp does not in
  // itself block a save.
  const FileStamp again = StampOf(changedPath);
  EXPECT_TRUE(ReplaceFile(changedPath, "ours\n", problem, WriteAllBytes, &again)) << problem;
  EXPECT_EQ(Content(changedPath), "ours\n");
  EXPECT_EQ(Names(folder.root), std::vector<std::string>{"shared.txt"});
}

// A process that has gone: a child that ended and was reaped.
pid_t GoneProcess() {
  const pid_t child = fork();
  if (child == 0) {
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    _exit(0);
  }
  // Until it is reaped, an ended child stays as a zombie and its process id still counts as
  // existing.
  waitpid(child, nullptr, 0);
  return child;
}

TEST(ReplaceFileTest, HiddenFilesOfGoneProcessesAreRemovedByTheNextSave) {
  TempFolder folder;
  const std::string path = folder.Write("model.txt", "old\n");
  // The hidden name is built from the target's name, the id of the process that made it and a
  // number.
  const std::string gone = ".model.txt." + std::to_string(GoneProcess()) + "-0.tmp";
  // The parent of the test process stands for a save still running elsewhere.
  const std::string living = ".model.txt." + std::to_string(getppid()) + "-3.tmp";
  const std::string otherFile = ".other.txt." + std::to_string(GoneProcess()) + "-0.tmp";
  for (const std::string& name : {gone, living, otherFile}) {
    folder.Write(name, "left behind\n");
  }
  std::string problem;
  ASSERT_TRUE(ReplaceFile(path, "new\n", problem)) << problem;
  // Only the file of the gone process for this very target disappears. A living process keeps its
  // file, and a leftover of other.txt waits for a save of other.txt.
  std::vector<std::string> expected = {living, otherFile, "model.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folder.root), expected);
}

// A replacement under way when SIGTERM or SIGINT ends the process: the
// hidden file goes first. A program that handles the signal itself is left
// to it; should it then end without cleaning up, the next save does.
TEST(ReplaceFileTest, ASignalDuringASaveRemovesItsHiddenFile) {
  struct Case {
    const char* name;
    int signal;
    bool handled;  // the program set a handler of its own, which ends it
    int status;    // the child's, 128 + signal when the signal ended it
  };
  const Case cases[] = {
      {"SIGTERM, default", SIGTERM, false, 128 + SIGTERM},
      {"SIGINT, default", SIGINT, false, 128 + SIGINT},
      {"SIGTERM, the program's handler", SIGTERM, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.Write("model.txt", "old\n");
    const ChildRun child = RunInChild(
        [&] {
          if (c.handled) {
            // Set before Begin, so the handler is in place when the replacement starts. _exit runs
            // no destructors, so the hidden file stays behind in this case.
            signal(c.signal, [](int) { _exit(7); });
          }
          FileReplacement replacement;
          std::string problem;
          if (!replacement.Begin(path, problem)) {
            return problem;
          }
          // Four bytes are written and no Commit follows, so the signal arrives with the hidden
          // file open and the target untouched.
          replacement.Write("half", 4);
          raise(c.signal);
          // Reached only if raise returns, that is, if the signal did not end the child.
          return std::string("the signal did not end the save");
        },
        10.0);
    EXPECT_EQ(child.exitStatus, c.status) << child.output;
    // With the program's own handler two names remain, model.txt and the hidden file; otherwise
    // model.txt alone.
    EXPECT_EQ(Names(folder.root).size(), c.handled ? 2u : 1u);
    EXPECT_EQ(Content(path), "old\n");
    std::string problem;
    // The child has ended by now, so this save also clears the hidden file it left in the handled
    // case.
    EXPECT_TRUE(ReplaceFile(path, "new\n", problem)) << problem;
    EXPECT_EQ(Names(folder.root), std::vector<std::string>{"model.txt"});
  }
}

}  // namespace
