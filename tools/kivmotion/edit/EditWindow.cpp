#include "tools/kivmotion/edit/EditWindow.h"

#include <cstdio>

#include "tools/kivmotion/cli/Commands.h"

int RunEditWindow(const std::string& file, const std::string& images, kivmotion::Vector2 scale) {
  (void)file;
  (void)images;
  (void)scale;
  fprintf(stderr, "kivmotion edit: the editing window is not built yet; use --batch OPS\n");
  return EXIT_FAILED;
}
