// kivmotion: command-line tool for KivMotion files. See Commands.h.
#include <SDL.h>

#include "tools/kivmotion/cli/Commands.h"

int main(int argc, char** argv) {
  // ReserveStandardStreams();
  return FinishStandardOutput(RunKivmotion(std::vector<std::string>(argv + 1, argv + argc)));
}
