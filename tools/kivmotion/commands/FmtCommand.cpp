// kivmotion fmt: KivMotion text files in the canonical form, the form the
// writer gives, as formatters of other languages keep source files.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kivmotion/core/internal/RegularFile.h"
#include "kivmotion/core/internal/ReplaceFile.h"
#include "kivmotion/motion/KivMotion.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolSupport.h"

using namespace kivmotion;

namespace {

struct FmtOptions {
  std::vector<std::string> files;
  bool check = false;
};

// Whether the file holds exactly text, read in pieces as the loader reads
// it: a file of a gigabyte costs no more memory than one of a kilobyte.
bool HoldsExactly(const std::string& path, const std::string& text) {
  RegularFile file;
  if (!file.Open(path)) {
    return false;
  }
  char buffer[65536];
  size_t at = 0;
  for (long count; (count = file.Read(buffer, sizeof buffer)) != 0;) {
    const auto got = static_cast<size_t>(count);
    if (count < 0 || got > text.size() - at || std::memcmp(buffer, text.data() + at, got) != 0) {
      return false;
    }
    at += got;
  }
  return at == text.size();
}

// One file: 0 when it is canonical (or now is), 1 otherwise.
int FormatFile(const std::string& file, bool check) {
  // What the file is now: a save by another program while it is formatted
  // is not overwritten.
  const FileStamp read = StampOf(file);
  KivMotion motion;
  std::string problem;
  if (!LoadModel(motion, file, problem)) {
    fprintf(stderr, "kivmotion fmt: %s\n", PrintableText(problem).c_str());
    return EXIT_LOAD_FAILED;
  }
  std::string canonical;
  RuntimeLogRedirect quiet(nullptr);
  if (!motion.Write_TXT(canonical, &problem)) {
    fprintf(stderr, "kivmotion fmt: %s: %s\n", PrintableText(file).c_str(),
            PrintableText(problem).c_str());
    return EXIT_LOAD_FAILED;
  }
  if (HoldsExactly(file, canonical)) {
    return EXIT_OK;
  }
  if (check) {
    printf("%s: not in canonical form\n", PrintableText(file).c_str());
    return EXIT_FAILED;
  }
  if (!ReplaceFile(file, canonical, problem, WriteAllBytes, &read)) {
    fprintf(stderr, "kivmotion fmt: %s: %s\n", PrintableText(file).c_str(),
            PrintableText(problem).c_str());
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

int RunFmt(const FmtOptions& options) {
  int status = EXIT_OK;
  for (const std::string& file : options.files) {
    if (FormatFile(file, options.check) != EXIT_OK) {
      status = EXIT_FAILED;
    }
  }
  return status;
}

}  // namespace

CommandJob DeclareFmt(CLI::App& command) {
  auto options = std::make_shared<FmtOptions>();
  command.footer(
      "Rewrites each FILE in the canonical form: the lines the writer gives for the model the "
      "file loads as, so that the same model always has the same text (docs/format.md gives the "
      "rules). A file already canonical is not touched; one that does not load is left as it is "
      "(exit status 1). With --check nothing is written: each FILE not in canonical form is "
      "named, and the exit status is 1 when there is one.");
  command.add_option("FILE", options->files, "KivMotion text files (.txt)")
      ->required()
      ->type_name("");
  command.add_flag("--check", options->check,
                   "only check: name each FILE not in canonical form, exit status 1 if any");
  return [options] { return RunFmt(*options); };
}
