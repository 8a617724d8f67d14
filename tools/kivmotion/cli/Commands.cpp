/*
 * Builds the kivmotion command line with CLI11 from one table, parses the arguments and runs the
 * job that the chosen sub-command's declare function returned. Each job is created before parsing,
 * because declaring the options and making the job are one step. Parse errors, whether CLI11 finds
 * them or a job throws them, meet in one handler that rewords them and prints them with the usage
 * line of the command concerned. The last two functions bracket the run: one readies the standard
 * streams before any file is opened, the other checks standard output once all is printed.
 */
#include "tools/kivmotion/cli/Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/cli/ToolSupport.h"

namespace {

// Add a row per new sub-command.
const SubCommand SUB_COMMANDS[] = {
    {"info", "load a KivMotion file and describe it, or say what is wrong",
     "FILE [--images DIR] [--scale X[,Y]] [--json] [--keys] [--strict]", DeclareInfo},
    {"render", "play an animation headless and write its frames as PNG images",
     "FILE --anim NAME [--sheet PREFIX] [--frames N | --loop] [--fit | [--size WxH] [--origin "
     "X,Y]] "
     "[--scale X[,Y]] [--quad] [--flip] [--speed X] [--background PNG | --color RRGGBBAA] "
     "(--out DIR | --strip FILE.png [--columns C]) [--images DIR]",
     DeclareRender},
    {"view", "open a window that plays, steps and inspects the animations and reloads on change",
     "FILE [--images DIR] [--scale X[,Y]] [--background PNG]", DeclareView},
    {"convert", "convert a KivMotion file between its text form and JSON", "IN OUT",
     DeclareConvert},
    {"fmt", "rewrite KivMotion text files in the canonical form, or check that they are",
     "FILE... [--check]", DeclareFmt},
    {"edit", "pose, key and rig a KivMotion file in a window, or from a file of edit lines",
     "(FILE | --new FILE --sheet IMAGE) [--batch OPS [--output OUT]] [--images DIR] "
     "[--scale X[,Y]]",
     DeclareEdit},
};

// The tool itself has no row in the table, so its usage line takes its synopsis from here.
const char* const TOOL_SYNOPSIS = "COMMAND [ARGS]";

// CLI11's help with our usage lines: "usage: kivmotion info FILE [...]".
class ToolFormatter : public CLI::Formatter {
 public:
  // Keyed by the address of the CLI11 app; the pointers are only compared, not followed.
  std::map<const CLI::App*, std::string> synopses;

  // An app without an entry gets a usage line with an empty synopsis rather than an error.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const auto found = synopses.find(app);
    return "usage: " + name + " " + (found != synopses.end() ? found->second : "") + "\n";
  }

  // The value's name and whether it is required; the usage line already
  // shows which options go together.
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string opts;
    if (!option->get_type_name().empty()) {
      opts += " " + option->get_type_name();
    }
    if (option->get_required()) {
      opts += " REQUIRED";
    }
    return opts;
  }
};

// Only a sub-command has a parent, and its own name is the bare word, so "info" has to be extended
// to "kivmotion info" here.
std::string UsageLine(const CLI::App& app, const ToolFormatter& formatter) {
  const std::string name =
      app.get_parent() != nullptr ? "kivmotion " + app.get_name() : "kivmotion";
  return formatter.make_usage(&app, name);
}

// The tool's own wording of a CLI11 error, after "kivmotion NAME: ".
std::string Complaint(const CLI::Error& error) {
  // CLI11 words many errors as "SUBJECT: rest". For "--scale: takes X" the subject is "--scale"
  // and the rest "takes X"; without a colon the subject is empty, and the branches that need one
  // are passed over.
  const std::string text = error.what();
  const size_t colon = text.find(": ");
  const std::string subject = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string rest = colon == std::string::npos ? text : text.substr(colon + 2);
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    const std::string suffix = " is required";
    // The size test leaves at least one character for the name, so name[0] below is a real one.
    // "FILE is required" becomes "no FILE given", while "--anim is required" keeps its wording.
    if (text.size() > suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string name = text.substr(0, text.size() - suffix.size());
      return name[0] == '-' ? name + " is required" : "no " + name + " given";
    }
    return text;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && !subject.empty()) {
    return subject + " needs a value";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    // The 10 below is the length of " excludes " with both spaces: "--frames excludes --loop"
    // becomes "--frames and --loop cannot be used together".
    const size_t excludes = text.find(" excludes ");
    if (excludes != std::string::npos) {
      return text.substr(0, excludes) + " and " + text.substr(excludes + 10) +
             " cannot be used together";
    }
  }
  // Our validators word their message to follow the option's name.
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr && !subject.empty()) {
    return subject + " " + rest;
  }
  return text;
}

// What CLI11 left over: an unknown option or a surplus positional.
std::string ExtraComplaint(const std::string& extra, bool isCommand) {
  // A lone "-" counts as a surplus FILE, not as an option, and so does an empty argument, whose
  // [0] reads as the null character.
  if (isCommand) {
    return extra[0] == '-' && extra.size() > 1 ? "unknown option \"" + extra + "\""
                                               : "more than one FILE: \"" + extra + "\"";
  }
  return "unknown command \"" + extra + "\"";
}

// The arguments CLI11 could not place. It keeps the "--" that ends the options
// among them, which is no complaint.
std::vector<std::string> Extras(const CLI::App& app) {
  std::vector<std::string> extras = app.remaining();
  extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
  return extras;
}

// Returns the usage status so that a caller can report and leave in one statement. A sub-command
// gets its usage line and a pointer to its help; the tool gets its whole help text.
int ReportUsage(const CLI::App& app, const ToolFormatter& formatter, const std::string& complaint) {
  const std::string name =
      app.get_parent() != nullptr ? "kivmotion " + app.get_name() : "kivmotion";
  // Complaints quote the arguments, which may hold any byte.
  fprintf(stderr, "%s: %s\n", name.c_str(), PrintableText(complaint).c_str());
  if (app.get_parent() != nullptr) {
    fprintf(stderr, "%sRun \"%s --help\" for its options.\n", UsageLine(app, formatter).c_str(),
            name.c_str());
  } else {
    fprintf(stderr, "%s", app.help().c_str());
  }
  return EXIT_USAGE;
}

}  // namespace

int RunKivmotion(const std::vector<std::string>& args) {
  CLI::App tool("Works on KivMotion files, one sub-command per job.", "kivmotion");
  auto formatter = std::make_shared<ToolFormatter>();
  formatter->synopses[&tool] = TOOL_SYNOPSIS;
  // Set before the sub-commands are added, because a CLI11 sub-app takes over its parent's
  // formatter when it is created.
  tool.formatter(formatter);
  // Without this CLI11 would throw its own error for leftovers; now they stay in remaining(),
  // where Extras() collects them.
  tool.allow_extras();
  std::string footer = "Usage of each command:\n";
  for (const SubCommand& row : SUB_COMMANDS) {
    footer += std::string("  kivmotion ") + row.name + " " + row.synopsis + "\n";
  }
  tool.footer(footer + "Run \"kivmotion COMMAND --help\" for the options of a command.");

  // The jobs own the variables the options are parsed into, so this list has to outlive both the
  // parse and the job's run.
  std::vector<std::pair<CLI::App*, CommandJob>> commands;
  for (const SubCommand& row : SUB_COMMANDS) {
    CLI::App* command = tool.add_subcommand(row.name, row.summary);
    command->allow_extras();
    formatter->synopses[command] = row.synopsis;
    commands.emplace_back(command, row.declare(*command));
  }

  if (args.empty()) {
    fprintf(stderr, "%s", tool.help().c_str());
    return EXIT_USAGE;
  }
  // Handled ahead of the parser, as "help" is no row of the table; whatever follows it is ignored.
  if (args[0] == "help") {
    printf("%s", tool.help().c_str());
    return EXIT_OK;
  }

  const CLI::App* failed = &tool;
  try {
    // CLI11 takes a vector of arguments in reverse order, since it consumes them from the back:
    // {"info", "a.txt"} is passed as {"a.txt", "info"}.
    tool.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    for (auto& [command, job] : commands) {
      if (command->parsed()) {
        failed = command;
        // Checked before the job starts, so a mistyped option stops the run before any work is
        // done.
        const std::vector<std::string> extras = Extras(*command);
        if (!extras.empty()) {
          return ReportUsage(*command, *formatter, ExtraComplaint(extras[0], true));
        }
        // Lives until the job has returned. If the job throws, unwinding ends the redirect before
        // the handlers below print.
        RuntimeLogRedirect runtimeLines(stderr);
        return job();
      }
    }
    const std::vector<std::string> extras = Extras(tool);
    return ReportUsage(tool, *formatter,
                       extras.empty() ? "no command given" : ExtraComplaint(extras[0], false));
  } catch (const CLI::CallForHelp&) {
    // This handler must stand before the one for ParseError, its base class. help() passes on to
    // the selected sub-command, so "kivmotion info --help" shows the options of info.
    printf("%s", tool.help().c_str());
    return EXIT_OK;
  } catch (const CLI::ParseError& error) {
    // An error during the parse arrives before the loop could set `failed`, so the command is
    // looked up among those CLI11 had already selected.
    const std::vector<CLI::App*> chosen = tool.get_subcommands();
    if (!chosen.empty()) {
      failed = chosen[0];
    }
    return ReportUsage(*failed, *formatter, Complaint(error));
  }
}

void ReserveStandardStreams() {
  const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
  for (int fd = 0; fd < 3; ++fd) {
    // EBADF means the descriptor is closed; after any other result the stream is left as it is.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number is this one, as the lower ones are open.
    const int opened = open("/dev/null", modes[fd]);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

int FinishStandardOutput(int status) {
  // A write that failed earlier shows only in ferror(), its errno long gone. Clearing errno keeps
  // an unrelated old value from being printed as the reason; "write error" then stands in.
  errno = 0;
  const bool flushFailed = fflush(stdout) != 0;
  const int reason = errno;
  if (!flushFailed && ferror(stdout) == 0) {
    return status;
  }
  fprintf(stderr, "kivmotion: could not write standard output: %s\n",
          reason != 0 ? strerror(reason) : "write error");
  return status == EXIT_OK ? EXIT_FAILED : status;
}
