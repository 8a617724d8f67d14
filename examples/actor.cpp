// actor: the demo character as a game would drive it. It walks to one side,
// stops and turns with crossfades between walk and idle, blinks on track 1
// while it walks, holds a torch in its near hand (placed each frame from the
// hand's pose) and flashes red where it is clicked. Escape or closing the
// window quits.
//
//   actor   (run with data/ as the working directory)
#include <SDL.h>
#include <SDL_image.h>
#include <kivmotion/kivmotion.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr float kScale = 1.2f;  // of the file's lengths
// The walk is paced for 3.3 file units per 1000/60 ms, so that the feet do
// not slide.
constexpr float kWalkPixelsPerMillisecond = 3.3f / 16.666666f * kScale;
constexpr float kGround = 500.0f;  // pixels from the top
constexpr float kLeftmost = 150.0f;
constexpr float kRightmost = 650.0f;
constexpr float kMixMs = 180.0f;    // crossfade between walk and idle
constexpr float kRestMs = 1200.0f;  // standing still at each end
constexpr float kBlinkEveryMs = 1700.0f;
constexpr float kFlashMs = 350.0f;

// A torch: a stick from the hand's pivot along the hand's picture, and a
// flame at its end, drawn as untextured triangles in front of the character.
void DrawTorch(SDL_Renderer* sdlRenderer, const kivmotion::PartPose& hand) {
  if (!hand.shown) {
    return;
  }
  // Up the picture of the hand, from its bottom edge to its top edge.
  kivmotion::Vector2 along =
      (hand.corners[0] + hand.corners[1]) * 0.5f - (hand.corners[3] + hand.corners[2]) * 0.5f;
  const float length = along.Length();
  if (!(length > 0.0f)) {
    return;
  }
  along = along / length;
  const kivmotion::Vector2 across(-along.y, along.x);
  const kivmotion::Vector2 start = hand.pivot - along * 10.0f;
  const kivmotion::Vector2 end = hand.pivot + along * 34.0f;
  const SDL_Color wood = {120, 72, 30, 255};
  const SDL_Color flame = {255, 190, 40, 255};
  auto at = [](kivmotion::Vector2 p, SDL_Color colour) {
    return SDL_Vertex{SDL_FPoint{p.x, p.y}, colour, SDL_FPoint{0, 0}};
  };
  const SDL_Vertex vertices[] = {
      at(start - across * 2.5f, wood), at(start + across * 2.5f, wood),
      at(end + across * 2.5f, wood),   at(end - across * 2.5f, wood),
      at(end - across * 7.0f, flame),  at(end + across * 7.0f, flame),
      at(end + along * 16.0f, flame),
  };
  const int indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6};
  SDL_RenderGeometry(sdlRenderer, nullptr, vertices, 7, indices, 9);
}

}  // namespace

int main(int, char*[]) {
  // ---- Initialise: SDL, a window and its renderer, then the run-time ------
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
    fprintf(stderr, "actor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("KivMotion actor", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
  SDL_Renderer* sdlRenderer =
      window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  if (sdlRenderer == nullptr) {
    fprintf(stderr, "actor: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  kivmotion::renderer = sdlRenderer;
  kivmotion::pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);

  // ---- Load ---------------------------------------------------------------
  int status = 0;
  {
    kivmotion::KivMotion motion;
    if (!motion.Load_TXT("Animations/KivBreath1.txt", kivmotion::Vector2(kScale, kScale))) {
      fprintf(stderr, "actor: %s\n", motion.lastProblem.c_str());
      status = 1;
    }
    // The motion is only read: any number of actors could share it.
    kivmotion::Actor hero(motion, "KivSheet");
    hero.options.position = kivmotion::Vector2(kLeftmost, 0.0f);
    hero.options.flip = true;
    // A blink that has ended hands the eyes back to the walk.
    hero.SetListener([&hero](const kivmotion::ActorEvent& event) {
      if (event.kind == kivmotion::ActorEvent::Kind::End && event.track == 1) {
        hero.Stop(1, 60.0f);
      }
    });
    if (status == 0 && !hero.Play("walk")) {
      status = 1;
    }
    // Feet on the ground: the first pose's lowest point on its line.
    hero.Update(0);
    const SDL_FRect bounds = hero.Bounds();
    hero.options.position.y += kGround - (bounds.y + bounds.h);
    bool walking = true;
    float restLeft = 0;      // ms still to stand at an end
    float untilBlink = 900;  // ms
    float flashLeft = 0;     // ms

    // ---- Loop: events, update, draw, present ------------------------------
    Uint64 last = SDL_GetPerformanceCounter();
    bool quit = status != 0;
    while (!quit) {
      SDL_Event event;
      while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
          quit = true;
        } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
          const kivmotion::Vector2 point(static_cast<float>(event.button.x),
                                         static_cast<float>(event.button.y));
          if (hero.PartAt(point) >= 0) {
            flashLeft = kFlashMs;
          }
        }
      }

      const Uint64 now = SDL_GetPerformanceCounter();
      float milliseconds = static_cast<float>(now - last) * 1000.0f /
                           static_cast<float>(SDL_GetPerformanceFrequency());
      last = now;
      // A pause (a dragged window) is not played as one long step.
      if (milliseconds > 100.0f) {
        milliseconds = 100.0f;
      }

      // Walk to an end, stand, turn round, walk back: every change a crossfade.
      if (walking) {
        kivmotion::Vector2& position = hero.options.position;
        // As drawn the character faces left; mirrored, right.
        position.x += (hero.options.flip ? 1.0f : -1.0f) * kWalkPixelsPerMillisecond * milliseconds;
        if (position.x > kRightmost || position.x < kLeftmost) {
          position.x = position.x > kRightmost ? kRightmost : kLeftmost;
          walking = false;
          restLeft = kRestMs;
          hero.Play("idle", kivmotion::PlayOptions{kMixMs});
        }
      } else if ((restLeft -= milliseconds) <= 0.0f) {
        walking = true;
        hero.options.flip = !hero.options.flip;
        hero.Play("walk", kivmotion::PlayOptions{kMixMs});
      }
      if ((untilBlink -= milliseconds) <= 0.0f) {
        untilBlink = kBlinkEveryMs;
        hero.Play("blink", kivmotion::PlayOptions{0, 1});
      }
      flashLeft = flashLeft > milliseconds ? flashLeft - milliseconds : 0.0f;
      const Uint8 fade = static_cast<Uint8>(255.0f - 165.0f * flashLeft / kFlashMs);
      hero.options.tint = SDL_Color{255, fade, fade, 255};
      hero.Update(milliseconds);

      SDL_SetRenderDrawColor(sdlRenderer, 46, 58, 72, 255);
      SDL_RenderClear(sdlRenderer);
      SDL_SetRenderDrawColor(sdlRenderer, 70, 96, 64, 255);
      const SDL_Rect ground = {0, static_cast<int>(kGround) - 10, kWidth, kHeight};
      SDL_RenderFillRect(sdlRenderer, &ground);
      hero.Draw();
      if (const std::optional<kivmotion::PartPose> hand = hero.Part("hand_near")) {
        DrawTorch(sdlRenderer, *hand);
      }
      SDL_RenderPresent(sdlRenderer);
    }
    // ---- Shut down: the actor and the motion (its sheet texture) go before
    // the renderer.
  }
  SDL_FreeFormat(kivmotion::pixelFormat);
  kivmotion::pixelFormat = nullptr;
  kivmotion::renderer = nullptr;
  SDL_DestroyRenderer(sdlRenderer);
  SDL_DestroyWindow(window);
  IMG_Quit();
  SDL_Quit();
  return status;
}
