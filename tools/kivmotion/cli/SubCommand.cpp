/*
 * Gives the sub-commands their common options and two ways to load a motion file. Option values
 * are parsed and stored while CLI11 validates them, so a job finds them ready in its LoadOptions.
 * Both loaders reset the shared Problem text and redirect the run-time's lines just for the load;
 * LoadMotion also swaps the shared images folder and puts it back.
 */
#include "tools/kivmotion/cli/SubCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kivmotion/core/Globals.h"
#include "tools/kivmotion/cli/ToolSupport.h"

using namespace kivmotion;

CLI::Option* AddParsedOption(CLI::App& command, const std::string& name,
                             const std::string& typeName, const std::string& wants,
                             std::function<bool(const std::string&)> apply,
                             const std::string& description) {
  // The check parses and stores; CLI11 runs it before the option's callback.
  CLI::Validator check(
      [wants, apply](std::string& value) {
        // For CLI11 an empty string means the value is valid; any other text is the error message.
        return apply(value) ? std::string() : "takes " + wants + ", not \"" + value + "\"";
      },
      "");
  return command
      .add_option_function<std::string>(
          name, [](const std::string&) {}, description)
      ->type_name(typeName)
      ->check(check);
}

void AddLoadOptions(CLI::App& command, LoadOptions& options) {
  command.add_option("FILE", options.file, "the KivMotion file (.txt)")->required()->type_name("");
  command
      .add_option_function<std::string>(
          "--images",
          [&options](const std::string& folder) { options.images = FolderPrefix(folder); },
          "folder of the sheet image (default Images/)")
      ->type_name("DIR");
  AddParsedOption(
      command, "--scale", "X[,Y]", "X or X,Y (finite numbers above 0)",
      [&options](const std::string& text) { return ParseScale(text, options.scale); },
      "load scale, horizontal and vertical (default 1; X alone is both)");
}

bool LoadMotion(KivMotion& motion, const LoadOptions& options, std::string& problem,
                bool echoProblem) {
  const std::string savedImagesFolder = imagesFolder;
  imagesFolder = options.images;
  Problem = "0 errors";
  bool ok = false;
  // Held back until the load ends, when the line that repeats the problem can
  // be told from the others.
  char* held = nullptr;
  size_t heldSize = 0;
  // If open_memstream fails, the null holder sends the lines straight to standard error: the
  // filtering is lost, not the messages.
  FILE* holder = echoProblem ? nullptr : open_memstream(&held, &heldSize);
  {
    RuntimeLogRedirect loaderMessages(holder != nullptr ? holder : stderr);
    ok = motion.Load_TXT(options.file, options.scale);
  }
  imagesFolder = savedImagesFolder;
  // The motion's own message: Problem keeps only the first of a run and is
  // not set when the file cannot be opened.
  problem = ok ? std::string() : motion.lastProblem;
  if (holder != nullptr) {
    // Closing comes first, because it brings `held` and `heldSize` up to date. The buffer is then
    // ours to free.
    fclose(holder);
    std::string lines(held != nullptr ? held : "", heldSize);
    free(held);
    if (!ok) {
      // Built with the same escaping as the redirected lines, as the comparison below is byte for
      // byte.
      const std::string echo = PrintableText(QuotedMessage(problem)) + "\n";
      for (size_t start = 0; start < lines.size();) {
        // Gives the position after the line feed, or the end of the text if the last line has
        // none: for "ab\ncd" first 3, then 5.
        const size_t end = std::min(lines.find('\n', start), lines.size() - 1) + 1;
        if (lines.compare(start, end - start, echo) == 0) {
          lines.erase(start, end - start);
          break;
        }
        start = end;
      }
    }
    fwrite(lines.data(), 1, lines.size(), stderr);
  }
  return ok;
}

bool LoadModel(KivMotion& motion, const std::string& file, std::string& problem, Vector2 scale) {
  Problem = "0 errors";
  bool ok = false;
  {
    RuntimeLogRedirect quiet(nullptr);
    ok = motion.Load_TXT(file, scale);
  }
  // Copied after a successful load too, so the return value decides, not whether `problem` is
  // empty.
  problem = motion.lastProblem;
  return ok;
}
