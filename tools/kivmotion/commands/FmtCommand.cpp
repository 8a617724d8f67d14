// kivmotion fmt: KivMotion text files in the canonical form, the form the
// writer gives, as formatters of other languages keep source files.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  text = content.str();
  return static_cast<bool>(in);
}

// One file: 0 when it is canonical (or now is), 1 otherwise.
int FormatFile(const std::string& file, bool check) {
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
  std::string current;
  if (ReadWhole(file, current) && current == canonical) {
    return EXIT_OK;
  }
  if (check) {
    printf("%s: not in canonical form\n", PrintableText(file).c_str());
    return EXIT_FAILED;
  }
  if (!motion.Save_TXT(file, &problem)) {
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
