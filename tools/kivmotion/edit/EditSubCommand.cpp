// kivmotion edit: posing, keys, animations and parts of a KivMotion file,
// from a file of edit lines (--batch) or in the viewer's window.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "kivmotion/motion/KivMotion.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/edit/BatchEdit.h"
#include "tools/kivmotion/edit/EditDocument.h"
#include "tools/kivmotion/edit/EditWindow.h"

using namespace kivmotion;

namespace {

// The parsed command line. An empty string means that the option was not given, except for images,
// which starts with its default.
struct EditOptions {
  std::string file;
  std::string newFile;
  std::string sheet;
  std::string batch;
  std::string output;
  std::string images = "Images/";
  Vector2 scale = Vector2(1, 1);
  // Kept apart from the value, so that a --scale equal to the default still counts as given and is
  // refused with --batch.
  bool scaleGiven = false;
};

int Failed(const std::string& message) {
  fprintf(stderr, "kivmotion edit: %s\n", message.c_str());
  return EXIT_FAILED;
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as existing
// and --new does not write through it.
bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// A model with the sheet and no parts or animations: what --new starts from.
void StartModel(KivMotion& motion, const std::string& sheet) {
  motion.Reset();
  motion.sheetFile = sheet;
}

bool Save(const KivMotion& motion, const std::string& path, std::string& problem) {
  // Lives until the function returns and so covers the whole save; the reason for a failure comes
  // back through problem instead.
  RuntimeLogRedirect quiet(nullptr);
  return motion.Save_TXT(path, &problem);
}

// Checks the options against each other first, before a file is opened, and throws UsageError for
// a bad mix, which ends with status 2. Trouble with the files or the edit lines returns
// EXIT_FAILED instead.
int RunEdit(const EditOptions& options) {
  const bool creating = !options.newFile.empty();
  if (creating && !options.file.empty()) {
    throw UsageError("--new names the FILE to make; give no other FILE");
  }
  if (!creating && options.file.empty()) {
    throw UsageError("no FILE given");
  }
  if (creating && options.sheet.empty()) {
    throw UsageError("--new needs --sheet IMAGE");
  }
  if (!creating && !options.sheet.empty()) {
    throw UsageError("--sheet goes with --new");
  }
  if (!options.output.empty() && options.batch.empty()) {
    throw UsageError("--output goes with --batch");
  }
  if (!options.batch.empty() && options.scaleGiven) {
    throw UsageError("--scale is for the window; a batch run edits the file as stored");
  }
  // The name is stored as a field of a text file in which a comma ends the field, so a comma or
  // line break in it would spoil the saved file.
  if (creating && options.sheet.find_first_of(",\r\n") != std::string::npos) {
    throw UsageError("--sheet takes a file name without commas or line breaks");
  }
  const std::string file = creating ? options.newFile : options.file;

  KivMotion motion;
  std::string problem;
  if (creating) {
    if (Exists(file)) {
      return Failed(PrintableText(file) + " exists already; open it without --new");
    }
    StartModel(motion, options.sheet);
  } else if (options.batch.empty()) {
    // The window gets the path and not a model, so nothing is loaded here, and its result becomes
    // the exit status.
    return RunEditWindow(file, options.images, options.scale);
  } else if (!LoadModel(motion, file, problem)) {
    return Failed(PrintableText(problem));
  }

  if (!options.batch.empty()) {
    EditDocument document(motion);
    // Returning before Save is what keeps a failed batch off the disk, since the lines before the
    // failure are already applied to motion. The text is printed without the prefix of Failed
    // because it already begins with the ops file.
    if (!RunEditFile(document, options.batch, problem)) {
      fprintf(stderr, "%s\n", problem.c_str());
      return EXIT_FAILED;
    }
  }
  const std::string out = options.output.empty() ? file : options.output;
  if (!Save(motion, out, problem)) {
    return Failed(PrintableText(out) + ": " + PrintableText(problem));
  }
  // With --new and no batch the empty model has just been saved, so the window finds a file to
  // open.
  if (creating && options.batch.empty()) {
    return RunEditWindow(file, options.images, options.scale);
  }
  return EXIT_OK;
}

}  // namespace

CommandJob DeclareEdit(CLI::App& command) {
  // Shared because the options are filled during parsing and read when the job runs, both after
  // this function has returned. The returned job holds a copy of the pointer and keeps the object
  // alive until then.
  auto options = std::make_shared<EditOptions>();
  command.footer(
      "Opens FILE in the viewer's window with editing on, or, with --batch, applies the edit lines "
      "of OPS in order and saves FILE (or OUT). A line that fails is reported as OPS:LINE: reason "
      "and nothing is written (exit status 1). --new FILE --sheet IMAGE makes a file with no parts "
      "yet. Saving replaces the file only once the whole text is written. In the window: click a "
      "part, drag its dot to move it, its ring to turn it, its corners to scale it (Alt: the part "
      "alone); Ctrl+Z undo, Ctrl+Shift+Z or Ctrl+Y redo, Ctrl+S save. The lines and the keys are "
      "listed in the README's \"Editing\" section.");
  command.add_option("FILE", options->file, "the KivMotion file (.txt)")->type_name("");
  command.add_option("--new", options->newFile, "make FILE, which must not exist yet")
      ->type_name("FILE");
  command.add_option("--sheet", options->sheet, "sheet image of the new file (with --new)")
      ->type_name("IMAGE");
  command.add_option("--batch", options->batch, "apply the edit lines of OPS, then save")
      ->type_name("OPS");
  command.add_option("--output", options->output, "save to OUT, not FILE (with --batch)")
      ->type_name("OUT");
  command
      .add_option_function<std::string>(
          "--images",
          [options](const std::string& folder) { options->images = FolderPrefix(folder); },
          "folder of the sheet image in the window (default Images/)")
      ->type_name("DIR");
  AddParsedOption(
      command, "--scale", "X[,Y]", "X or X,Y (finite numbers above 0)",
      [options](const std::string& text) {
        options->scaleGiven = true;
        return ParseScale(text, options->scale);
      },
      "load scale in the window (default 1; saving needs 1)");
  return [options] { return RunEdit(*options); };
}
