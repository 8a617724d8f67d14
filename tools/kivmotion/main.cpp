// kivmotion: command-line tool for KivMotion files. See Commands.h.
#include <SDL.h>

#include "tools/kivmotion/cli/Commands.h"

int main(int argc, char** argv) {
  // Before anything opens a file or a display connection: one of them on a
  // closed descriptor 1 would receive what the tool prints.
  ReserveStandardStreams();
  return FinishStandardOutput(RunKivmotion(std::vector<std::string>(argv + 1, argv + argc)));
}
