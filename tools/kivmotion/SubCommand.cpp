/*
 * Supplies the option declarations that sub-commands share, handing the text parsing to the
 * helpers in ToolSupport.
 */
#include "tools/kivmotion/SubCommand.h"

#include "tools/kivmotion/ToolSupport.h"

using namespace kivmotion;

// CLI11 takes an empty string as acceptance and any other as the error message. Both arguments are
// captured by copy, so the validator can outlive them.
CLI::Validator Accepting(const std::string& wants,
                         std::function<bool(const std::string&)> accepts) {
  CLI::Validator validator(
      [wants, accepts](std::string& value) {
        return accepts(value) ? std::string() : "takes " + wants + ", not \"" + value + "\"";
      },
      "");
  return validator;
}

void AddLoadOptions(CLI::App& command, LoadOptions& options) {
  command.add_option("FILE", options.file, "the KivMotion file (.txt)")->required()->type_name("");
  command
      .add_option_function<std::string>(
          "--images",
          [&options](const std::string& folder) { options.images = FolderPrefix(folder); },
          "folder of the sheet image (default Images/)")
      ->type_name("DIR");
  // The check runs before the callback, so the callback can ignore ParseScale's result: bad text
  // has already been refused.
  command
      .add_option_function<std::string>(
          "--scale", [&options](const std::string& text) { ParseScale(text, options.scale); },
          "load scale, horizontal and vertical (default 1; X alone is both)")
      ->type_name("X[,Y]")
      ->check(Accepting("X or X,Y (finite numbers)", [](const std::string& text) {
        Vector2 scale;
        return ParseScale(text, scale);
      }));
}
