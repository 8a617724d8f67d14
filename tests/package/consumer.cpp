// A game's own program against the installed run-time: it has global names
// of its own that the run-time also uses (Vector2, Texture, Key, renderer),
// includes every public header through the umbrella header, loads a file on
// a headless renderer, plays its first animation and checks the results a
// game relies on.
#include <kivmotion/kivmotion.h>

#include <cstdio>
#include <string>

// Installed headers are found under kivmotion/ only, never by a bare path
// that a game's own tree is likely to have.
#if !__has_include(<kivmotion/math/Vector2.h>)
#error "kivmotion/math/Vector2.h is not found"
#endif
#if __has_include("math/Vector2.h") || __has_include("core/Globals.h")
#error "a run-time header is found by a bare path"
#endif
#if !defined(KIVMOTION_CONSUMER_FROM_SOURCE) && (__has_include(<kivmotion/render/internal/ReferenceFill.h>) || __has_include(<kivmotion/core/internal/ReplaceFile.h>))
#error "an internal header is installed"
#endif

// The game's own names, in the global namespace.
struct Vector2 {
  double x, y;
};
struct Texture {
  int id;
};
struct Key {
  char code;
};
int renderer = 7;

int main(int argc, char* argv[]) {
  if (argc < 2) {
    printf("usage: consumer FILE\n");
    return 2;
  }
  const Vector2 mine = {1.5, 2.5};
  const Texture texture = {3};
  const Key key = {'k'};

  int status = 1;
  {
    kivmotion::HeadlessRenderer headless(64, 64);
    if (!headless.ready()) {
      printf("no headless renderer\n");
      return 1;
    }
    kivmotion::KivMotion motion;
    if (!motion.Load_TXT(argv[1], kivmotion::Vector2(1.0f, 1.0f))) {
      printf("%s\n", motion.lastProblem.c_str());
      return 1;
    }
    kivmotion::KivPlayer player("", kivmotion::Vector2(32, 32), &motion, nullptr);
    const bool found = player.PlayAnimation("idle", false);
    const bool missing = player.PlayAnimation("no such animation", false);
    player.Update(8.0f);
    player.Update();
    player.Draw();
    const kivmotion::Version version = kivmotion::GetLinkedVersion();
    printf("loaded %d parts, %d animations; version %d.%d.%d (%s)\n", motion.part_count,
           motion.total_animations, version.major, version.minor, version.patch,
           kivmotion::GetLinkedVersionText());
    if (found && !missing && player.timer == 1.0f * 1.0f * 16.666666f + 8.0f &&
        version.major == KIVMOTION_VERSION_MAJOR && version.minor == KIVMOTION_VERSION_MINOR &&
        version.patch == KIVMOTION_VERSION_PATCH) {
      status = 0;
    } else {
      printf("unexpected: found %d, missing %d, timer %g\n", found, missing,
             static_cast<double>(player.timer));
    }
  }
  // The run-time's renderer is back to what it was, and the game's own
  // globals are untouched.
  if (kivmotion::renderer != nullptr || renderer != 7 || mine.y != 2.5 || texture.id != 3 ||
      key.code != 'k') {
    printf("globals changed\n");
    status = 1;
  }
  return status;
}
