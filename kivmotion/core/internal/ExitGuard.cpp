#include "kivmotion/core/internal/ExitGuard.h"

#include <cstdlib>

namespace kivmotion {

namespace {

// Set while armed. Plain values only: the check runs during exit, when
// objects with destructors may already be gone.
std::FILE* guardStream = nullptr;
const char* guardMessage = nullptr;

void EndIfStillArmed() {
  if (guardMessage == nullptr) {
    return;
  }
  std::fputs(guardMessage, guardStream);
  // _Exit does not flush: what the program printed before must not be lost.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void ArmExitGuard(std::FILE* stream, const char* message) {
  guardStream = stream;
  guardMessage = message;
  // atexit fails only when it runs out of slots; exit then stays as it was.
  (void)std::atexit(EndIfStillArmed);
}

void DisarmExitGuard() {
  guardMessage = nullptr;
  guardStream = nullptr;
}

}  // namespace kivmotion
