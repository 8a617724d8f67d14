/*
 * Runs the command-line tool's sub-commands: RunKivmotion looks up the first argument in a table
 * and calls the matching function with the rest. No arguments or an unknown name print the usage
 * to stderr and return EXIT_USAGE; asking for help prints it to stdout and returns EXIT_OK.
 */
#include "tools/kivmotion/Commands.h"

#include <cstdio>

namespace {

struct SubCommand {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
};

// Add a row per new sub-command.
const SubCommand SUB_COMMANDS[] = {
    {"info", INFO_USAGE, "load a KivMotion file and describe it, or say what is wrong", RunInfo},
};

void PrintUsage(FILE* out) {
  fprintf(out, "usage: kivmotion COMMAND [ARGS]\n\ncommands:\n");
  for (const SubCommand& command : SUB_COMMANDS) {
    fprintf(out, "  %-6s %s\n", command.name, command.summary);
  }
  fprintf(out, "\n");
  for (const SubCommand& command : SUB_COMMANDS) {
    // Passing the text through %s keeps a percent sign in it from being read as a format.
    fprintf(out, "%s", command.usage);
  }
}

}  // namespace

int RunKivmotion(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintUsage(stderr);
    return EXIT_USAGE;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(stdout);
    return EXIT_OK;
  }
  for (const SubCommand& command : SUB_COMMANDS) {
    if (args[0] == command.name) {
      return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
  }
  fprintf(stderr, "kivmotion: unknown command \"%s\"\n", args[0].c_str());
  PrintUsage(stderr);
  return EXIT_USAGE;
}
