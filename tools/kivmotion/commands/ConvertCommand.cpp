// kivmotion convert: a KivMotion file from its text form to JSON and back.
// Each file's form follows from its extension; the model in between is the
// run-time's, so what one form holds the other holds too.
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "kivmotion/core/internal/RegularFile.h"
#include "kivmotion/core/internal/ReplaceFile.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/motion/internal/FileNames.h"
#include "tools/kivmotion/cli/Commands.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/model/ModelJson.h"

using namespace kivmotion;

namespace {

enum class FileForm { Text, Json, Unknown };

FileForm FormOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "txt" || ext == "TXT") {
    return FileForm::Text;
  }
  if (ext == "json" || ext == "JSON") {
    return FileForm::Json;
  }
  return FileForm::Unknown;
}

struct ConvertOptions {
  std::string in;
  std::string out;
};

int Failed(const std::string& message) {
  // Names and paths may hold any byte; none reaches the terminal as is.
  fprintf(stderr, "kivmotion convert: %s\n", PrintableText(message).c_str());
  return EXIT_FAILED;
}

// The path of the first string (or member name) that is not UTF-8, which a
// JSON text cannot hold; empty when there is none. KivMotion names are bytes.
std::string FirstNonUtf8(const Json& value, const std::string& path) {
  const auto valid = [](const std::string& text) {
    Json copy = text;
    try {
      copy.dump();
      return true;
    } catch (const Json::type_error&) {
      return false;
    }
  };
  if (value.is_string()) {
    return valid(value.get<std::string>()) ? "" : path;
  }
  if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      const std::string found = FirstNonUtf8(value[i], path + "[" + std::to_string(i) + "]");
      if (!found.empty()) {
        return found;
      }
    }
  }
  if (value.is_object()) {
    for (const auto& member : value.items()) {
      const std::string memberPath = path.empty() ? member.key() : path + "." + member.key();
      if (!valid(member.key())) {
        return memberPath;
      }
      const std::string found = FirstNonUtf8(member.value(), memberPath);
      if (!found.empty()) {
        return found;
      }
    }
  }
  return "";
}

bool ReadJson(const std::string& path, Json& json, std::string& problem) {
  // The loader's messages; only a regular file is read (a FIFO would block,
  // a device need not end).
  if (!FileExists(path)) {
    problem = "File not found: " + path;
    return false;
  }
  RegularFile file;
  if (!file.Open(path)) {
    problem = "could not open file: " + path + " " + file.Why();
    return false;
  }
  // Read as it is parsed: the text is never held whole, and the document
  // is bounded whatever the file's size.
  FILE* stream = file.ReleaseAsStream();
  if (stream == nullptr) {
    problem = "could not open file: " + path;
    return false;
  }
  const bool parsed = ParseModelJson(stream, json, problem);
  fclose(stream);
  if (!parsed) {
    problem = path + ": " + problem;
    return false;
  }
  return true;
}

int RunConvert(const ConvertOptions& options) {
  const FileForm inForm = FormOf(options.in);
  const FileForm outForm = FormOf(options.out);
  if (inForm == FileForm::Unknown) {
    throw UsageError("IN must end in .txt, .TXT or .json, not \"" + options.in + "\"");
  }
  if (outForm == FileForm::Unknown) {
    throw UsageError("OUT must end in .txt, .TXT or .json, not \"" + options.out + "\"");
  }

  KivMotion motion;
  std::string problem;
  if (inForm == FileForm::Text) {
    if (!LoadModel(motion, options.in, problem)) {
      return Failed(problem);
    }
  } else {
    Json json;
    if (!ReadJson(options.in, json, problem)) {
      return Failed(problem);
    }
    if (!ModelFromJson(json, motion, problem)) {
      return Failed(options.in + ": " + problem);
    }
  }

  if (outForm == FileForm::Text) {
    RuntimeLogRedirect quiet(nullptr);
    if (!motion.Save_TXT(options.out, &problem)) {
      return Failed(options.out + ": " + problem);
    }
    return EXIT_OK;
  }
  // The text form is checked by the writer; the JSON form holds what the
  // text form would, so a model the writer refuses is refused here too.
  std::string text;
  {
    RuntimeLogRedirect quiet(nullptr);
    if (!motion.Write_TXT(text, &problem)) {
      return Failed(options.out + ": " + problem);
    }
  }
  Json json = Json::object();
  ModelToJson(motion, ModelJsonForm::Model, json);
  std::string dumped;
  try {
    dumped = DumpJson(json, 2, false) + "\n";
  } catch (const Json::type_error&) {
    return Failed(options.out + ": " + FirstNonUtf8(json, "") +
                  " is not UTF-8 text, which JSON cannot hold");
  }
  if (!ReplaceFile(options.out, dumped, problem)) {
    return Failed(problem);
  }
  return EXIT_OK;
}

}  // namespace

CommandJob DeclareConvert(CLI::App& command) {
  auto options = std::make_shared<ConvertOptions>();
  command.footer(
      "Reads IN and writes OUT, each in the form its extension names: .txt or .TXT the KivMotion "
      "text form, .json the JSON form of docs/format.md. A text OUT is in the canonical form (see "
      "kivmotion fmt). OUT is replaced only once it is complete; on any problem it is left as it "
      "was (exit status 1).");
  command.add_option("IN", options->in, "the file to read")->required()->type_name("");
  command.add_option("OUT", options->out, "the file to write")->required()->type_name("");
  return [options] { return RunConvert(*options); };
}
