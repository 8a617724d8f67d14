// kivmotion-demo: one animated character on a background with a wavering
// reflection. Runs with data/ (holding Images/ and Animations/) as its working
// directory; takes no arguments.
#include <SDL.h>

#include "app/Demo.h"

int main(int argc, char* argv[]) {
  (void)argc;
  (void)argv;
  return runDemo();
}
